// The floor the shell's benchmarks are measured against: a bare WebKitGTK
// window whose page talks to one script-message handler, with nothing of the
// shell in between.
//
//   bare_webview [--calls=N] [--payload-bytes=B] [--transfers=T] [--static] [--record] [--automation]
//
// The page makes N round trips of a trivial message, then T round trips whose
// reply is a JSON text of about B bytes that it parses, and prints one JSON
// line {"roundTripMs": mean, "transferMs": median} on standard output; the
// program then stays up (for memory readings) until it is killed. With
// --static it shows a static page, prints {"painted": true} after its first
// frame and stays up. With --record it records the (mock) microphone with
// MediaRecorder alone, keeping every 250 ms chunk as a recorder of voice
// clips does, prints {"recording": true} once the first chunk came and stays
// up. With --automation a WebDriver session may drive the
// window (and the page runs nothing by itself), so that a benchmark measures
// it exactly as it measures the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int calls = 2000;
long payload_bytes = 0;
int transfers = 5;
std::string payload;

constexpr char kBenchPage[] = R"html(<!doctype html><meta charset="utf-8"><body>bare<script>
(async () => {
  const post = (m) => window.webkit.messageHandlers.bare.postMessage(m);
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const calls = __CALLS__;
  const started = performance.now();
  for (let i = 0; i < calls; i++) JSON.parse(await post(JSON.stringify({ cmd: "ping" })));
  const roundTripMs = calls ? (performance.now() - started) / calls : null;
  const loads = [];
  for (let i = 0; i < __TRANSFERS__; i++) {
    const t = performance.now();
    JSON.parse(await post(JSON.stringify({ cmd: "payload" })));
    loads.push(performance.now() - t);
  }
  window.webkit.messageHandlers.result.postMessage(JSON.stringify({
    roundTripMs,
    transferMs: loads.length ? median(loads) : null,
  }));
})();
</script>)html";

constexpr char kStaticPage[] = R"html(<!doctype html><meta charset="utf-8"><body style="background:#fff">
<p>bare</p><script>requestAnimationFrame(() => requestAnimationFrame(() =>
window.webkit.messageHandlers.result.postMessage(JSON.stringify({ painted: true }))));</script>)html";

constexpr char kRecordPage[] = R"html(<!doctype html><meta charset="utf-8"><body>recording<script>
(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true, channelCount: 1 } });
  const recorder = new MediaRecorder(stream, { mimeType: "audio/mp4", audioBitsPerSecond: 32000 });
  const chunks = [];
  let told = false;
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data);
    if (!told) window.webkit.messageHandlers.result.postMessage(JSON.stringify({ recording: true }));
    told = true;
  };
  recorder.start(250);
})();
</script>)html";

// A JSON array of short rows, about `bytes` long.
std::string make_payload(long bytes) {
  std::string text = "[";
  for (int i = 0; static_cast<long>(text.size()) < bytes; ++i) {
    if (i) text += ",";
    text += "{\"a\":" + std::to_string(i) + ",\"b\":\"text of row " + std::to_string(i) + "\",\"c\":1.5,\"d\":null}";
  }
  return text + "]";
}

gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  const bool wants_payload = std::strstr(text, "payload") != nullptr;
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), wants_payload ? payload.c_str() : "{\"ok\":1}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_result(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool static_page = false;
  bool record = false;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::sscanf(argv[i], "--calls=%d", &calls) == 1) continue;
    if (std::sscanf(argv[i], "--payload-bytes=%ld", &payload_bytes) == 1) continue;
    if (std::sscanf(argv[i], "--transfers=%d", &transfers) == 1) continue;
    if (std::strcmp(argv[i], "--static") == 0) static_page = true;
    if (std::strcmp(argv[i], "--record") == 0) record = true;
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  gtk_init(&argc, &argv);
  payload = make_payload(payload_bytes);
  if (payload_bytes == 0) transfers = 0;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "result", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare), nullptr);
  g_signal_connect(content, "script-message-with-reply-received::result", G_CALLBACK(on_result), nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    calls = 0;
    transfers = 0;
    webkit_web_context_set_automation_allowed(context, TRUE);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation, nullptr));
  if (automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, "bare_webview");
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
        return static_cast<WebKitWebView*>(view);
      }), view);
    }), view);
  }
  if (record) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_media_stream(settings, TRUE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      const std::string id = webkit_feature_get_identifier(feature);
      if (id == "MediaRecorder" || id == "MockCaptureDevices") webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
    g_signal_connect(view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
      webkit_permission_request_allow(request);
      return TRUE;
    }), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string page = record ? kRecordPage : static_page ? kStaticPage : kBenchPage;
  for (auto [name, value] : {std::pair{"__CALLS__", calls}, std::pair{"__TRANSFERS__", transfers}}) {
    if (auto at = page.find(name); at != std::string::npos) page.replace(at, std::strlen(name), std::to_string(value));
  }
  // A local address, so that the recording page is a secure context.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), record ? "http://localhost/" : nullptr);
  gtk_main();
}
