// Windows implementation of the platform services: CreateFileW and ReadFile at an offset for
// the log, _isatty, and the helpers of platform_win32.h.
//
// File names are UTF-8 inside the analyzer (main takes its arguments from the wide command
// line) and reach the system through the wide API: the -A functions would read them in the
// ANSI code page, which holds few of the names a Windows file system can.
#include "analyzer/platform/platform_win32.h"
#include "analyzer/platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A full path from this many characters on is given to the system behind the \\?\ prefix.
// MAX_PATH counts the terminating zero, and a directory's name must leave room for a file
// name of 8.3 characters (12) below it.
constexpr size_t k_long_path = MAX_PATH - 12;

// The system's text for an error code in English, like the C library's messages on Linux,
// without its closing period: it ends a message of ours.
std::string error_text(DWORD code) {
  std::string s = system_error_text(code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT));
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

HANDLE handle_of(const log_file& file) { return reinterpret_cast<HANDLE>(file.handle); }

// True when `name` is a directory. The handle reads nothing (no access asked for); backup
// semantics are what lets it open a directory at all.
bool is_directory(const std::wstring& name) {
  const HANDLE h =
      CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool directory = GetFileInformationByHandle(h, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(h);
  return directory;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

UINT console_code_page_before = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page_before); }

// The full form of `path` as GetFullPathNameW gives it, or empty when there is none.
std::wstring full_path(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  while (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (written == 0) return {};
    if (written < size) {
      full.resize(written);
      return full;
    }
    size = written;  // the working directory changed in between and grew
  }
  return {};
}

}  // namespace

std::string windows_error_text(unsigned long code) { return error_text(code); }

std::wstring wide_path(const std::string& path) {
  std::wstring wide = widen_utf8(path);
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const std::wstring full = full_path(wide);
  if (full.size() < k_long_path) return wide;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool open_log_file(const std::string& path, log_file* file, std::string* error) {
  *file = log_file{};
  const std::wstring name = wide_path(path);
  // FILE_SHARE_WRITE and FILE_SHARE_DELETE: the web server keeps writing its current log, and
  // may rotate it, while it is read. SECURITY_SQOS_PRESENT with SECURITY_ANONYMOUS: should the
  // name lead to a named pipe, its server cannot act with the analyzer's identity.
  const HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
                      SECURITY_ANONYMOUS,
                  nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A directory cannot be opened this way (it would take FILE_FLAG_BACKUP_SEMANTICS), and
    // says "access denied". Asked only now, and through a handle with the same flags: a look at
    // the attributes before the open would have opened a named pipe without them.
    *error = code == ERROR_ACCESS_DENIED && is_directory(name) ? "is a directory, not a log file"
                                                               : "cannot open: " + error_text(code);
    return false;
  }
  // Only files on a disk: not a console, a printer port, NUL or a named pipe.
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = type == FILE_TYPE_PIPE ? "is a pipe, not a regular file"
                                    : "is a device, not a regular file";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    *error = "cannot open: " + error_text(code);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    *error = "is a directory, not a log file";
    return false;
  }
  file->handle = reinterpret_cast<intptr_t>(h);
  file->size = static_cast<uint64_t>(size.QuadPart);
  return true;
}

int64_t read_log_at(const log_file& file, uint64_t offset, char* into, size_t size,
                    std::string* error) {
  // ReadFile takes at most 4 GB at once; the analyzer asks for a few MB.
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle_of(file), into, want, &got, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    *error = error_text(code);
    return -1;
  }
  return static_cast<int64_t>(got);
}

void close_log_file(log_file* file) {
  if (file->handle != -1 && file->handle != 0) CloseHandle(handle_of(*file));
  *file = log_file{};
}

void prepare_process() {
  // Windows has no SIGPIPE or SIGXFSZ: a failed write already comes back as an error. The
  // standard streams stay in text mode, the C library's default, so that line feeds leave as
  // CR LF like the rest of the page.
  _setmode(_fileno(stdout), _O_TEXT);
  _setmode(_fileno(stderr), _O_TEXT);
  // Messages and reports are UTF-8 bytes; a console would show them in its own code page (a
  // Cyrillic name in a message as mojibake), so it is switched to UTF-8 while the analyzer
  // runs, and back when it ends. Pipes and files get the bytes as they are.
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    console_code_page_before = GetConsoleOutputCP();
    if (console_code_page_before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
      std::atexit(restore_console_code_page);
  }
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
