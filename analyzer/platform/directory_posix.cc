// POSIX implementation of the folder listing: opendir/readdir, and stat on each entry, which
// follows symbolic links, since a link to a log is read as the log.
#include "analyzer/platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

bool list_directory(const std::string& dir, std::vector<directory_entry>* entries,
                    std::string* error) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *error = std::strerror(errno);
    return false;
  }
  // The name as it is opened: dir already ends with its separator (or is empty).
  std::string path = dir;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    directory_entry entry;
    entry.name = name;
    path.resize(dir.size());
    path += name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // A link to nothing, or in a loop, is no file to read. Any other failure (no right to
      // look) is left for the open, which then reports it as the error it is.
      entry.is_regular = errno != ENOENT && errno != ELOOP;
    } else {
      entry.is_regular = S_ISREG(st.st_mode);
    }
    entries->push_back(std::move(entry));
  }
  const int read_errno = errno;
  closedir(d);
  if (read_errno != 0) {
    *error = std::strerror(read_errno);
    return false;
  }
  return true;
}

size_t last_component_start(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool file_identity(const std::string& path, std::string* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return true;
}

std::string missing_file_reason() { return std::strerror(ENOENT); }

bool file_names_ignore_case() { return false; }
