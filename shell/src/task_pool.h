// The blocking-thread pool behind App::spawn_blocking.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

// Runs tasks on a fixed set of worker threads. The workers are detached and
// share the queue, so ending the process never waits for a long task.
class TaskPool {
 public:
  explicit TaskPool(unsigned threads);
  ~TaskPool();

  // Any thread. A task that throws is logged and dropped.
  void spawn(std::function<void()> task);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  std::shared_ptr<Queue> queue_;
};

}  // namespace shell
