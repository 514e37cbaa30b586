// The GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "backend.h"
#include "gobject_ptr.h"
#include "shell/asset_protocol.h"
#include "web_window.h"

namespace shell::gtk {

namespace {

// Decodes the icon into a pixbuf whose reference belongs to the caller, or returns null when the
// data is not a readable PNG.
GdkPixbuf* load_png(const Icon& icon) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader || !gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf and is released on return, so an extra reference is taken for the
  // caller.
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

// The raw (still percent-encoded) path of a URI, without query or fragment.
std::string uri_path(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  const auto path_start = uri.find('/', scheme_end + 3);
  if (path_start == std::string_view::npos) return "/";
  const auto path_end = uri.find_first_of("?#", path_start);
  return std::string(uri.substr(path_start, path_end == std::string_view::npos ? std::string_view::npos
                                                                               : path_end - path_start));
}

// The state behind the tray's signal handlers, which hold its raw address. It therefore lives on
// the heap and must not be moved or freed while the menu or indicator can still emit. `app` is
// borrowed, and `spec` is kept because its menu callback is called later.
struct Tray {
  GObjectPtr<AppIndicator> indicator;
  TraySpec spec;
  App* app = nullptr;
  bool connected = false;
};

// Owns the GTK side of the application: one web context shared by all windows, the windows
// themselves and the tray. start() must succeed before create_window(), which uses the context and
// setup stored there, and run() then blocks until quit(). The context's callbacks get a raw
// pointer to this object, so it has to outlive them.
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    // Windows go first, while the icon and the web context they were given still exist; the
    // members are destroyed after this body.
    windows_.clear();
    if (icon_) g_object_unref(icon_);
  }

  Result<void> start(const WebSetup& setup) override {
    // Unlike gtk_init(), this returns false when there is no display instead of ending the
    // process, so the caller gets an error.
    if (!gtk_init_check(nullptr, nullptr)) return make_error(ErrorCode::kUnsupported, "cannot open the display");
    // Copied because asset requests and later windows read it after start() has returned.
    setup_ = setup;
    // A folder that cannot be created does not stop the start.
    std::error_code ignored;
    std::filesystem::create_directories(setup.paths.webview_data_dir, ignored);
    // Both paths are held in named strings because g_object_new() reads the raw pointers taken
    // from them.
    const std::string data_dir = setup.paths.webview_data_dir.string();
    const std::string cache_dir = (setup.paths.cache_dir / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), "origin-storage-ratio",
                     setup.options.origin_storage_ratio, "total-storage-ratio", setup.options.total_storage_ratio,
                     nullptr)));
    // The context takes its own reference to the data manager, so the local one may go at the end
    // of this method.
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    const std::string& scheme = setup.options.local_scheme;
    // From here on, requests for the local scheme arrive in on_scheme_request() with this object
    // as their data.
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Without this, WebKit would treat pages of a custom scheme as insecure content and withhold
    // features reserved for secure contexts.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Lets requests to the scheme take part in CORS, which WebKit does not do for custom schemes
    // by default.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (setup.options.automation) {
      // When a session begins, on_automation_started() runs, and it in turn connects the handler
      // that supplies the web view.
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return {};
  }

  Result<Window*> create_window(const WindowConfig& config, WindowHooks hooks) override {
    // Decoded for the first window and shared by later ones. If decoding fails the pointer stays
    // null, and the next window tries again.
    if (!icon_ && setup_.icon) icon_ = load_png(*setup_.icon);
    windows_.push_back(std::make_unique<WebWindow>(config, std::move(hooks), context_.get(), setup_, icon_));
    // The caller borrows this pointer. It stays valid as the vector grows, because every window is
    // a separate heap object.
    return static_cast<Window*>(windows_.back().get());
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& window : windows_) out.push_back(window.get());
    return out;
  }

  void run() override {
    running_ = true;
    gtk_main();
  }

  void quit() override {
    // gtk_main_quit() is meant for a running main loop, so the flag turns a second quit(), or one
    // before run(), into a no-op.
    if (running_) gtk_main_quit();
    running_ = false;
  }

  void post(std::function<void()> task) override {
    // GLib passes a single pointer to its callbacks, so the task is moved to the heap.
    auto* heap = new std::function<void()>(std::move(task));
    // g_idle_add_full() may be called from any thread; the task then runs in the loop of the
    // default main context. The default priority puts it ahead of idle work such as redrawing, and
    // tasks of equal priority run in the order they were posted. G_SOURCE_REMOVE makes the source
    // run once, and its destroy callback frees the task, also when the source is dropped before
    // running.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          guarded("main-thread task", [&] { (*static_cast<std::function<void()>*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Result<void> build_tray(TraySpec spec, App& app) override;
  // Having built a tray is not enough: this stays false until the indicator reports a connection,
  // and turns false again when that is lost.
  bool tray_visible() const override { return tray_ && tray_->connected; }

  void show_message(const MessageDialog& dialog, std::function<void(std::optional<std::size_t>)> done) override;
  void show_file_dialog(const FileDialog& dialog,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  // Finds the first window on screen to attach a dialog to. A web view outside any window is its
  // own toplevel, which the GTK_IS_WINDOW test rules out. With nothing visible the result is null,
  // and the dialog opens without a parent.
  GtkWindow* parent_window() const {
    for (const auto& window : windows_) {
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
      if (GTK_IS_WINDOW(top) && gtk_widget_get_visible(top)) return GTK_WINDOW(top);
    }
    return nullptr;
  }

  WebSetup setup_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  // An owned reference from load_png(), released in the destructor; windows receive the bare
  // pointer.
  GdkPixbuf* icon_ = nullptr;
  std::unique_ptr<Tray> tray_;
  bool running_ = false;
};

// Serves one file of the local scheme. WebKit expects the request to be finished once, so
// `answered` is set after the response has been handed over, and an early return or an exception
// before that ends in the "no such file" error below.
void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  bool answered = false;
  guarded("asset request", [&] {
    if (!backend->setup_.assets) return;
    std::optional<std::string_view> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      // The view points into the request's own headers, which remain valid while this handler
      // runs.
      if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
    }
    auto served = serve_asset(*backend->setup_.assets, uri_path(webkit_uri_scheme_request_get_uri(request)), range);
    if (!served) return;
    // The body moves to the heap so that GBytes can use its memory without a copy. The data
    // pointer is the vector's content, while the value given to the free function is the vector
    // itself, which is deleted with the last reference to the bytes.
    auto* body = new Bytes(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<Bytes*>(data); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    // The stream holds its own reference to the bytes, so ours is dropped once the length has been
    // read.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), served->status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending, unlike replacing, keeps repeated header names as separate entries.
    for (const auto& [name, value] : served->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of `headers`, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    answered = true;
  });
  if (!answered) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
    webkit_uri_scheme_request_finish_error(request, error);
    // The request does not take ownership of the error, so it is freed here.
    g_error_free(error);
  }
}

