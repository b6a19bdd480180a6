// The few operating-system services the analyzer needs beyond standard C++: mapping a file
// into memory, asking whether standard error is a terminal, and creating a file that must not
// exist yet. Each platform provides them in platform_<name>.cc; nothing else in the analyzer
// tests the platform.
#ifndef ANALYZER_PLATFORM_H_
#define ANALYZER_PLATFORM_H_

#include <cstddef>
#include <cstdio>
#include <string>

// A read-only view of a whole file. `data` stays valid until unmap_file; it is null when the
// file is empty (size 0).
struct mapped_file {
  const char* data = nullptr;
  size_t size = 0;
  void* handle = nullptr;  // platform bookkeeping
};

// Maps the regular file `path` read-only. On failure returns false, sets *error to the reason
// and leaves *file empty; callers then fall back to reading the file in blocks.
bool map_file(const std::string& path, mapped_file* file, std::string* error);

// Releases a mapping made by map_file; safe on an empty mapped_file.
void unmap_file(mapped_file* file);

// True when standard error is an interactive terminal.
bool stderr_is_terminal();

// Creates `path` for writing in binary mode, failing when it already exists (then with
// *already_exists set). On success *file is an open stream the caller must fclose.
bool create_new_file(const std::string& path, FILE** file, bool* already_exists,
                     std::string* error);

#endif  // ANALYZER_PLATFORM_H_
