// How the shell itself runs: fixed by the program at start-up.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct ShellOptions {
  // The local origin is "<local_scheme>://localhost". It keys the page's
  // storage: never change it once users have data.
  std::string local_scheme = "app";
  // Lets a WebDriver session drive the windows (test builds only).
  bool automation = false;
  bool developer_extras = false;
  // How much of the data folder's volume the page's storage (private files,
  // IndexedDB, caches) may fill: one origin, and all origins together, as
  // shares between 0 and 1. Negative: the engine's default, which on
  // WebKitGTK 2.50 stops writes near 1 GiB.
  double origin_storage_ratio = -1;
  double total_storage_ratio = -1;
  // The program's command line, used to start it again on restart.
  std::vector<std::string> argv;
};

}  // namespace shell
