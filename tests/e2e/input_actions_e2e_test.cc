// The end-to-end helper's input through WebKitGTK's WebDriver: element
// lookup, clicks, typed text and key chords, pointer gestures. Each case
// lays a small surface of its own over the program's page and reads back
// the events the engine delivered.
#include <gtest/gtest.h>

#include <string>

#include "program_session.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Once the page's start-up has settled, a full-window layer over it holding
// `html`, whose elements log the events named in `events` into
// window.__seen (type, target, key, ctrlKey, button, trusted, x, y).
void lay_surface(ProgramSession& program, const std::string& html, const std::string& events) {
  // Laying the surface after start-up keeps late page work from disturbing the events under test.
  program.wait_until_settled();
  // The layer covers the viewport at the highest 32-bit z-index, so pointer events land on it and
  // not on the page below. Its listeners run in the capture phase, which sees an event before the
  // target's own handlers can stop it. Fields an event type lacks become null, and contextmenu is
  // cancelled so that no native menu opens over the page.
  program.execute(R"js(
    const layer = document.createElement("div");
    layer.id = "input-surface";
    layer.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:#fff";
    layer.innerHTML = arguments[0];
    document.body.append(layer);
    window.__seen = [];
    for (const type of arguments[1].split(" ")) {
      layer.addEventListener(type, (event) => {
        window.__seen.push({ type, target: event.target.id, key: event.key ?? null, ctrlKey: !!event.ctrlKey,
          button: event.button ?? null, trusted: event.isTrusted, x: event.clientX ?? null, y: event.clientY ?? null });
        if (type === "contextmenu") event.preventDefault();
      }, true);
    }
  )js",
                  Json::array({html, events}));
}

// Keeps delivery order, so an index into the result is the position among events of that type.
Json seen(ProgramSession& program, const std::string& type) {
  return program.execute("return window.__seen.filter((event) => event.type === arguments[0]);", Json::array({type}));
}

// The selector must match an element, because reading `value` of null throws in the page.
Json value_of(ProgramSession& program, const std::string& selector) {
  return program.execute("return document.querySelector(arguments[0]).value;", Json::array({selector}));
}

TEST(InputActions, FindsElementsAndWaitsForOneThatAppearsLater) {
  auto program = ProgramSession::start();
  lay_surface(*program, "<p class='item'>a</p><p class='item'>b</p>", "click");
  EXPECT_EQ(program->find_all(".item").size(), 2u);
  EXPECT_TRUE(program->find_all(".missing").empty());
  try {
    program->find(".missing");
    ADD_FAILURE() << "found an element that does not exist";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no element matches .missing"), std::string::npos) << error.what();
  }

  // The script returns at once and the element appears about 300 ms later, so the wait below has
  // to look more than once to find it.
  program->execute(R"js(
    setTimeout(() => document.getElementById("input-surface").insertAdjacentHTML("beforeend", "<b id=late>late</b>"), 300);
  )js");
  const Element late = program->wait_for_selector("#late", 5s);
  // Passing the element back as a script argument shows that the handle refers to the live node.
  EXPECT_EQ(program->execute("return arguments[0].textContent;", Json::array({script_argument(late)})), "late");
  // Running out of time is reported by an exception, not by an empty element.
  EXPECT_THROW(program->wait_for_selector("#never", 300ms), std::runtime_error);
}

TEST(InputActions, ClickIsATrustedPointerClickOnTheElement) {
  auto program = ProgramSession::start();
  // The margin moves the buttons away from the corner and the wanted one is second, so a click at
  // a fixed or wrong position would not hit it.
  lay_surface(*program, "<button id=first style='margin:40px'>一</button><button id=second>二</button>",
              "pointerdown click");
  program->click(program->find("#second"));
  const Json clicks = seen(*program, "click");
  ASSERT_EQ(clicks.size(), 1u) << clicks;
  EXPECT_EQ(clicks[0]["target"], "second");
  // isTrusted is true only for events the engine raises from input. A click dispatched by page
  // script would be false here.
  EXPECT_EQ(clicks[0]["trusted"], true);
  EXPECT_EQ(seen(*program, "pointerdown").size(), 1u);
}

