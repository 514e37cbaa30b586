// Signing up, in and out through the real window, against the test sync
// server, with the tokens in a real keyring on the session's bus.
#include <gtest/gtest.h>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/program_run.h"

namespace e2e {
namespace {

// Drives the sign-in dialog as a user would, by clicks and keys, and then checks three places for
// the result: the page's text, the keyring and the server's request log. One test carries a single
// account through refused input, sign-up, a restart on the same data folder, sign-out and a wrong
// password, so its steps depend on the ones before. The other loads a page that shows one dialog
// at a time and needs no sync server. Page changes arrive asynchronously, so steps wait for a
// visible sign of the last change before they go on.
constexpr char kHomeShown[] = "!!document.querySelector('[data-testid=home-page]')";
constexpr char kAccountRow[] = "[data-testid=account-row]";
constexpr char kLoginDialog[] = "[data-testid=login-dialog]";

// Runs the lookup in the program's environment, so that it asks the same session bus. A failed
// lookup gives an empty string, just as a missing secret does, so the test first proves that both
// tokens can be read while signed in and only later expects them to be empty.
std::string keyring_secret(const ProgramSession& program, const std::string& name) {
  const auto run = test_support::run_program(
      "/usr/bin/secret-tool", {"lookup", "application", "com.morvelan.tarnwick", "name", name}, program.environment());
  return run.exit_code == 0 ? run.out : "";
}

// Returns once the home page is shown. Passing the same `home` twice is what makes the second
// start a restart with the first one's data; the caller keeps its own share of the folder. The
// server must outlive the returned program, which is given its address.
std::unique_ptr<ProgramSession> start_against(SyncServer& server, std::shared_ptr<test_support::TempDir> home) {
  ProgramSession::Options options;
  options.home = std::move(home);
  options.env["TARNWICK_API_BASE_URL"] = server.base_url();
  auto program = ProgramSession::start(options);
  program->wait_for(kHomeShown);
  return program;
}

// A missing row gives an empty text instead of a script error, so a search in it simply finds
// nothing.
std::string account_row_text(ProgramSession& program) {
  return program.execute("return document.querySelector(arguments[0])?.innerText ?? '';", Json::array({kAccountRow}));
}

void fill(ProgramSession& program, const std::string& selector, const std::string& text) {
  program.send_keys(program.wait_for_selector(selector), text);
}

// Clicks the button whose text is `label` inside the sign-in dialog's card.
void click_dialog_button(ProgramSession& program, const std::string& label) {
  // A CSS selector can't match on text, so the script marks the button and the driver then finds
  // it by the mark. The trimmed text must be equal, not just contained: "注册" doesn't pick
  // "没有账号？去注册".
  const Json found = program.execute(R"js(
    const card = document.querySelector(arguments[0]).closest("[role=dialog]");
    const button = [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[1]);
    button?.setAttribute("data-e2e-target", "");
    return !!button;
  )js",
                                     Json::array({kLoginDialog, label}));
  // Leaves only this helper when it fails; the calling test goes on with its next step.
  ASSERT_EQ(found, true) << "no button " << label;
  program.click(program.find("[data-e2e-target]"));
  // A mark left behind could make the next call click this button again. The click may already
  // have taken the button off the page, hence the `?.`.
  program.execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
}

// The server is declared first and so is destroyed last, after both programs. The inner block ends
// the first program before the second one opens the same data folder.
TEST(Accounts, RegistersSignsInAcrossARestartAndSignsOut) {
  auto server = SyncServer::start();
  auto home = std::make_shared<test_support::TempDir>();
  {
    auto program = start_against(*server, home);
    EXPECT_NE(account_row_text(*program).find("登录 / 注册"), std::string::npos);
    program->click(program->find(kAccountRow));
    program->wait_for_selector(kLoginDialog);
    // Waits until the dialog has put the focus in the name field.
    program->wait_for("document.activeElement?.name === 'username'");
    save_screenshot(painted_screenshot(*program), "login-dialog-over-home.png");

    // Refused before anything is sent.
    fill(*program, "input[name=username]", "ab");
    // The password is typed only here. Sign-up further down relies on the dialog keeping it
    // through the refusal and the switch to registration.
    fill(*program, "input[name=password]", "password-1");
    click_dialog_button(*program, "登录");
    program->wait_for("document.body.innerText.includes('用户名需为 3–32 位字母、数字或下划线')");

    // Selects the refused "ab" so that the keys typed next replace it and the name becomes
    // "new_user", not a mix of both.
    program->execute("document.querySelector('input[name=username]').select();");
    program->type_keys("new_user");
    click_dialog_button(*program, "没有账号？去注册");
    program->wait_for("document.body.innerText.includes('注册 Tarnwick')");
    save_screenshot(painted_screenshot(*program), "register-dialog-refused-name.png");
    click_dialog_button(*program, "注册");
    // A first sign-in of a device that already holds its seeded workspace
    // says that workspace now syncs to the account.
    program->wait_for("document.body.innerText.includes('已把本机的 1 个工作空间同步到该账号')");
    program->wait_for("!document.querySelector('[data-testid=login-dialog]')");
    EXPECT_NE(account_row_text(*program).find("new_user"), std::string::npos);
    EXPECT_NE(account_row_text(*program).find("云同步已开启"), std::string::npos);
    save_screenshot(painted_screenshot(*program), "signed-in-sidebar-wide-light.png");

    const std::string access = keyring_secret(*program, "tarnwick.access_token");
    // Stops here on an empty token: an empty string is found in every text, so the storage check
    // below would fail with a misleading message.
    ASSERT_FALSE(access.empty());
    EXPECT_FALSE(keyring_secret(*program, "tarnwick.refresh_token").empty());
    // Joins the keys and values of the local storage and the values of the session storage into
    // one text, to show that the access token isn't kept in the page's storage.
    const Json stored = program->execute(
        "return Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\\n') + "
        "Object.keys(sessionStorage).map((k) => sessionStorage.getItem(k)).join('\\n');");
    EXPECT_EQ(stored.get<std::string>().find(access), std::string::npos);
  }

  // Nothing is typed after this start, so the name in the row can only come from what the first
  // run stored.
  auto program = start_against(*server, home);
  program->wait_for("document.querySelector('[data-testid=account-row]')?.innerText.includes('new_user')");
  // Reload once the start's sync run is over: a page that leaves in the
  // middle of a transaction keeps the file locked from the next page's open.
  program->wait_for("document.body.innerText.includes('已同步')");
  program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  // The page before the reload shows the home page too; the `dark` class tells the new page from
  // it.
  program->wait_for(std::string(kHomeShown) + " && document.documentElement.classList.contains('dark')");
  program->wait_for("document.querySelector('[data-testid=account-row]')?.innerText.includes('new_user')");
  save_screenshot(painted_screenshot(*program), "signed-in-sidebar-wide-dark.png");

  program->click(program->find("button[aria-label=退出登录]"));
  program->wait_for("document.querySelector('[data-testid=account-row]')?.innerText.includes('登录 / 注册')");
  // Both tokens could be read before, so an empty answer now means that sign-out removed them.
  EXPECT_EQ(keyring_secret(*program, "tarnwick.access_token"), "");
  EXPECT_EQ(keyring_secret(*program, "tarnwick.refresh_token"), "");
  program->click(program->find(kAccountRow));
  program->wait_for_selector(kLoginDialog);
  // The account exists on the server since the first half of the test, so the password is the only
  // wrong part.
  fill(*program, "input[name=username]", "new_user");
  fill(*program, "input[name=password]", "wrong-password");
  program->press_keys({key::kEnter});
  program->wait_for("document.body.innerText.includes('用户名或密码错误')");
  save_screenshot(painted_screenshot(*program), "login-dialog-wide-dark-error.png");

  // The server saw every request without an Origin, and sign-up and sign-in with the protocol version.
  const Json log = server->control("GET", "/requests");
  // With an empty log the loop below would pass without having checked anything.
  ASSERT_FALSE(log["requests"].empty());
  for (const auto& entry : log["requests"]) {
    EXPECT_TRUE(entry["origin"].is_null()) << entry.dump();
    EXPECT_EQ(entry["protocol"], "3") << entry.dump();
  }
}

// The address is resolved against the current one, so the page stays on the program's own origin.
// Both arguments are also pasted into the script and selector of the wait, so they must be plain
// words without quotes. Consecutive calls in the test differ in `dialog`, which lets the wait tell
// the new page from the old.
void open_accounts_page(ProgramSession& program, const std::string& dialog, const std::string& scheme) {
  program.execute(
      "location.href = new URL(`/e2e-pages/accounts.html?dialog=${arguments[0]}&scheme=${arguments[1]}`, location.href).href;",
      Json::array({dialog, scheme}));
  // Until the new page is committed the old one still matches the selectors.
  program.wait_for("new URLSearchParams(location.search).get('dialog') === '" + dialog +
                   "' && !!document.querySelector('[data-accounts-page=" + scheme + "]') && !!document.querySelector('[role=dialog]')");
}

// The dialog's card lies inside the window and shows all of its text.
void expect_card_fits(ProgramSession& program) {
  // An element counts as clipped when its content is over one pixel wider than its box and its
  // overflow isn't visible: 301 in 300 passes as rounding, 302 doesn't. Elements with visible
  // overflow are left out, since they draw the text that sticks out.
  const Json card = program.execute(R"js(
    const card = document.querySelector("[role=dialog]").getBoundingClientRect();
    const clipped = [...document.querySelectorAll("[role=dialog] *")].filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== "visible");
    return {inside: card.left >= 0 && card.top >= 0 && card.right <= innerWidth && card.bottom <= innerHeight, clipped: clipped.length};
  )js");
  EXPECT_EQ(card, (Json{{"inside", true}, {"clipped", 0}}));
}

