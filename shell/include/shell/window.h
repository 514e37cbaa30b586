// A window with its web view. Owned by the App; every method runs on the main
// thread only. Operations on a window that is gone do nothing.
#pragma once

#include <string>

namespace shell {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;

  virtual WindowGeometry geometry() const = 0;
  virtual void set_geometry(const WindowGeometry& geometry) = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void set_decorated(bool decorated) = 0;

  // The URL of the page shown now.
  virtual std::string url() const = 0;
  virtual void reload() = 0;
  // Runs a small script in the page's top frame (bulk data goes through
  // command answers instead: pushed strings are never released by the engine).
  virtual void eval(const std::string& script) = 0;
};

struct WindowEvent {
  // kCreated comes once, before a window of the configuration is first shown.
  enum class Kind { kCreated, kCloseRequested, kResized, kStateChanged, kFocused };

  Kind kind;
  // For kCloseRequested: set to keep the window open.
  bool prevent_close = false;
};

}  // namespace shell
