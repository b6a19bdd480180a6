// Listing a folder, for the analyzer's own expansion of log name patterns, and the few rules
// of the platform's path names that the expansion needs. Each platform provides them in
// directory_<name>.cc.
#ifndef ANALYZER_PLATFORM_DIRECTORY_H_
#define ANALYZER_PLATFORM_DIRECTORY_H_

#include <string>
#include <string_view>
#include <vector>

struct directory_entry {
  std::string name;  // the entry's own name, without the folder; UTF-8 on Windows
  // True for a regular file, or a link to one; false for anything else (a folder, a device, a
  // pipe, a socket, a link that leads nowhere), which open_log_file refuses, saying what it is.
  bool is_regular = false;
};

// Appends the entries of the folder `dir` ("" for the working folder) to *entries, without
// "." and "..", in no particular order. A folder that does not exist, or a name that is not a
// folder, has no entries. Returns false with the reason in *error ("Permission denied", ...)
// when the folder cannot be read.
bool list_directory(const std::string& dir, std::vector<directory_entry>* entries,
                    std::string* error);

// Where the last component of `path` begins: just after its last separator ('/' on POSIX;
// '/', '\' or the colon of a drive such as "C:" on Windows), or 0 when it has none.
size_t last_component_start(std::string_view path);

// Sets *identity to a text that is the same for two names of the same existing file (through
// links or other spellings) and differs for different files. False when `path` cannot be looked
// at; *identity is then left alone.
bool file_identity(const std::string& path, std::string* identity);

// The system's reason for a file that does not exist, as opening one gives it ("No such file
// or directory").
std::string missing_file_reason();

// True when the platform's file names ignore the case of letters (Windows).
bool file_names_ignore_case();

#endif  // ANALYZER_PLATFORM_DIRECTORY_H_
