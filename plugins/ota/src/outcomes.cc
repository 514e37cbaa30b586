/*
 * Turns the check and download answers into JSON objects. A single visitor serves both variants:
 * std::visit picks the overload for the alternative held, which starts from tagged() and adds its
 * own fields. OrderedJson keeps insertion order, so the order of the assignments is the order in
 * the output.
 */
#include "outcomes.h"

#include "shell/semver.h"

namespace ota {

namespace {

// Needs one overload for each alternative of either variant; adding an alternative without one
// stops the build instead of failing at run time.
struct ToJson {
  shell::OrderedJson operator()(const Disabled&) const { return tagged("disabled"); }
  shell::OrderedJson operator()(const RuntimeMismatch& outcome) const {
    auto json = tagged("runtimeMismatch");
    json["expected"] = shell::semver_text(outcome.expected);
    // Already text, since it may come from runtimeVersion or from the base of the version.
    json["actual"] = outcome.actual;
    return json;
  }
  shell::OrderedJson operator()(const UpToDate& outcome) const {
    auto json = tagged("upToDate");
    json["offered"] = display_resource_version(outcome.offered);
    json["current"] = display_resource_version(outcome.current);
    return json;
  }
  shell::OrderedJson operator()(const Blacklisted& outcome) const {
    auto json = tagged("blacklisted");
    json["version"] = display_resource_version(outcome.version);
    return json;
  }
  shell::OrderedJson operator()(const ShellTooOld& outcome) const {
    auto json = tagged("shellTooOld");
    json["required"] = shell::semver_text(outcome.required);
    json["shell"] = shell::semver_text(outcome.shell);
    return json;
  }
  shell::OrderedJson operator()(const NativeApiTooOld& outcome) const {
    auto json = tagged("nativeApiTooOld");
    json["required"] = outcome.required;
    json["current"] = outcome.current;
    return json;
  }
  shell::OrderedJson operator()(const AlreadyStaged& outcome) const {
    auto json = tagged("alreadyStaged");
    json["version"] = display_resource_version(outcome.version);
    return json;
  }
  shell::OrderedJson operator()(const Available& outcome) const {
    auto json = tagged("available");
    // Nests the whole manifest, with null for absent values, so a caller can show its notes or
    // size before downloading.
    json["manifest"] = write_manifest_json(outcome.manifest);
    json["currentVersion"] = display_resource_version(outcome.current_version);
    return json;
  }
  shell::OrderedJson operator()(const Staged& outcome) const {
    auto json = tagged("staged");
    json["version"] = display_resource_version(outcome.version);
    json["seq"] = outcome.seq;
    return json;
  }
};

}  // namespace

shell::OrderedJson tagged(const char* status) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["status"] = status;
  return json;
}

// The check variant has Available but not Staged and the download variant the reverse; the visitor
// covers both.
shell::OrderedJson outcome_json(const OtaCheckOutcome& outcome) { return std::visit(ToJson{}, outcome); }

shell::OrderedJson outcome_json(const OtaDownloadOutcome& outcome) { return std::visit(ToJson{}, outcome); }

}  // namespace ota
