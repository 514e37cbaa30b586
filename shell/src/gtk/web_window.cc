/*
 * Ties one GtkWindow and its WebKitWebView to the host through WindowHooks. The constructor
 * prepares the content manager, the view and the window, connects the signals and then starts the
 * load, leaving the window hidden. GTK and WebKit then call the static handlers, which recover the
 * WebWindow from their self pointer. Window events, page loads, permissions and page messages go
 * out to a hook, while navigation and web process crashes are settled here. A message's answer
 * travels back through a MessageReply, which may be used after its handler has returned.
 */
#include "web_window.h"

#include <cstdio>

#include "navigation_policy.h"
#include "web_settings.h"

namespace shell::gtk {

namespace {

// The signal detail in the constructor spells this name out again, so change both together; a
// mismatch leaves on_message uncalled.
constexpr char kHandlerName[] = "__shell";
constexpr int kMaxCrashReloads = 3;
constexpr auto kCrashWindow = std::chrono::minutes(1);

// Video is tested before audio, so a request for both devices is reported as kCamera. Media that
// is neither, and request types not tested here, come out as kOther.
PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::kCamera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::kMicrophone;
    return PermissionKind::kOther;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kGeolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::kClipboardRead;
  return PermissionKind::kOther;
}

// Answers one script message. Holds the reply (and the script context the
// answer is made in) until it is used, on the main thread.
class MessageReply {
 public:
  // Takes its own reference on both objects, because the signal handler that supplies them can
  // return before the answer is ready.
  MessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~MessageReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // A copy would release the same two references a second time; sharing goes through the
  // shared_ptr below.
  MessageReply(const MessageReply&) = delete;
  MessageReply& operator=(const MessageReply&) = delete;

  void answer(const std::string& text) {
    // The bytes borrow the storage of text instead of copying it. Passing the size keeps a string
    // with embedded zero bytes whole.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context_, bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The reply holds WebKit and JavaScriptCore objects, which only the main
// thread may release; the last copy of an asynchronous command's reply can
// drop on the worker that answered it.
std::shared_ptr<MessageReply> main_thread_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<MessageReply>(new MessageReply(reply, context), [](MessageReply* held) {
    // True when the calling thread currently owns the default main context, so the reply can be
    // released on the spot.
    if (g_main_context_is_owner(g_main_context_default())) {
      delete held;
      return;
    }
    // Otherwise the raw pointer goes to the main loop. G_SOURCE_REMOVE makes the callback run
    // once; a second run would delete the reply twice.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          delete static_cast<MessageReply*>(data);
          return G_SOURCE_REMOVE;
        },
        held, nullptr);
  });
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, WindowHooks hooks, WebKitWebContext* context,
                     const WebSetup& setup, GdkPixbuf* icon)
    : label_(config.label),
      local_scheme_(setup.options.local_scheme),
      hooks_(std::move(hooks)),
      content_(webkit_user_content_manager_new()) {
  // Runs in the top frame only and before the page's own scripts, so those can rely on what it
  // sets up. The null lists leave the addresses it applies to unrestricted.
  WebKitUserScript* script = webkit_user_script_new(
      setup.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  // The null world name registers the handler in the page's own script world, where ordinary page
  // code can post to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kHandlerName, nullptr);
  g_signal_connect(content_.get(), "script-message-with-reply-received::__shell", G_CALLBACK(on_message), this);

  GObjectPtr<WebKitSettings> settings(make_web_settings(setup.options));
  // The context, content manager and automation flag can be set only at construction, hence
  // g_object_new. The view starts with a floating reference that gtk_container_add takes over, so
  // web_view_ is borrowed from the window.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content_.get(), "settings", settings.get(),
                                           "is-controlled-by-automation", setup.options.automation, nullptr));
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config.width), static_cast<int>(config.height));
  // A minimum given for one side leaves the other at 0: min_width 800 alone yields 800 by 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(GTK_WINDOW(window_), icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  gtk_widget_show(GTK_WIDGET(web_view_));
  // GTK remembers both requests for a window that is not on screen yet and applies them when it is
  // shown.
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));

  const std::string url = config.url.find("://") == std::string::npos
                              ? setup.options.local_scheme + "://localhost/" + config.url
                              : config.url;
  webkit_web_view_load_uri(web_view_, url.c_str());
}

WebWindow::~WebWindow() {
  // The content manager is reference counted and may outlive this object, so its handler must be
  // cut off before self dangles. Destroying the window then takes the contained view with it.
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_) gtk_widget_destroy(window_);
}

// For events whose outcome the caller does not need; on_delete builds its own event because it
// reads prevent_close afterwards.
void WebWindow::fire(WindowEvent::Kind kind) {
  WindowEvent event{kind};
  hooks_.on_event(*this, event);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Starts as true so that the window stays open if the hook does not run to its end.
  bool keep = true;
  guarded("close request", [&] {
    auto* window = static_cast<WebWindow*>(self);
    WindowEvent event{WindowEvent::Kind::kCloseRequested};
    window->hooks_.on_event(*window, event);
    keep = event.prevent_close;
  });
  // The application owns its windows for its whole life; a close that is
  // not prevented only hides.
  if (!keep) gtk_widget_hide(static_cast<WebWindow*>(self)->window_);
  // Stops GTK's default handling, which would destroy the widget and leave window_ dangling.
  return TRUE;
}

// GTK sends configure-event for moves as well as size changes, so kResized can arrive with the
// size unchanged. FALSE lets GTK do its own layout work.
gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  guarded("configure", [&] { static_cast<WebWindow*>(self)->fire(WindowEvent::Kind::kResized); });
  return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  guarded("window state", [&] {
    auto* window = static_cast<WebWindow*>(self);
    // The three flags are stored before the event fires, so a hook that asks is_minimized() or its
    // siblings sees the new state.
    window->minimized_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    window->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    window->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    window->fire(WindowEvent::Kind::kStateChanged);
  });
  return FALSE;
}