// Saves twelve screenshots: login, register and switch dialogs, each in two sizes and two color
// schemes.
TEST(Accounts, TheDialogsDrawInLightAndDarkWideAndNarrow) {
  const std::pair<std::string, std::pair<int, int>> layouts[] = {{"wide", {1280, 860}}, {"narrow", {960, 760}}};
  for (const auto& [layout, size] : layouts) {
    ProgramSession::Options options;
    // The window's size comes from the prepared home folder and is read at start, so each layout
    // needs a program of its own, while both schemes share it.
    options.home = home_with_window(size.first, size.second);
    auto program = ProgramSession::start(options);
    // Declared as `std::string`, since the literals in the list couldn't be joined with `+` below.
    for (const std::string scheme : {"light", "dark"}) {
      // Failures inside the shared helpers then name the layout and scheme they happened in.
      SCOPED_TRACE(layout + " " + scheme);
      open_accounts_page(*program, "login", scheme);
      expect_card_fits(*program);
      save_screenshot(painted_screenshot(*program), "login-dialog-" + layout + "-" + scheme + ".png");
      // Registration is reached from the login dialog by its own button, not by another page load.
      click_dialog_button(*program, "没有账号？去注册");
      program->wait_for("document.body.innerText.includes('注册 Tarnwick')");
      save_screenshot(painted_screenshot(*program), "register-dialog-" + layout + "-" + scheme + ".png");

      open_accounts_page(*program, "switch", scheme);
      expect_card_fits(*program);
      EXPECT_NE(program->execute("return document.querySelector('[role=dialog]').innerText;").get<std::string>().find("其中还有3项改动没能上传"),
                std::string::npos);
      save_screenshot(painted_screenshot(*program), "account-switch-dialog-" + layout + "-" + scheme + ".png");
    }
  }
}

}  // namespace
}  // namespace e2e
