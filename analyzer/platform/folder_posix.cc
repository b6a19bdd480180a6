// POSIX implementation of the folder operations: a directory descriptor and the *at calls,
// O_NOFOLLOW on every last component, and on Linux renameat2 with RENAME_NOREPLACE and
// RENAME_EXCHANGE. Where those flags are missing (another system, or a file system that does
// not offer them) a new name is taken with link(), which never replaces, and an existing file
// is first moved aside and checked there.
#include "analyzer/platform/folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

int fd_of(const open_folder& folder) { return static_cast<int>(folder.handle); }

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Why a file that is not a regular one is not read or replaced.
const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link; left alone";
  if (S_ISDIR(mode)) return "is a directory";
  return "exists and is not a regular file; left alone";
}

// A name of the folder that nothing is likely to use, for a file moved aside for a moment.
std::string aside_name() {
  std::random_device device;
  char name[32];
  std::snprintf(name, sizeof name, ".%08x.aside", static_cast<unsigned>(device()));
  return name;
}

// renameat2 with `flags`; false with errno EINVAL where the system or the file system does not
// offer them.
bool rename_with_flags(int fd, const std::string& from, const std::string& to, unsigned flags) {
#if defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
  return renameat2(fd, from.c_str(), fd, to.c_str(), flags) == 0;
#else
  (void)fd, (void)from, (void)to, (void)flags;
  errno = EINVAL;
  return false;
#endif
}

#if defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
constexpr unsigned k_no_replace = RENAME_NOREPLACE;
constexpr unsigned k_exchange = RENAME_EXCHANGE;
#else
constexpr unsigned k_no_replace = 1;
constexpr unsigned k_exchange = 2;
#endif

bool flags_unsupported() { return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP; }

// Takes the name `to` for the file `from` without ever replacing: a hard link, then the old
// name removed.
bool link_new(int fd, const std::string& from, const std::string& to) {
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return false;
  unlinkat(fd, from.c_str(), 0);
  return true;
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }

bool open_folder_path(const std::string& path, open_folder* folder, std::string* error) {
  *folder = open_folder{};
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno == ENOTDIR ? "is not a folder" : reason("cannot open the folder");
    return false;
  }
  folder->handle = fd;
  folder->path = path;
  return true;
}

bool open_folder_in(const open_folder& parent, const std::string& name, open_folder* folder,
                    std::string* error) {
  *folder = open_folder{};
  struct stat st;
  if (fstatat(fd_of(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = reason(("cannot open the folder " + name).c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = name + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder");
    return false;
  }
  const int fd =
      openat(fd_of(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ELOOP ? name + " is a symbolic link"
                            : reason(("cannot open the folder " + name).c_str());
    return false;
  }
  folder->handle = fd;
  folder->path = parent.path + "/" + name;
  return true;
}

void close_folder(open_folder* folder) {
  if (folder->handle >= 0) close(fd_of(*folder));
  *folder = open_folder{};
}

bool create_new_file_in(const open_folder& folder, const std::string& name, FILE** file,
                        bool* already_exists, std::string* error) {
  *already_exists = false;
  const int fd = openat(fd_of(folder), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    *already_exists = errno == EEXIST;
    *error = std::strerror(errno);
    return false;
  }
  *file = fdopen(fd, "w");
  if (*file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
    unlinkat(fd_of(folder), name.c_str(), 0);
    return false;
  }
  return true;
}

namespace {

// Reads up to `size` bytes of the regular file `name` in the folder `fd` without following a
// link; see read_file_start_in.
bool read_start(int fd, const std::string& name, size_t size, std::string* start, bool* missing,
                std::string* error) {
  *missing = false;
  start->clear();
  // Look before opening: opening a device or a pipe can have effects of its own.
  struct stat st;
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      *missing = true;
      return true;
    }
    *error = reason("cannot look at it");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = kind_of(st.st_mode);
    return false;
  }
  const int file =
      openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return true;
    }
    *error =
        errno == ELOOP ? "is a symbolic link; left alone" : reason("exists and cannot be read");
    return false;
  }
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = kind_of(st.st_mode);
    close(file);
    return false;
  }
  start->resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(file, start->data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = reason("exists and cannot be read");
      close(file);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  start->resize(got);
  close(file);
  return true;
}

// True when `name` in the folder `fd` is a regular file that `may_go` lets be replaced.
bool may_go_now(int fd, const std::string& name, size_t size, const replace_test& may_go) {
  std::string start, ignored;
  bool missing = false;
  return read_start(fd, name, size, &start, &missing, &ignored) && !missing && may_go(start);
}

}  // namespace

bool read_file_start_in(const open_folder& folder, const std::string& name, size_t size,
                        std::string* start, bool* missing, std::string* error) {
  return read_start(fd_of(folder), name, size, start, missing, error);
}

bool rename_new_in(const open_folder& folder, const std::string& from, const std::string& to,
                   bool* already_exists, std::string* error) {
  *already_exists = false;
  const int fd = fd_of(folder);
  if (rename_with_flags(fd, from, to, k_no_replace)) return true;
  if (flags_unsupported() && link_new(fd, from, to)) return true;
  *already_exists = errno == EEXIST;
  *error = std::strerror(errno);
  return false;
}

bool replace_checked_in(const open_folder& folder, const std::string& from, const std::string& to,
                        size_t size, const replace_test& may_go, bool* refused, bool* again,
                        std::string* error) {
  *refused = false;
  *again = false;
  const int fd = fd_of(folder);
  const std::string taken = "was replaced by another file meanwhile; left alone";
  if (rename_with_flags(fd, from, to, k_exchange)) {
    // `from` now names what was at `to` at the moment of the exchange.
    if (may_go_now(fd, from, size, may_go)) {
      unlinkat(fd, from.c_str(), 0);
      return true;
    }
    *refused = true;
    if (!rename_with_flags(fd, from, to, k_exchange)) {
      *error = reason("was replaced meanwhile, and cannot be put back");
      return false;
    }
    *error = taken;
    return false;
  }
  if (errno == ENOENT) {
    *again = true;
    *error = "was removed meanwhile";
    return false;
  }
  if (!flags_unsupported()) {
    *error = reason("cannot replace it");
    return false;
  }
  // No exchange here: move whatever is at `to` aside, look at it there, and either put the new
  // file in its place or the file that was found back.
  const std::string aside = aside_name();
  if (renameat(fd, to.c_str(), fd, aside.c_str()) != 0) {
    *again = errno == ENOENT;
    *error = reason("cannot replace it");
    return false;
  }
  if (!may_go_now(fd, aside, size, may_go)) {
    *refused = true;
    if (!link_new(fd, aside, to) && renameat(fd, aside.c_str(), fd, to.c_str()) != 0) {
      *error = reason(("was replaced meanwhile; that file is now named " + aside).c_str());
      return false;
    }
    *error = taken;
    return false;
  }
  bool exists = false;
  if (!rename_new_in(folder, from, to, &exists, error)) {
    // Someone took the name in between: theirs stays, and the earlier report goes.
    unlinkat(fd, aside.c_str(), 0);
    *refused = exists;
    *error = taken;
    return false;
  }
  unlinkat(fd, aside.c_str(), 0);
  return true;
}

void remove_file_in(const open_folder& folder, const std::string& name) {
  unlinkat(fd_of(folder), name.c_str(), 0);
}
