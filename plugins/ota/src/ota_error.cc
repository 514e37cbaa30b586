/*
 * Maps each kind of update error to a shell error code and a message prefix, then joins the prefix
 * and the caller's text. Several kinds share a code, so the prefix is what tells them apart.
 */
#include "ota/ota_error.h"

#include <utility>

namespace ota {

namespace {

struct KindInfo {
  shell::ErrorCode code;
  const char* prefix;
};

KindInfo info(OtaErrorKind kind) {
  switch (kind) {
    case OtaErrorKind::kManifestInvalid:
      return {shell::ErrorCode::kInvalidArgument, "清单无效: "};
    case OtaErrorKind::kSignatureInvalid:
      return {shell::ErrorCode::kPermissionDenied, "清单签名无效: "};
    case OtaErrorKind::kHttpFailed:
      return {shell::ErrorCode::kNetwork, "HTTP 请求失败: "};
    case OtaErrorKind::kVerifyFailed:
      return {shell::ErrorCode::kPermissionDenied, "文件校验失败: "};
    case OtaErrorKind::kExtractFailed:
      return {shell::ErrorCode::kInvalidArgument, "解压失败: "};
    case OtaErrorKind::kStateError:
      return {shell::ErrorCode::kState, "状态错误: "};
    case OtaErrorKind::kShellError:
      return {shell::ErrorCode::kInternal, "Shell 错误: "};
    case OtaErrorKind::kVersionError:
      return {shell::ErrorCode::kInvalidArgument, "版本错误: "};
    case OtaErrorKind::kIo:
      // The text passes through unchanged, as the pipeline already gives it as a path followed by
      // the system's message.
      return {shell::ErrorCode::kIo, ""};
  }
  // Reached only for a value outside the enumerators, as the switch has no default.
  return {shell::ErrorCode::kInternal, ""};
}

}  // namespace

shell::Error ota_error(OtaErrorKind kind, std::string text) {
  const KindInfo kind_info = info(kind);
  return shell::Error{kind_info.code, kind_info.prefix + std::move(text)};
}

}  // namespace ota
