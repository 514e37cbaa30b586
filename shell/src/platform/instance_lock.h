// The per-user lock that keeps one instance of a program running, and the
// channel through which a later launch reaches the instance holding it.
// Implemented once per platform (shell/src/posix/).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::platform {

// Called on the lock's own listening thread with each message a later
// launch sent, after that launch got its acknowledgement.
using LaunchMessageHandler = std::function<void(std::string message)>;

// The held lock. Destroying it stops listening (joining the listening
// thread) and frees the lock, so that a restarted program can take it.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Takes the lock of `identifier` and listens for later launches; null when
// another instance holds it. `fallback_dir` stands in where the session has
// no runtime folder. Fails when the lock or the channel cannot be set up.
Result<std::unique_ptr<InstanceLock>> take_instance_lock(const std::string& identifier,
                                                         const std::filesystem::path& fallback_dir,
                                                         LaunchMessageHandler on_message);

// Sends `message` (one line, without its end) to the instance holding the
// lock of `identifier` and waits a while for its acknowledgement; false
// when no instance could be reached.
bool send_to_lock_holder(const std::string& identifier, const std::filesystem::path& fallback_dir,
                         const std::string& message);

// The files that hold the lock of `identifier` and its channel.
std::vector<std::filesystem::path> instance_lock_files(const std::string& identifier,
                                                       const std::filesystem::path& fallback_dir);

}  // namespace shell::platform
