// The error kinds of the bundle updater and the texts the page is given.
#pragma once

#include <string>

#include "shell/result.h"

namespace ota {

enum class OtaErrorKind {
  kManifestInvalid,
  kSignatureInvalid,
  kHttpFailed,
  kVerifyFailed,
  kExtractFailed,
  kStateError,
  kShellError,
  kVersionError,
  kIo,
};

// A `shell::Error` whose message is the kind's display text: a fixed prefix
// ("清单无效: ", "HTTP 请求失败: ", ...) followed by `text`; `kIo` keeps
// `text` unprefixed. The message is what an `ota_` command answers.
shell::Error ota_error(OtaErrorKind kind, std::string text);

}  // namespace ota
