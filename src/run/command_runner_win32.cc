#include "run/command_runner.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/start_failure.h"
#include "run/wide_command_line_win32.h"
#include "common/text/wide_text_win32.h"

namespace {

// The system's message for `error` in its own language, in UTF-8 like the rest of the page
// (a localized system's message need not fit the ANSI code page).
std::string system_message(DWORD error) { return system_error_text(error, 0); }

// The file of the program `program` names, as a full path: a relative name is taken in the
// working directory, never searched for on the search path or beside this program (where
// Windows would look first), and ".exe" is added to a name without an extension, as the
// command names the analyzer. Empty, with the error in GetLastError(), when it cannot be had.
std::wstring program_file(std::string_view program) {
  const std::wstring name = widen_utf8(program);
  std::wstring path;
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  while (size > 0) {
    path.resize(size);
    const DWORD written = GetFullPathNameW(name.c_str(), size, path.data(), nullptr);
    if (written == 0) return {};
    if (written < size) {
      path.resize(written);
      break;
    }
    size = written;  // the working directory changed in between and grew
  }
  if (path.empty()) return {};
  const size_t last = path.find_last_of(L"\\/");
  if (path.find(L'.', last == std::wstring::npos ? 0 : last + 1) == std::wstring::npos)
    path += L".exe";
  return path;
}

// A handle the child can inherit: our standard handles come from the web
// server and need not be marked for inheritance.
HANDLE inheritable(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

// A job that ends every process in it when its last handle closes, which is
// when this process ends, however it ends: a web server that gives up on a
// request (IIS at its CGI timeout, a client gone) terminates the CGI program,
// and an analysis left running would go on to its end with nobody to read
// it. The handle is not inheritable, so the analyzer does not hold it open
// itself. nullptr when no such job can be made.
HANDLE make_kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

// The command names the analyzer the Windows way already.
std::string native_program_path(std::string_view program) { return std::string(program); }

int run_command_line(std::string_view command_line) {
  const command_parts parts = part_command_line(command_line);
  if (parts.arguments.empty()) return report_not_started("", "the command is empty");

  // CreateProcess is given the program the command names by its full path in
  // the working directory, so no search is made, and no command interpreter is
  // involved. The command line is handed over as built (the analyzer's C
  // library splits it by the rules it was written for), without the
  // redirection, which is done here instead.
  const std::wstring application = program_file(parts.arguments[0]);
  if (application.empty())
    return report_not_started(parts.arguments[0], system_message(GetLastError()));

  std::string_view line = command_line;
  take_join_error_output(&line);
  // UTF-8 from the form page, the ANSI code page from an older one; refused where the
  // conversion would change the arguments.
  std::wstring writable_line;  // CreateProcessW may write into it
  std::string conversion_error;
  if (!widen_command_line(line, GetACP(), &writable_line, &conversion_error))
    return report_not_started(narrow_to_utf8(application), conversion_error);
  writable_line.push_back(L'\0');

  std::fflush(stdout);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = parts.join_error_output ? startup.hStdOutput
                                              : inheritable(GetStdHandle(STD_ERROR_HANDLE));
  // Started suspended and put in the job before it runs a single instruction,
  // so that nothing it starts can escape the job either.
  const HANDLE job = make_kill_on_close_job();
  if (job == nullptr) {
    return report_not_started(narrow_to_utf8(application), system_message(GetLastError()));
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application.c_str(), writable_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    CloseHandle(job);
    return report_not_started(narrow_to_utf8(application), system_message(error));
  }
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    // An analysis that could outlive its request is not started.
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, k_not_started_status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    return report_not_started(narrow_to_utf8(application), system_message(error));
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  DWORD exit_code = 1;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &exit_code)) {
    exit_code = 1;
  }
  CloseHandle(process.hProcess);
  CloseHandle(job);
  // A crash ends a process with an exception code such as 0xC0000005: still
  // non-zero as an int.
  return static_cast<int>(exit_code);
}
