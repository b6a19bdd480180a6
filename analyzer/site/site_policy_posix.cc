// POSIX parts of the site policy: user ids, realpath, and the path of an open descriptor
// (from /proc where there is one, otherwise by resolving the name again and checking that it
// still leads to the file that is open).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "analyzer/site/site_policy.h"

std::optional<std::string> process_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool platform_windows_names() { return false; }

char path_list_separator() { return ':'; }

bool running_as_superuser(std::string* account) {
  if (getuid() != 0 && geteuid() != 0) return false;
  *account = "root";
  return true;
}

std::string unprivileged_account_advice() {
  return "let the web server run its CGI programs as an unprivileged account (lighttpd: "
         "server.username and server.groupname; Apache httpd: User and Group)";
}

bool resolve_real_path(const std::string& path, std::string* real, std::string* error) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  *real = resolved;
  free(resolved);
  return true;
}

bool log_file_real_path(const log_file& file, const std::string& opened_as, std::string* real,
                        std::string* error) {
  const int fd = static_cast<int>(file.handle);
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  if (n > 0 && link[0] == '/') {
    *real = std::string(link, static_cast<size_t>(n));
    return true;
  }
  struct stat open_st, named_st;
  std::string named;
  if (fstat(fd, &open_st) != 0 || !resolve_real_path(opened_as, &named, error) ||
      stat(named.c_str(), &named_st) != 0 || open_st.st_dev != named_st.st_dev ||
      open_st.st_ino != named_st.st_ino) {
    *error = "the file changed while it was opened";
    return false;
  }
  *real = named;
  return true;
}