// Introduces the application to a new automation session and then connects the signal through
// which the session asks for a web view. The session keeps its own reference to the info, so ours
// is released straight away.
void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname() ? g_get_prgname() : "shell");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // The session drives the application's first window rather than a new one.
  return backend->windows_.empty() ? nullptr : backend->windows_.front()->web_view();
}

// Assembles the tray in a local object and stores it in `tray_` as the last step, so a failure on
// the way leaves an earlier tray in place. The handlers' pointers survive that move, since only
// the owning pointer changes hands. `app` is kept by address and must outlive the tray.
Result<void> GtkBackend::build_tray(TraySpec spec, App& app) {
  auto tray = std::make_unique<Tray>();
  tray->spec = std::move(spec);
  tray->app = &app;
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : tray->spec.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    if (!widget) return make_error(ErrorCode::kInternal, fmt::format("cannot create menu item {}", item.id));
    gtk_widget_set_sensitive(widget, item.enabled);
    // The widget owns this copy of the id and frees it with itself; the "activate" handler reads
    // it back to tell which item was chosen.
    g_object_set_data_full(G_OBJECT(widget), "shell-item-id", g_strdup(item.id.c_str()), g_free);
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast.
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
                       auto* tray = static_cast<Tray*>(data);
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "shell-item-id"));
                       guarded("tray menu", [&] {
                         if (tray->spec.on_menu) tray->spec.on_menu(*tray->app, id);
                       });
                     }),
                     tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // GTK 3 widgets start hidden, menu items included.
  gtk_widget_show_all(menu);

  const std::string& identifier = app.context().config.identifier;
  // Created with an empty icon name, which is replaced below if the spec brings an image.
  tray->indicator.reset(app_indicator_new(identifier.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->indicator) return make_error(ErrorCode::kInternal, "cannot create the tray icon");
  if (tray->spec.icon) {
    // The indicator takes icons by file: keep the image in the runtime folder.
    const char* runtime = g_get_user_runtime_dir();
    const auto dir = std::filesystem::path(runtime ? runtime : g_get_tmp_dir()) / identifier;
    // Failures to create the folder or write the image are not reported; the tray is built all the
    // same.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // indicator is told where to look.
    std::ofstream(dir / "tray-icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(tray->spec.icon->png.data()),
               static_cast<std::streamsize>(tray->spec.icon->png.size()));
    app_indicator_set_icon_theme_path(tray->indicator.get(), dir.c_str());
    // The name goes without ".png" because it is looked up as a theme icon in the folder set just
    // before.
    app_indicator_set_icon_full(tray->indicator.get(), "tray-icon", app.context().package.name.c_str());
  }
  // Connected before the indicator becomes active, so that the first change of state is not
  // missed.
  g_signal_connect(tray->indicator.get(), "connection-changed",
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     static_cast<Tray*>(data)->connected = connected;
                   }),
                   tray.get());
  app_indicator_set_menu(tray->indicator.get(), GTK_MENU(menu));
  app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  tray_ = std::move(tray);
  return {};
}

