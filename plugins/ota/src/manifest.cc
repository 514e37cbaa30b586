/*
 * Turns manifest bytes into a Manifest and a Manifest back into JSON. Reading parses strictly,
 * then takes the keys in a fixed sequence and returns at the first failure, so a document with
 * several faults reports the earliest in that sequence, whatever its own key order. Keys that are
 * not asked for are ignored. Writing uses a fixed key order and normalised version texts, so it
 * need not reproduce the input.
 */
#include "manifest.h"

#include "shell/semver.h"
#include "strict_json.h"

namespace ota {

namespace {

// Appends the key to the message, as in "... for field `runtimeVersion`", since a version error
// alone would not say which key was bad.
shell::Error field_error(const char* key, const std::string& message) {
  return shell::Error{shell::ErrorCode::kInvalidArgument, message + " for field `" + key + "`"};
}

shell::Result<Archive> read_archive(const shell::Json& value) {
  if (!value.is_object()) return field_error("archive", invalid_type(value, "struct Archive").message);
  Archive archive;
  auto url = read_string_field(value, "url", false);
  if (!url) return url.error();
  // The readers answer on two levels: the Result fails on a wrong type, while an empty optional
  // inside it means the key is absent. Hence the double dereference below.
  if (!*url) return missing_field("url");
  archive.url = std::move(**url);
  auto sha256 = read_string_field(value, "sha256", false);
  if (!sha256) return sha256.error();
  if (!*sha256) return missing_field("sha256");
  archive.sha256 = std::move(**sha256);
  auto size = read_u64_field(value, "size");
  if (!size) return size.error();
  if (!*size) return missing_field("size");
  archive.size = **size;
  return archive;
}

}  // namespace

shell::Result<Manifest> read_manifest_json(std::string_view bytes) {
  auto document = parse_strict_json(bytes);
  if (!document) return document.error();
  const shell::Json& object = *document;
  if (!object.is_object()) return invalid_type(object, "struct Manifest");

  Manifest manifest;
  // The last argument lets null count as absent. minShellVersion passes false, so null is an error
  // there.
  auto runtime = read_string_field(object, "runtimeVersion", true);
  if (!runtime) return runtime.error();
  if (*runtime) {
    auto parsed = shell::parse_semver(**runtime);
    if (!parsed) return field_error("runtimeVersion", parsed.error().message);
    manifest.runtime_version = std::move(*parsed);
  }

  auto version = read_string_field(object, "version", false);
  if (!version) return version.error();
  if (!*version) return missing_field("version");
  auto parsed_version = parse_resource_version(**version);
  if (!parsed_version) return parsed_version.error();
  manifest.version = *parsed_version;

  auto min_shell = read_string_field(object, "minShellVersion", false);
  if (!min_shell) return min_shell.error();
  if (*min_shell) {
    auto parsed = shell::parse_semver(**min_shell);
    if (!parsed) return field_error("minShellVersion", parsed.error().message);
    manifest.min_shell_version = std::move(*parsed);
  }

  auto native = read_u32_field(object, "nativeApiVersion");
  if (!native) return native.error();
  // An absent key becomes 0, which can never exceed the level the program offers.
  manifest.native_api_version = native->value_or(0);

  auto created_at = read_string_field(object, "createdAt", true);
  if (!created_at) return created_at.error();
  manifest.created_at = std::move(*created_at);

  auto notes = read_string_field(object, "notes", true);
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);

  const auto archive = object.find("archive");
  if (archive == object.end()) return missing_field("archive");
  auto read = read_archive(*archive);
  if (!read) return read.error();
  manifest.archive = std::move(*read);
  return manifest;
}

shell::OrderedJson write_manifest_json(const Manifest& manifest) {
  shell::OrderedJson json = shell::OrderedJson::object();
  // Both branches build an OrderedJson because the conditional operator needs one common type for
  // text and null.
  json["runtimeVersion"] = manifest.runtime_version ? shell::OrderedJson(shell::semver_text(*manifest.runtime_version))
                                                    : shell::OrderedJson(nullptr);
  // A version read as 1.2.55+r3 is written as 1.2.55+3.
  json["version"] = display_resource_version(manifest.version);
  json["minShellVersion"] = shell::semver_text(manifest.min_shell_version);
  json["nativeApiVersion"] = manifest.native_api_version;
  json["createdAt"] = manifest.created_at ? shell::OrderedJson(*manifest.created_at) : shell::OrderedJson(nullptr);
  json["notes"] = manifest.notes ? shell::OrderedJson(*manifest.notes) : shell::OrderedJson(nullptr);
  shell::OrderedJson archive = shell::OrderedJson::object();
  archive["url"] = manifest.archive.url;
  archive["sha256"] = manifest.archive.sha256;
  archive["size"] = manifest.archive.size;
  json["archive"] = std::move(archive);
  return json;
}

}  // namespace ota
