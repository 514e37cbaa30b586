# The POSIX and XDG platform of the shell: the interfaces in src/platform/,
# the owned descriptor, the data folders and the whole-file writer.
set(shell_platform_sources
  src/posix/app_paths.cc
  src/posix/fd.cc
  src/posix/instance_lock.cc
  src/posix/process_start.cc
  src/posix/whole_file.cc
  src/posix/xdg_autostart.cc)
set(shell_platform_tests
  src/posix/instance_lock_test.cc
  src/posix/whole_file_test.cc
  src/posix/xdg_autostart_test.cc)
