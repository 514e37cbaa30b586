// Serving a request of the local origin from an asset provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/result.h"

namespace shell {

struct AssetResponse {
  int status = 200;                 // 200, or 206 for a satisfiable range, 416 otherwise
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // includes Content-Type
  Bytes body;
  std::string served_key;           // the key that was found ("/index.html" on fallback)
};

// Resolves the URL path of a request (`path`, still percent-encoded, without
// query or fragment) to a file of `assets` by the fallback rules, types it
// and cuts the answer to `range` (a Range header value) when given. Any thread.
// Fails only when not even the entry page exists.
Result<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view path,
                                  std::optional<std::string_view> range = std::nullopt);

}  // namespace shell
