#include "web_settings.h"

#include <string_view>

namespace shell::gtk {

namespace {

void set_feature(WebKitSettings* settings, WebKitFeatureList* features, std::string_view id, bool enabled) {
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (id == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      return;
    }
  }
}

// WebKitGTK 2.50 throttles the timers of a page whose view is unmapped (a
// 100 ms interval fires about once a second). The page keeps working while
// the window sits in the tray — agent requests, sync, AI replies — so hidden
// pages keep full-rate timers. Delete when the engine stops throttling
// pages of hidden application windows, or offers a per-view switch.
void keep_hidden_page_timers(WebKitSettings* settings, WebKitFeatureList* features) {
  set_feature(settings, features, "HiddenPageDOMTimerThrottling", false);
  set_feature(settings, features, "HiddenPageDOMTimerThrottlingAutoIncreases", false);
}

}  // namespace

WebKitSettings* make_web_settings(const ShellOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_extras);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.developer_extras);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);

  WebKitFeatureList* features = webkit_settings_get_all_features();
  // The origin-private file system (images and voice clips live there).
  for (std::string_view id : {"StorageAPI", "StorageAPIEstimate", "FileSystem", "AccessHandle",
                              "FileSystemWritableStream"}) {
    set_feature(settings, features, id, true);
  }
  set_feature(settings, features, "WebLocksAPI", true);
  set_feature(settings, features, "MediaRecorder", true);
  keep_hidden_page_timers(settings, features);
  // Tests record voice without a real microphone.
  if (options.automation) set_feature(settings, features, "MockCaptureDevices", true);
  webkit_feature_list_unref(features);
  return settings;
}

}  // namespace shell::gtk
