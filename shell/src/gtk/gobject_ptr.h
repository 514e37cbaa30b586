// RAII for GObject references and other GLib-owned values.
#pragma once

#include <glib-object.h>

#include <exception>
#include <memory>

namespace shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<char, GFree>;

// Runs `body` and keeps any exception from unwinding through GLib.
template <class F>
void guarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    g_warning("shell: %s failed: %s", where, error.what());
  } catch (...) {
    g_warning("shell: %s failed", where);
  }
}

}  // namespace shell::gtk
