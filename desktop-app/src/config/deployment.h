// Deployment settings: where updates come from and the keys they are signed
// with. Fixed when the program is built (CMake cache settings
// TARNWICK_UPDATE_HOST, TARNWICK_UPDATER_PUBLIC_KEY, TARNWICK_OTA_PUBLIC_KEY);
// nothing here is read at run time. All functions are pure; any thread.
#pragma once

#include <string>

namespace tarnwick {

// The update host's base URL without a trailing "/", e.g. "https://updates.example".
std::string update_host();

// The installer updater's feed: the update host + "/tarnwick/updater/latest.json".
std::string updater_endpoint();

// The installer packages' minisign public key (base64 text of the key file,
// white space trimmed); empty when the build sets none.
std::string updater_public_key();

// The front-end bundle manifest URL template: the update host +
// "/tarnwick/ota/{shell}/manifest.json".
std::string ota_manifest_url_template();

// The front-end bundles' minisign public key (base64 text of the key file,
// white space trimmed); empty when the build sets none.
std::string ota_public_key();

}  // namespace tarnwick
