// The asset provider that serves the active bundle's files in front of the
// built-in ones.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "ota/served_root.h"
#include "shell/fd.h"
#include "shell/assets.h"

namespace ota {

// A file of the served bundle, open for reading.
struct BundleFile {
  std::filesystem::path path;
  shell::Fd file;
};

// The file of the served bundle for a request key ("/assets/app.js"), or
// none: no bundle served, an unsafe key (a NUL, a leading ".", "..", a root
// or a drive prefix after the leading "/"s), a symbolic link at any
// component below the bundle's folder, or no such regular file. Opens each
// component without following links, so what is checked is what is read.
// Any thread.
std::optional<BundleFile> lookup_bundle_file(const ServedRootCell& served_root, std::string_view key);

class OtaAssetProvider : public shell::AssetProvider {
 public:
  // `built_in` may be null (then only bundle files are served).
  OtaAssetProvider(std::unique_ptr<shell::AssetProvider> built_in, std::shared_ptr<ServedRootCell> served_root);

  void setup(shell::App& app) override;
  std::optional<shell::Bytes> get(std::string_view key) const override;
  std::vector<shell::AssetEntry> list() const override;
  std::vector<std::string> digests(std::string_view key) const override;

 private:
  std::unique_ptr<shell::AssetProvider> built_in_;
  std::shared_ptr<ServedRootCell> served_root_;
};

}  // namespace ota
