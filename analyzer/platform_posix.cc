// POSIX implementation of the platform services: mmap, isatty and open(O_EXCL).
#include "analyzer/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool map_file(const std::string& path, mapped_file* file, std::string* error) {
  *file = mapped_file{};
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    close(fd);
    return false;
  }
  if (st.st_size == 0) {
    close(fd);
    return true;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    *error = std::strerror(errno);
    return false;
  }
  // The file is read once from front to back by several threads, each in its own range.
  madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
  file->data = static_cast<const char*>(p);
  file->size = static_cast<size_t>(st.st_size);
  file->handle = p;
  return true;
}

void unmap_file(mapped_file* file) {
  if (file->handle != nullptr) munmap(file->handle, file->size);
  *file = mapped_file{};
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool create_new_file(const std::string& path, FILE** file, bool* already_exists,
                     std::string* error) {
  *already_exists = false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *already_exists = errno == EEXIST;
    *error = std::strerror(errno);
    return false;
  }
  *file = fdopen(fd, "wb");
  if (*file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  return true;
}