TEST(InputActions, TypesLatinAndChineseTextAsKeyEvents) {
  auto program = ProgramSession::start();
  lay_surface(*program, "<input id=field style='width:400px'>", "keydown input");
  program->send_keys(program->find("#field"), "note ");
  // No element is named: the text goes to the field that send_keys left focused.
  program->type_keys("笔记本");
  EXPECT_EQ(value_of(*program, "#field"), "note 笔记本");
  const Json keys = seen(*program, "keydown");
  // One keydown per character: "note " gives five, at indexes 0 to 4, and the three Chinese
  // characters follow at 5, 6 and 7.
  ASSERT_EQ(keys.size(), 8u) << keys;
  EXPECT_EQ(keys[5]["key"], "笔");
  EXPECT_EQ(keys[7]["key"], "本");
  EXPECT_EQ(keys[7]["trusted"], true);
}

TEST(InputActions, KeyChordsHoldTheModifierAndSpecialKeysEdit) {
  auto program = ProgramSession::start();
  lay_surface(*program, "<input id=field>", "keydown");
  program->click(program->find("#field"));
  program->type_keys("abc");
  // Backspace turns "abc" into "ab". Control with Enter adds nothing to a single-line field, so
  // "ab" is also the value after the chord.
  program->press_keys({key::kBackspace});
  program->press_keys({key::kControl, key::kEnter});
  EXPECT_EQ(value_of(*program, "#field"), "ab");
  const Json keys = seen(*program, "keydown");
  ASSERT_FALSE(keys.empty());
  // Enter is the last keydown because the chord presses its keys in the order given, Control
  // first.
  const Json& last = keys.back();
  EXPECT_EQ(last["key"], "Enter");
  EXPECT_EQ(last["ctrlKey"], true);
  // Released in reverse: a later plain key carries no Control.
  program->type_keys("x");
  EXPECT_EQ(seen(*program, "keydown").back()["ctrlKey"], false);
}

TEST(InputActions, DragDeliversEveryExplicitMoveBetweenPressAndRelease) {
  auto program = ProgramSession::start();
  lay_surface(*program,
              "<div id=from style='position:absolute;left:50px;top:50px;width:40px;height:40px;background:#ccc'></div>"
              "<div id=to style='position:absolute;left:350px;top:250px;width:40px;height:40px;background:#999'></div>",
              "pointerdown pointermove pointerup");
  const Point from = program->center_of(program->find("#from"));
  const Point to = program->center_of(program->find("#to"));
  // The layer starts at the viewport's origin, so the square's offsets are client coordinates: 50
  // plus half of 40 is 70 on both axes. The target's centre is likewise (370, 270).
  EXPECT_EQ(from.x, 70);
  EXPECT_EQ(from.y, 70);
  // The second move is split into 6 steps, which gives the page a path to follow instead of one
  // jump.
  program->perform(PointerActions().move_to(from).press().move_to(to, 6).release());

  const Json down = seen(*program, "pointerdown");
  const Json up = seen(*program, "pointerup");
  ASSERT_EQ(down.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(down[0]["target"], "from");
  EXPECT_EQ(up[0]["x"], to.x);
  EXPECT_EQ(up[0]["y"], to.y);
  // Slicing from the press leaves out the move that brought the pointer to the start, so only
  // moves made during the drag are counted.
  const Json moves = program->execute(R"js(
    const down = window.__seen.findIndex((event) => event.type === "pointerdown");
    return window.__seen.slice(down).filter((event) => event.type === "pointermove");
  )js");
  // A lower bound, as the engine may report additional moves. The first must still be short of x =
  // 370 and the last exactly on it, which a single jump would fail.
  ASSERT_GE(moves.size(), 6u) << moves;
  EXPECT_LT(moves[0]["x"].get<int>(), to.x);
  EXPECT_EQ(moves.back()["x"], to.x);
}

TEST(InputActions, RightPressOpensTheContextMenuEvent) {
  auto program = ProgramSession::start();
  lay_surface(*program, "<div id=spot style='width:100px;height:100px'></div>", "pointerdown contextmenu");
  const Point spot = program->center_of(program->find("#spot"));
  // The button is named for both press and release, so the same one that went down comes up.
  program->perform(PointerActions().move_to(spot).press(Button::kRight).release(Button::kRight));
  const Json menus = seen(*program, "contextmenu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0]["target"], "spot");
  // In DOM events button 2 is the secondary, normally right, button.
  EXPECT_EQ(seen(*program, "pointerdown")[0]["button"], 2);
}

}  // namespace
}  // namespace e2e