// Shows the dialog and returns at once. `done` later gets the index of the chosen button in
// `dialog.buttons`, or nothing when the dialog was closed another way.
void GtkBackend::show_message(const MessageDialog& dialog, std::function<void(std::optional<std::size_t>)> done) {
  GtkMessageType type = dialog.kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                        : dialog.kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  // The message is passed as an argument to "%s", so a percent sign in it is shown as it is and
  // not read as a format.
  GtkWidget* widget = gtk_message_dialog_new(parent_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  // GTK lays the buttons out left to right; the affirmative one goes last.
  for (std::size_t i = dialog.buttons.size(); i-- > 0;) {
    // Stock labels ("_OK", "_Cancel") take GTK's own translation.
    gtk_dialog_add_button(GTK_DIALOG(widget), g_dgettext("gtk30", dialog.buttons[i].c_str()), static_cast<int>(i));
  }
  // Response 0 is the first button in the list, which was added last. With "_OK" and "_Cancel",
  // Cancel is added as 1, then OK as 0, so OK stands last and reacts to Enter.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  // Owned by the signal closure, whose destroy callback deletes it. It is therefore also freed
  // when the dialog goes away with its parent and no response was given.
  auto* callback = new std::function<void(std::optional<std::size_t>)>(std::move(done));
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkDialog* widget, int response, gpointer data) {
        auto& done = *static_cast<std::function<void(std::optional<std::size_t>)>*>(data);
        guarded("message dialog", [&] {
          // Button indexes start at 0, while GTK's own responses are negative: closing the window
          // sends GTK_RESPONSE_DELETE_EVENT, -4, which becomes an empty choice.
          done(response >= 0 ? std::optional<std::size_t>(response) : std::nullopt);
        });
        // Comes last, because destroying the dialog drops the closure that owns `done`.
        gtk_widget_destroy(GTK_WIDGET(widget));
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(std::optional<std::size_t>)>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(widget);
}

// Opens the native file chooser and returns at once. `done` later gets the chosen paths, or
// nothing if the user did not accept. Saving takes precedence over choosing a folder and rules out
// multiple selection.
void GtkBackend::show_file_dialog(const FileDialog& dialog,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  const GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A null title or button label makes GTK use its defaults.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.empty() ? nullptr : dialog.title.c_str(), parent_window(), action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, dialog.multiple && !dialog.save);
  if (dialog.save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!dialog.default_path.empty()) {
    const std::filesystem::path path(dialog.default_path);
    // An existing folder is opened directly. Otherwise "/data/report.pdf" opens "/data", and when
    // saving, "report.pdf" is proposed as the name; when opening, the file name is not used.
    if (std::filesystem::is_directory(path)) {
      gtk_file_chooser_set_current_folder(files, path.c_str());
    } else {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
      if (dialog.save) gtk_file_chooser_set_current_name(files, path.filename().c_str());
    }
  }
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Extensions come without a dot: "png" becomes "*.png".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(files, gtk_filter);
  }
  auto* callback = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
                     // Takes over the heap callback, so it is freed when this handler ends. That
                     // makes the handler good for a single response.
                     std::unique_ptr<std::function<void(std::optional<std::vector<std::string>>)>> done(
                         static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data));
                     std::optional<std::vector<std::string>> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       chosen.emplace();
                       // Both the list and the strings in it belong to the caller, hence the
                       // copies and the full release afterwards.
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                       for (GSList* name = names; name; name = name->next) {
                         chosen->emplace_back(static_cast<char*>(name->data));
                       }
                       g_slist_free_full(names, g_free);
                     }
                     guarded("file dialog", [&] { (*done)(std::move(chosen)); });
                     // Releases the reference obtained on creation. A native chooser is not a
                     // widget owned by some parent, so it has to stay alive until this point,
                     // after its file names were read.
                     g_object_unref(native);
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

}  // namespace shell::gtk

namespace shell {

// Constructing the backend does not touch the display; that happens in start(), where a failure
// can be returned.
std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace shell
