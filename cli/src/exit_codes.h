// What the client's exit code tells its caller.
#pragma once

namespace tarnwick::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreachable = 3;
inline constexpr int kExitTokenInvalid = 5;
inline constexpr int kExitVersionMismatch = 6;

}  // namespace tarnwick::cli
