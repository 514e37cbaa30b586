// The built-in configuration and front-end files through the real window: the
// entry page from the local origin, the package values, the asset rules as
// the page sees them, and the fetch plug-in behind the allow-list.
#include <gtest/gtest.h>

#include "program_session.h"
#include "test_support/http_server.h"

namespace e2e {
namespace {

// The page's fetch of a local-origin path: status, content type, range, text.
Json local_fetch(ProgramSession& program, const std::string& path, const std::string& range = "") {
  // The script ends by calling done, with the four fields when fetch resolves or with only an
  // error text when it rejects, so callers read status with a default of 0. An empty range is
  // falsy in JavaScript, and then no Range header is sent.
  return program.execute_async(R"js(
    const [path, range] = arguments;
    fetch(path, range ? { headers: { Range: range } } : {})
      .then(async (response) => done({
        status: response.status,
        type: response.headers.get("Content-Type"),
        contentRange: response.headers.get("Content-Range"),
        text: await response.text(),
      }))
      .catch((error) => done({ error: String(error) }));
  )js",
                               Json::array({path, range}));
}

TEST(BuiltinConfiguration, WindowShowsTheEntryPageFromTheLocalOrigin) {
  auto program = ProgramSession::start();
  // The title and the root element are read only after loading ends, since a half-parsed page
  // could lack either.
  program->wait_for("document.readyState === 'complete'");
  EXPECT_EQ(program->execute("return location.href;"), "tarnwick://localhost/index.html");
  EXPECT_EQ(program->execute("return document.title;"), "Tarnwick");
  EXPECT_EQ(program->execute("return !!document.getElementById('root');"), true);
  EXPECT_EQ(program->execute("return window.isSecureContext;"), true);
  // The window's first size, in logical pixels.
  EXPECT_EQ(program->execute("return [window.innerWidth, window.innerHeight];"), (Json{1280, 820}));
}

TEST(BuiltinConfiguration, AppPluginAnswersThePackageValues) {
  auto program = ProgramSession::start();
  EXPECT_EQ(program->invoke("plugin:app|version"), (Json{{"ok", "1.2.55"}}));
  EXPECT_EQ(program->invoke("plugin:app|name"), (Json{{"ok", "Tarnwick"}}));
  EXPECT_EQ(program->invoke("plugin:app|identifier"), (Json{{"ok", "com.morvelan.tarnwick"}}));
  // A refused command answers under "err" instead of "ok", and comparing the whole object also
  // rules out extra keys.
  EXPECT_EQ(program->invoke("plugin:window|create"), (Json{{"err", "Command plugin:window|create not allowed by ACL"}}));
}

TEST(BuiltinConfiguration, PathsOutsideTheSetGetTheEntryPage) {
  auto program = ProgramSession::start();
  const Json entry = local_fetch(*program, "/index.html");
  // Stops here on failure, because the text read below would throw on an answer that holds only an
  // error.
  ASSERT_EQ(entry.value("status", 0), 200) << entry;
  EXPECT_EQ(entry["type"], "text/html");
  EXPECT_NE(entry["text"].get<std::string>().find("id=\"root\""), std::string::npos);

  struct Case {
    std::string path;
    std::string type;
  };
  // The type follows the extension of the requested path while the body stays the entry page, so
  // the missing script is labelled text/javascript yet carries HTML.
  const Case cases[] = {
      {"/", "text/html"},
      {"/assets/missing-00000000.js", "text/javascript"},
      {"/sqlite-v1/", "text/html"},
      {"/no/such/page", "text/html"},
  };
  for (const auto& c : cases) {
    const Json answer = local_fetch(*program, c.path);
    EXPECT_EQ(answer.value("status", 0), 200) << c.path << " " << answer;
    EXPECT_EQ(answer["type"], c.type) << c.path;
    EXPECT_EQ(answer["text"], entry["text"]) << c.path;
  }
}

TEST(BuiltinConfiguration, RangeRequestsGetPartialAnswers) {
  auto program = ProgramSession::start();
  const Json entry = local_fetch(*program, "/index.html");
  const std::string text = entry.value("text", "");
  // The range below ends at offset 14, so the page must have at least 15 bytes for a full ten-byte
  // part.
  ASSERT_GT(text.size(), 20u);
  const Json part = local_fetch(*program, "/index.html", "bytes=5-14");
  EXPECT_EQ(part.value("status", 0), 206) << part;
  // Both ends of a byte range are inclusive: 5-14 is 14 - 5 + 1 = 10 bytes, hence substr(5, 10).
  EXPECT_EQ(part["text"], text.substr(5, 10));
  EXPECT_EQ(part["contentRange"], "bytes 5-14/" + std::to_string(text.size()));
}

TEST(BuiltinConfiguration, FetchPluginReachesLocalServersWithinItsScope) {
  // Declared before the program, so it is destroyed after it and still listens while the page
  // fetches.
  test_support::TestHttpServer server({
      {"/hello",
       [](const test_support::HttpRequest& request, test_support::HttpConnection& connection) {
         // The method is echoed in a header, so one answer shows both what was sent and that
         // response headers reach the page.
         connection.respond(200, "OK", {"X-Seen-Method: " + request.method}, "hello from the test server");
       }},
  });
  auto program = ProgramSession::start();
  // The three commands share the rid: the first returns it, the second yields status and headers,
  // and the third is repeated until done, each piece being base64. The refused call has its own
  // catch, which turns the rejection into a value and keeps the earlier results.
  const Json answer = program->execute_async(R"js(
    const invoke = window.__shell.invoke;
    (async () => {
      const rid = await invoke("plugin:http|fetch", { url: arguments[0], method: "GET" });
      const head = await invoke("plugin:http|fetch_send", { rid });
      let body = "";
      for (;;) {
        const piece = await invoke("plugin:http|fetch_read_body", { rid });
        body += atob(piece.data);
        if (piece.done) break;
      }
      const refused = await invoke("plugin:http|fetch", { url: "file:///etc/passwd" }).catch((error) => error);
      done({ status: head.status, method: head.headers.find(([name]) => name === "X-Seen-Method")[1], body, refused });
    })().catch((error) => done({ error: String(error) }));
  )js",
                                             Json::array({server.url("/hello")}));
  EXPECT_EQ(answer.value("status", 0), 200) << answer;
  EXPECT_EQ(answer["method"], "GET");
  EXPECT_EQ(answer["body"], "hello from the test server");
  EXPECT_EQ(answer["refused"], "url not allowed on the configured scope: file:///etc/passwd");
}

}  // namespace
}  // namespace e2e
