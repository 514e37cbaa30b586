// tarnwick-cli's reading of one answer line, whatever the other end wrote:
// data or an explained failure with a failing exit code, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "agent_client.h"
#include "exit_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::cli;
  const auto answer = read_agent_answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* failure = std::get_if<AgentFailure>(&answer)) {
    const bool failing = failure->exit_code == kExitFailed || failure->exit_code == kExitTokenInvalid ||
                         failure->exit_code == kExitVersionMismatch;
    if (!failing || !failure->explanation.ends_with('\n')) std::abort();
  } else {
    (void)std::get<nlohmann::json>(answer).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
