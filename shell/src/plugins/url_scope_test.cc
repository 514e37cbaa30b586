#include "url_scope.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

Scope scope_of(std::initializer_list<const char*> allow, std::initializer_list<const char*> deny = {}) {
  Scope scope;
  for (const char* url : allow) scope.allow.push_back({{"url", url}});
  for (const char* url : deny) scope.deny.push_back({{"url", url}});
  return scope;
}

TEST(UrlScope, MatchesSchemeHostPortAndPath) {
  const Scope any_web = scope_of({"https://*:*", "http://*:*"});
  const Scope one_host = scope_of({"https://api.example.com/v1/*"});
  const Scope no_internal = scope_of({"https://*:*"}, {"https://*.internal:*"});
  struct Case {
    const Scope* scope;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {&any_web, "https://example.com/", true},
      {&any_web, "https://example.com", true},
      {&any_web, "https://a.example.com:8443/v1/chat/completions?x=1", true},
      {&any_web, "http://127.0.0.1:5173/", true},
      {&any_web, "HTTPS://EXAMPLE.COM/", true},
      {&any_web, "http://[::1]:8080/x", true},
      {&any_web, "https://user:pass@example.com/", true},
      {&any_web, "ftp://example.com/", false},
      {&any_web, "file:///etc/passwd", false},
      {&any_web, "wss://example.com/", false},
      {&any_web, "data:text/plain,x", false},
      {&any_web, "example.com", false},
      {&any_web, "", false},
      {&one_host, "https://api.example.com/v1/models", true},
      {&one_host, "https://API.example.com/v1/models", true},
      {&one_host, "https://api.example.com:443/v1/models", true},
      {&one_host, "https://api.example.com:8443/v1/models", false},
      {&one_host, "https://api.example.com/v2/models", false},
      {&one_host, "http://api.example.com/v1/models", false},
      {&one_host, "https://api.example.com.evil.test/v1/models", false},
      {&no_internal, "https://db.internal/", false},
      {&no_internal, "https://db.internal:9000/", false},
      {&no_internal, "https://db.example/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(*c.scope, c.url), c.allowed) << c.url;
}

TEST(UrlScope, EmptyOrMalformedScopesAllowNothing) {
  EXPECT_FALSE(url_in_scope(Scope{}, "https://example.com/"));
  Scope malformed;
  malformed.allow = Json::array({"https://*:*", {{"href", "https://*:*"}}, {{"url", "*"}}, {{"url", 3}}});
  EXPECT_FALSE(url_in_scope(malformed, "https://example.com/"));
}

}  // namespace
}  // namespace shell
