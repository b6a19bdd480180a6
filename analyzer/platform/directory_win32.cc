// Windows implementation of the folder listing: FindFirstFileExW/FindNextFileW, names
// converted between UTF-8 and UTF-16 by platform_win32.h.
#include "analyzer/platform/directory.h"

#include "analyzer/platform/platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

bool list_directory(const std::string& dir, std::vector<directory_entry>* entries,
                    std::string* error) {
  // The folder's name with a '*' after it: "dir\*", or "*" for the working folder.
  const std::wstring pattern = wide_path(dir + "*");
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty folder (a drive's root can be one) has no entry at all.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY ||
        code == ERROR_INVALID_NAME)
      return true;
    *error = windows_error_text(code);
    return false;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    directory_entry entry;
    entry.name = narrow_to_utf8(data.cFileName);
    // The open refuses anything else that is not a file on a disk.
    entry.is_regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    entries->push_back(std::move(entry));
  } while (FindNextFileW(h, &data));
  const DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) {
    *error = windows_error_text(code);
    return false;
  }
  return true;
}

size_t last_component_start(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos) return sep + 1;
  // "C:u_ex*.log": the name after a drive letter is relative to that drive's folder.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 2;
  return 0;
}

bool file_identity(const std::string& path, std::string* identity) {
  // No access asked for: only the file's identity is read. An anonymous impersonation level,
  // should the name lead to a pipe of another process.
  const HANDLE h =
      CreateFileW(wide_path(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  *identity =
      std::to_string(info.dwVolumeSerialNumber) + ":" +
      std::to_string((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return true;
}

std::string missing_file_reason() { return windows_error_text(ERROR_FILE_NOT_FOUND); }

bool file_names_ignore_case() { return true; }
