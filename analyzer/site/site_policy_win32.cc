// Windows parts of the site policy: the process token's user (LocalSystem), and the final
// path of a name or an open handle (GetFinalPathNameByHandle), every link and junction
// resolved.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <string>

#include "analyzer/platform/platform_win32.h"
#include "analyzer/site/site_policy.h"

namespace {

// The path of the open handle `h` as a drive letter path ("C:\logs\a.log"); false for one
// that has none (a network share reached through a link).
bool final_path_of(HANDLE h, std::string* path) {
  wchar_t buffer[32768];
  const DWORD n = GetFinalPathNameByHandleW(h, buffer, sizeof buffer / sizeof buffer[0],
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return false;
  std::string p = narrow_to_utf8(std::wstring_view(buffer, n));
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) return false;
  if (p.rfind("\\\\?\\", 0) == 0) p.erase(0, 4);
  *path = p;
  return true;
}

}  // namespace

// The environment in UTF-16, taken to UTF-8 like every name in the analyzer: getenv would give
// it in the ANSI code page.
std::optional<std::string> process_variable(const char* name) {
  const std::wstring wide_name = widen_utf8(name);
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  return narrow_to_utf8(value);
}

bool platform_windows_names() { return true; }

char path_list_separator() { return ';'; }

bool running_as_superuser(std::string* account) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  bool system = false;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer);
    system = IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
  }
  CloseHandle(token);
  if (system) *account = "LocalSystem";
  return system;
}

std::string unprivileged_account_advice() {
  return "run the site under an unprivileged account (IIS: the application pool's own "
         "identity; Apache httpd: a service account other than LocalSystem)";
}

bool resolve_real_path(const std::string& path, std::string* real, std::string* error) {
  // No access asked for: only the name is resolved. SECURITY_SQOS_PRESENT with
  // SECURITY_ANONYMOUS: should the name lead to a named pipe, its server cannot act as us.
  const HANDLE h =
      CreateFileW(wide_path(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                 ? "No such file or directory"
                 : windows_error_text(code);
    return false;
  }
  const bool ok = final_path_of(h, real);
  CloseHandle(h);
  if (!ok) *error = "it has no local path";
  return ok;
}

bool log_file_real_path(const log_file& file, const std::string& opened_as, std::string* real,
                        std::string* error) {
  (void)opened_as;
  if (!final_path_of(reinterpret_cast<HANDLE>(file.handle), real)) {
    *error = "it has no local path";
    return false;
  }
  return true;
}
