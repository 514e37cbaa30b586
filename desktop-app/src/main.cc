// tarnwick_desktop: the process entry.
#include <string>
#include <vector>

#include "startup.h"

namespace tarnwick {

// `argv + argc` leaves out the terminating null pointer, from which no std::string may be built.
int enter_application(int argc, char** argv) { return run_application(std::vector<std::string>(argv, argv + argc)); }

}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::enter_application(argc, argv); }
