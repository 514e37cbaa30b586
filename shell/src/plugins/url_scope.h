// The URL scope of the fetch commands.
#pragma once

#include <string_view>

#include "shell/acl.h"

namespace shell {

// Whether `url` is allowed by `scope`: one of its allowed entries matches and
// none of its denied ones does. An entry is {"url": pattern}; a pattern is
// "scheme://host[:port][path]", where host, port and path may hold "*" for
// any run of characters. A pattern without a port matches the scheme's
// default port only; one without a path matches every path (and query).
// Scheme and host compare without regard to case. A URL that does not parse
// is never allowed. Any thread.
bool url_in_scope(const Scope& scope, std::string_view url);

}  // namespace shell