gboolean WebWindow::on_focus(GtkWidget*, GdkEvent*, gpointer self) {
  guarded("focus", [&] { static_cast<WebWindow*>(self)->fire(WindowEvent::Kind::kFocused); });
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Committed means the new document has replaced the old one and url() names it; its content may
  // still be loading.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("page load", [&] {
    auto* window = static_cast<WebWindow*>(self);
    window->hooks_.on_page_load(*window);
  });
}

gboolean WebWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  // Remains the answer if the hook fails to give one.
  PermissionAnswer answer = PermissionAnswer::kDefault;
  guarded("permission request", [&] {
    auto* window = static_cast<WebWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    PermissionRequest asked{permission_kind(request), uri ? uri : ""};
    answer = window->hooks_.on_permission(*window, asked);
  });
  switch (answer) {
    case PermissionAnswer::kAllow: webkit_permission_request_allow(request); return TRUE;
    case PermissionAnswer::kDeny: webkit_permission_request_deny(request); return TRUE;
    // FALSE passes the request on to WebKit's default handling, which denies it.
    case PermissionAnswer::kDefault: return FALSE;
  }
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Response decisions are left to WebKit. The cast below is valid only for the two action types
  // let through here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) uri = "";
  switch (decide_navigation(uri, static_cast<WebWindow*>(self)->local_scheme_, new_window)) {
    case NavigationDecision::kLoad:
      // Returning without touching the decision lets WebKit carry on with the load.
      return FALSE;
    case NavigationDecision::kOpenExternally: {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        // Not the address itself: it may carry a token.
        std::fprintf(stderr, "cannot open a link with the default handler: %s\n", error ? error->message : "no handler");
        g_clear_error(&error);
      }
      break;
    }
    case NavigationDecision::kIgnore:
      break;
  }
  // Reached for links opened externally, even if the launch failed, and for ignored ones: the view
  // stays on its current page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const auto now = std::chrono::steady_clock::now();
  // The window is counted from its first crash, not the latest. Crashes at 0, 10, 20 and 30
  // seconds give three reloads and then none; one at 70 seconds is past the minute, so it starts
  // again at one.
  if (window->crash_reloads_ == 0 || now - window->first_crash_ > kCrashWindow) {
    window->first_crash_ = now;
    window->crash_reloads_ = 0;
  }
  g_warning("shell: the web process of window %s ended (%d)", window->label_.c_str(), reason);
  // A page that keeps killing its process is left alone rather than
  // reloaded forever.
  if (++window->crash_reloads_ <= kMaxCrashReloads) webkit_web_view_reload(window->web_view_);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  // The context comes from the message value, so the answer string is created in the same script
  // context.
  auto answer = main_thread_reply(reply, jsc_value_get_context(value));
  guarded("command message", [&] {
    auto* window = static_cast<WebWindow*>(self);
    // A message that is not a string reaches the hook as empty text.
    GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup(""));
    // The callback owns a share of the reply, so the hook may keep it and answer later.
    window->hooks_.on_message(*window, text.get(),
                              [answer](std::string envelope) { answer->answer(envelope); });
  });
  // TRUE tells WebKit that the reply is taken care of, even if the answer is still to come.
  return TRUE;
}

void WebWindow::show() { gtk_widget_show(window_); }
void WebWindow::hide() { gtk_widget_hide(window_); }
void WebWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }
void WebWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
// Presenting also shows a hidden window and restores a minimized one, besides raising it. No input
// event is at hand here to supply a timestamp.
void WebWindow::focus() { gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME); }
bool WebWindow::is_visible() const { return gtk_widget_get_visible(window_); }
bool WebWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(window_)); }

WindowGeometry WebWindow::geometry() const {
  WindowGeometry geometry;
  gtk_window_get_position(GTK_WINDOW(window_), &geometry.x, &geometry.y);
  gtk_window_get_size(GTK_WINDOW(window_), &geometry.width, &geometry.height);
  return geometry;
}

// Moves in every case but resizes only when both sizes are positive, as gtk_window_resize
// requires. A geometry of 100, 50 with size 0 by 0 changes just the position.
void WebWindow::set_geometry(const WindowGeometry& geometry) {
  gtk_window_move(GTK_WINDOW(window_), geometry.x, geometry.y);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_resize(GTK_WINDOW(window_), geometry.width, geometry.height);
  }
}

// Only a request to the window manager; is_maximized() changes once on_state hears of the result.
// The same holds for set_fullscreen.
void WebWindow::set_maximized(bool maximized) {
  maximized ? gtk_window_maximize(GTK_WINDOW(window_)) : gtk_window_unmaximize(GTK_WINDOW(window_));
}

void WebWindow::set_fullscreen(bool fullscreen) {
  fullscreen ? gtk_window_fullscreen(GTK_WINDOW(window_)) : gtk_window_unfullscreen(GTK_WINDOW(window_));
}

void WebWindow::set_decorated(bool decorated) { gtk_window_set_decorated(GTK_WINDOW(window_), decorated); }

// WebKit has no address before the first load, which is reported as an empty string.
std::string WebWindow::url() const {
  const char* uri = webkit_web_view_get_uri(web_view_);
  return uri ? uri : "";
}

void WebWindow::reload() { webkit_web_view_reload(web_view_); }

// Returns before the script has run. With no callback, neither its result nor a script error gets
// back to the caller.
void WebWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::gtk
