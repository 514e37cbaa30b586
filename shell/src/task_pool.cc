/*
 * Workers take tasks from one mutex-guarded deque: spawn appends at the back and wakes a worker,
 * which pops the front and runs it after releasing the lock, so a long task holds up neither spawn
 * nor the other workers.
 */
#include "task_pool.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace shell {

TaskPool::TaskPool(unsigned threads) : queue_(std::make_shared<Queue>()) {
  for (unsigned i = 0; i < threads; ++i) {
    // The lambda captures the shared queue rather than `this`, because a detached worker can
    // outlive the pool.
    std::thread([queue = queue_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(queue->mutex);
          queue->ready.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
          // Stopping wins over pending work: tasks still queued then never run.
          if (queue->stopping) return;
          task = std::move(queue->tasks.front());
          queue->tasks.pop_front();
        }
        try {
          task();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "shell: a pool task failed: %s\n", error.what());
        } catch (...) {
          std::fprintf(stderr, "shell: a pool task failed\n");
        }
      }
    }).detach();
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_all();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

}  // namespace shell
