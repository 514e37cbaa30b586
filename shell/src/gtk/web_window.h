// A GtkWindow holding one WebKitWebView: the platform half of shell::Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "backend.h"
#include "gobject_ptr.h"

namespace shell::gtk {

// The signal handlers hold this object's address as a raw pointer, so it must stay in place for as
// long as they are connected. Its widgets belong to GTK and, like the object itself, are for the
// main thread.
class WebWindow final : public Window {
 public:
  // `context` and `script` are shared by every window; main thread.
  WebWindow(const WindowConfig& config, WindowHooks hooks, WebKitWebContext* context,
            const WebSetup& setup, GdkPixbuf* icon);
  // Destroys the GTK window too, which makes pointers taken from web_view() unusable.
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void focus() override;
  bool is_visible() const override;
  // These three getters return what the last window-state-event reported, so they lag behind
  // minimize(), set_maximized() and set_fullscreen() until the window manager responds.
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return maximized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_decorated() const override;
  WindowGeometry geometry() const override;
  void set_geometry(const WindowGeometry& geometry) override;
  void set_maximized(bool maximized) override;
  void set_fullscreen(bool fullscreen) override;
  void set_decorated(bool decorated) override;
  std::string url() const override;
  void reload() override;
  void eval(const std::string& script) override;

  // Borrowed: the window's container holds the reference, so callers must not unref it.
  WebKitWebView* web_view() const { return web_view_; }

 private:
  // Static because GObject signals take plain C callbacks; self is the WebWindow given at
  // connection time.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  void fire(WindowEvent::Kind kind);

  std::string label_;
  // Kept for on_decide_policy, which needs it for each navigation after construction.
  std::string local_scheme_;
  WindowHooks hooks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // Holds its own reference, so the destructor can still disconnect from it.
  GObjectPtr<WebKitUserContentManager> content_;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  // Bounded reloads after the web process died.
  int crash_reloads_ = 0;
  // Meaningful only while crash_reloads_ is above zero; the first crash sets it.
  std::chrono::steady_clock::time_point first_crash_;
};

}  // namespace shell::gtk
