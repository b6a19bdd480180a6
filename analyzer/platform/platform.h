// The few operating-system services the analyzer needs beyond standard C++: opening a log
// that must be a regular file and reading it with positioned reads from several threads,
// asking whether standard error is a terminal, and setting up the process so that failed
// writes are reported as errors instead of killing it. (Files of the output are made through
// folder.h.)
// Each platform provides them in platform_<name>.cc; nothing else in the analyzer tests the
// platform.
#ifndef ANALYZER_PLATFORM_PLATFORM_H_
#define ANALYZER_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// An open log file. Its size is taken once, when it is opened: a log that grows while it is
// read (a live server log) is read up to that size, so the report is of one consistent stretch.
struct log_file {
  intptr_t handle = -1;  // platform bookkeeping
  uint64_t size = 0;
};

// Opens `path` for reading. Only regular files are read: a directory, a device (which may
// never end, like /dev/zero, or block, like a terminal), a pipe or a socket is refused
// without being read, and opening never blocks. On failure returns false with the reason in
// *error ("cannot open: No such file or directory", "is a directory, not a log file",
// "is a device, not a regular file", ...).
bool open_log_file(const std::string& path, log_file* file, std::string* error);

// Reads up to `size` bytes at `offset`. Returns the number read, 0 at the end of the file, or
// -1 with the reason in *error. Safe to call from several threads at once.
int64_t read_log_at(const log_file& file, uint64_t offset, char* into, size_t size,
                    std::string* error);

// Closes the file; safe on a closed log_file.
void close_log_file(log_file* file);

// Makes a write to a closed pipe or beyond a file-size limit fail with an error instead of
// ending the process with a signal, so that the analyzer can still finish an output file and
// report what went wrong, and lets it hold as many open files as the system allows it (a run
// keeps every log of a set open until it has read it). Called once at the start of main.
void prepare_process();

// True when standard error is an interactive terminal.
bool stderr_is_terminal();

#endif  // ANALYZER_PLATFORM_PLATFORM_H_
