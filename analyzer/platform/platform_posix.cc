// POSIX implementation of the platform services: open/fstat/pread, isatty and the
// dispositions of SIGPIPE and SIGXFSZ.
#include "analyzer/platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a log file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

bool open_log_file(const std::string& path, log_file* file, std::string* error) {
  *file = log_file{};
  // Look before opening: opening a device can have effects of its own.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = kind_of(st.st_mode);
    return false;
  }
  // O_NONBLOCK: should the name have been switched to a pipe in between, opening it must not
  // wait for a writer. It has no effect on reading a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = kind_of(st.st_mode);
    close(fd);
    return false;
  }
  file->handle = fd;
  file->size = static_cast<uint64_t>(st.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

int64_t read_log_at(const log_file& file, uint64_t offset, char* into, size_t size,
                    std::string* error) {
  for (;;) {
    const ssize_t got =
        pread(static_cast<int>(file.handle), into, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    *error = std::strerror(errno);
    return -1;
  }
}

void close_log_file(log_file* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  *file = log_file{};
}

void prepare_process() {
  // A reader that went away (the browser of a CGI request) must not kill the analyzer before
  // it has put its output file in place; a write past a file-size limit must fail with EFBIG
  // so that the half-written temporary file is removed.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Every log of a run stays open from its check to the end of its read, so that the file
  // read is the one checked: a set of a few thousand rotated logs needs more descriptors than
  // the usual soft limit of 1024, and the hard limit is the process's to take.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
