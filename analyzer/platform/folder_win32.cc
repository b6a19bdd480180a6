// Windows implementation of the folder operations. Windows has no calls relative to an open
// folder, so each folder on the way is held open without FILE_SHARE_DELETE (it cannot be
// renamed or replaced while it is held) and its files are named by the full path; a reparse
// point (symbolic link, junction) is refused as a folder or file on the way. A new name is
// taken with MoveFileEx without MOVEFILE_REPLACE_EXISTING; an existing file is replaced with
// ReplaceFile, which keeps the replaced file under a backup name where it is checked. Names
// are UTF-8 and reach the system through the wide API (wide_path).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <random>
#include <string>

#include "analyzer/platform/folder.h"
#include "analyzer/platform/platform_win32.h"

namespace {

// Every open passes these: a name that turns out to be a named pipe does not let its server
// act with the analyzer's identity.
constexpr DWORD k_open_flags = SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS;

std::string join(const open_folder& folder, const std::string& name) {
  const std::string& p = folder.path;
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) return p + name;
  return p + "\\" + name;
}

std::string error_text(DWORD code) { return windows_error_text(code); }

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Opens a folder by its path, without FILE_SHARE_DELETE; `no_reparse` refuses a reparse point.
bool open_folder_handle(const std::string& path, bool no_reparse, const std::string& label,
                        open_folder* folder, std::string* error) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | k_open_flags | (no_reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // FILE_LIST_DIRECTORY: a handle that asks for attributes alone does not take part in the
  // sharing check, and the folder could then be renamed after all.
  const HANDLE h =
      CreateFileW(wide_path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot open the folder" + label + ": " + error_text(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = label.empty() ? "is not a folder" : label.substr(1) + " is not a folder";
    return false;
  }
  if (no_reparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    *error = label.substr(1) + " is a symbolic link";
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    *error = label.empty() ? "is not a folder" : label.substr(1) + " is not a folder";
    return false;
  }
  folder->handle = reinterpret_cast<intptr_t>(h);
  folder->path = path;
  return true;
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

bool open_folder_path(const std::string& path, open_folder* folder, std::string* error) {
  *folder = open_folder{};
  return open_folder_handle(path, false, "", folder, error);
}

bool open_folder_in(const open_folder& parent, const std::string& name, open_folder* folder,
                    std::string* error) {
  *folder = open_folder{};
  return open_folder_handle(join(parent, name), true, " " + name, folder, error);
}

void close_folder(open_folder* folder) {
  if (folder->handle != -1 && folder->handle != 0)
    CloseHandle(reinterpret_cast<HANDLE>(folder->handle));
  *folder = open_folder{};
}

bool create_new_file_in(const open_folder& folder, const std::string& name, FILE** file,
                        bool* already_exists, std::string* error) {
  *already_exists = false;
  const std::string path = join(folder, name);
  const HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | k_open_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *already_exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    *error = error_text(code);
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_TEXT);
  if (fd == -1) {
    CloseHandle(h);
    DeleteFileW(wide_path(path).c_str());
    *error = "cannot open the file as a stream";
    return false;
  }
  *file = _fdopen(fd, "w");  // text mode: each '\n' is written as CR LF
  if (*file == nullptr) {
    _close(fd);
    DeleteFileW(wide_path(path).c_str());
    *error = "cannot open the file as a stream";
    return false;
  }
  return true;
}

namespace {

// Opens `path` without following a reparse point and reads its start; see read_file_start_in.
bool read_start(const std::string& path, size_t size, std::string* start, bool* missing,
                std::string* error) {
  const HANDLE h = CreateFileW(
      wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | k_open_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (is_missing(code)) {
      *missing = true;
      return true;
    }
    *error = "exists and cannot be read: " + error_text(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
  if (!ok) {
    *error = "exists and is not a regular file; left alone";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ok = false;
    *error = "is a symbolic link; left alone";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ok = false;
    *error = "is a directory";
  }
  if (ok) {
    start->resize(size);
    DWORD got = 0;
    if (!ReadFile(h, start->data(), static_cast<DWORD>(size), &got, nullptr)) {
      ok = false;
      *error = "exists and cannot be read: " + error_text(GetLastError());
      got = 0;
    }
    start->resize(got);
  }
  CloseHandle(h);
  return ok;
}

// Renames `from` to `to`, never over an existing file.
bool move_new(const std::string& from, const std::string& to) {
  return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// True when `path` is a regular file that `may_go` lets be replaced.
bool may_go_now(const std::string& path, size_t size, const replace_test& may_go) {
  std::string start, ignored;
  bool missing = false;
  return read_start(path, size, &start, &missing, &ignored) && !missing && may_go(start);
}

}  // namespace

bool read_file_start_in(const open_folder& folder, const std::string& name, size_t size,
                        std::string* start, bool* missing, std::string* error) {
  *missing = false;
  start->clear();
  return read_start(join(folder, name), size, start, missing, error);
}

bool rename_new_in(const open_folder& folder, const std::string& from, const std::string& to,
                   bool* already_exists, std::string* error) {
  *already_exists = false;
  if (MoveFileExW(wide_path(join(folder, from)).c_str(), wide_path(join(folder, to)).c_str(),
                  MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = GetLastError();
  *already_exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  *error = error_text(code);
  return false;
}

bool replace_checked_in(const open_folder& folder, const std::string& from, const std::string& to,
                        size_t size, const replace_test& may_go, bool* refused, bool* again,
                        std::string* error) {
  *refused = false;
  *again = false;
  std::random_device device;
  char backup_name[32];
  std::snprintf(backup_name, sizeof backup_name, ".%08x.old", static_cast<unsigned>(device()));
  const std::string source = join(folder, from), target = join(folder, to);
  const std::string backup = join(folder, backup_name);
  if (!ReplaceFileW(wide_path(target).c_str(), wide_path(source).c_str(), wide_path(backup).c_str(),
                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    const DWORD code = GetLastError();
    // The replaced file may already be under the backup name: put it back, or, when another
    // run has taken the name meanwhile, drop it if it is one that could go anyway.
    if (GetFileAttributesW(wide_path(backup).c_str()) != INVALID_FILE_ATTRIBUTES &&
        !move_new(backup, target)) {
      if (!may_go_now(backup, size, may_go)) {
        *error = std::string("was replaced meanwhile; that file is now named ") + backup_name;
        return false;
      }
      DeleteFileW(wide_path(backup).c_str());
    }
    // Another run replacing the same file at this moment makes ReplaceFile fail in these
    // ways, with both files under their own names again.
    *again = is_missing(code) || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
             code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
             code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_SHARING_VIOLATION ||
             code == ERROR_ACCESS_DENIED;
    *error = "cannot replace it: " + error_text(code);
    return false;
  }
  // The backup is what was at `to` when it was replaced.
  if (may_go_now(backup, size, may_go)) {
    DeleteFileW(wide_path(backup).c_str());
    return true;
  }
  // Another file had taken the name: the new report goes back to `from`, that file to `to`.
  *refused = true;
  if (!move_new(target, source) || !move_new(backup, target)) {
    *error = "was replaced meanwhile, and cannot be put back: " + error_text(GetLastError());
    return false;
  }
  *error = "was replaced by another file meanwhile; left alone";
  return false;
}

void remove_file_in(const open_folder& folder, const std::string& name) {
  DeleteFileW(wide_path(join(folder, name)).c_str());
}
