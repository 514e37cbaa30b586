// The answers of the check and the download, and their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "manifest.h"
#include "ota/resource_version.h"
#include "shell/context.h"
#include "shell/json.h"

namespace ota {

struct Disabled {};
struct RuntimeMismatch {
  shell::SemVer expected;  // the program version
  std::string actual;      // the manifest's runtimeVersion, or the base of its version
};
struct UpToDate {
  ResourceVersion offered;
  ResourceVersion current;
};
struct Blacklisted {
  ResourceVersion version;
};
struct ShellTooOld {
  shell::SemVer required;
  shell::SemVer shell;
};
struct NativeApiTooOld {
  std::uint32_t required;
  std::uint32_t current;
};
struct AlreadyStaged {
  ResourceVersion version;
};
struct Available {
  Manifest manifest;
  ResourceVersion current_version;
};
struct Staged {
  ResourceVersion version;
  std::uint64_t seq;
};

using OtaCheckOutcome = std::variant<Disabled, RuntimeMismatch, UpToDate, Blacklisted, ShellTooOld, NativeApiTooOld,
                                     AlreadyStaged, Available>;
using OtaDownloadOutcome = std::variant<Staged, Disabled, RuntimeMismatch, UpToDate, Blacklisted, ShellTooOld,
                                        NativeApiTooOld, AlreadyStaged>;

// {"status": `status`}: the start of every command's answer, whose other
// fields follow in the order they are added.
shell::OrderedJson tagged(const char* status);

// {"status": ..., fields in declaration order}.
shell::OrderedJson outcome_json(const OtaCheckOutcome& outcome);
shell::OrderedJson outcome_json(const OtaDownloadOutcome& outcome);

}  // namespace ota
