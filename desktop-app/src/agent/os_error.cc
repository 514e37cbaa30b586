/*
 * Turns the calling thread's errno into an I/O error with the system's own wording.
 */
#include "os_error.h"

#include <cerrno>
#include <system_error>

namespace tarnwick {

shell::Error os_error() {
  return shell::make_error(shell::ErrorCode::kIo, std::system_category().message(errno));
}

}  // namespace tarnwick
