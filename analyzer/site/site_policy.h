// What a posted form may make the analyzer read and write when a web server started it.
//
// Under a web server nothing in the command line is trusted: it carries a stranger's form. The
// site's configuration decides instead, through environment variables that only a server's
// configuration can set:
//   ANALYZE_REPORTS_DIR    the one folder reports are written to (unset: no -o at all)
//   ANALYZE_LOGS_DIR       the folders logs are read from, separated by path_list_separator()
//                          (unset: no log at all)
//   ANALYZE_ALLOWED_HOSTS  host or host:port names the site answers to, space-separated
//   ANALYZE_ALLOW_ROOT=1   the analyzer may run as a superuser (a container's unprivileged root)
// and the request is judged by what a browser sends with it (Sec-Fetch-Site, Origin, Host),
// so that a page of another site cannot make a visitor's browser start an analysis.
//
// The checks of names are pure functions over byte strings, so that the rules of either
// platform can be tested on any; the caller says which rules apply (windows_names).
#ifndef ANALYZER_SITE_SITE_POLICY_H_
#define ANALYZER_SITE_SITE_POLICY_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/platform/platform.h"

inline constexpr const char* k_reports_dir_variable = "ANALYZE_REPORTS_DIR";
inline constexpr const char* k_logs_dir_variable = "ANALYZE_LOGS_DIR";
inline constexpr const char* k_allowed_hosts_variable = "ANALYZE_ALLOWED_HOSTS";
inline constexpr const char* k_allow_root_variable = "ANALYZE_ALLOW_ROOT";

// Looks up an environment variable: its value, or nothing when it is not set.
using variable_lookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment (on Windows taken from its UTF-16 form to UTF-8).
std::optional<std::string> process_variable(const char* name);

// A lookup in a fixed set of variables (for tests, and callers that gather them themselves).
variable_lookup fixed_variables(std::map<std::string, std::string> variables);

struct site_policy {
  bool confined = false;  // started by a web server: everything below applies
  bool windows_names = false;
  std::optional<std::string> reports_dir;
  std::optional<std::vector<std::string>> logs_dirs;      // empty entries dropped
  std::optional<std::vector<std::string>> allowed_hosts;  // as written, any letter case
  bool allow_root = false;
  // The request's headers, as the server passes them on.
  std::optional<std::string> fetch_site;  // HTTP_SEC_FETCH_SITE
  std::optional<std::string> origin;      // HTTP_ORIGIN
  std::optional<std::string> host;        // HTTP_HOST
};

// Reads the policy from `variable`. `confined` says whether a web server started the
// analyzer; `windows_names` and `list_separator` are the platform's (see below).
site_policy read_site_policy(bool confined, const variable_lookup& variable, bool windows_names,
                             char list_separator);

// The policy of this process on this platform.
site_policy read_process_site_policy(bool confined, const variable_lookup& variable);

// Refuses a request that a page of another site made a browser send: Sec-Fetch-Site other
// than "same-origin" or "none", an Origin whose host and port are not those of Host, or, when
// ANALYZE_ALLOWED_HOSTS is set, a Host not in that list. A request that carries none of these
// headers goes on. Returns false with a one-line reason in *error.
bool check_request_origin(const site_policy& policy, std::string* error);

// Refuses to run with a superuser's rights under a web server unless ANALYZE_ALLOW_ROOT=1.
// Returns false with a one-line reason, saying what to configure, in *error.
bool check_account(const site_policy& policy, std::string* error);

// What a report is written as, for the name it must have.
enum class report_kind { text, html, json };

// True when `path` begins with two slashes or backslashes in any mix: a network name (UNC) or
// a Windows device path (\\.\, \\?\); or with \??\, which Windows reads as a path of its object
// manager (\??\UNC\host\share). Refused before anything is opened.
bool is_network_or_device_path(std::string_view path);

// True when `component` is one of Windows' reserved device names (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$, any letter case, also with an extension or the
// superscript digits Windows takes for 1 to 3), which name a device in every folder.
bool is_reserved_device_name(std::string_view component);

// Checks the last component of `path` as the name of a report of `kind`: the extension fits
// (.html or .htm, .txt, .json, any letter case), it does not begin with a dot and holds no
// control byte or colon; with windows_names also no trailing dot or space and no reserved
// device name. Returns false with a one-line reason in *error.
bool check_report_name(std::string_view path, report_kind kind, bool windows_names,
                       std::string* error);

// Where a report named `name` goes under the policy: the components below the reports folder
// that lead to it, the file's own name last. A relative name is taken relative to the reports
// folder, an absolute one must lie inside it; "." and ".." are resolved by the names alone
// (links below the folder are refused when the folders are opened). Returns false with a
// one-line reason in *error, which names the variable when it is unset.
bool locate_report(const site_policy& policy, const std::string& name,
                   std::vector<std::string>* below, std::string* error);

// The path of the log `name` under the policy: a relative name joined to the first logs
// folder; under Windows' rules no component may be a device name. The file it leads to must
// then pass is_inside_folder for one of the logs folders (both with links resolved). Returns false
// with a one-line reason in *error, which names the variable when it is unset.
bool locate_log(const site_policy& policy, const std::string& name, std::string* path,
                std::string* error);

// Opens the log `name` for reading as open_log_file does; under the policy only one that
// locate_log places and that, once open, lies inside one of the logs folders (the very file
// opened is checked, after the name is, so that nothing outside them is opened or read).
// Returns false with a one-line reason in *error; *refused tells a refusal of the policy from
// a log that cannot be opened.
bool open_permitted_log(const site_policy& policy, const std::string& name, log_file* file,
                        bool* refused, std::string* error);

// True when the folder `dir` (a located name, see locate_log; "" for the working folder) may
// be listed to expand a pattern of log names: outside the policy always; under it when the
// folder, links resolved, lies inside one of the logs folders, or when it does not exist but
// its name lies inside one (it then lists as empty). Each file the pattern matches is still
// checked as it is opened (open_permitted_log). Returns false with a one-line reason in *error.
bool may_list_log_folder(const site_policy& policy, const std::string& dir, std::string* error);

// True when `path` lies inside the folder `folder` (or is it), both absolute and with links
// resolved; compared by components, on Windows in any letter case.
bool is_inside_folder(std::string_view path, std::string_view folder, bool windows_names);

// Platform parts, in site_policy_<platform>.cc.

// True when Windows' rules for names apply here.
bool platform_windows_names();

// The separator of a list of folders in a variable: ':' on POSIX, ';' on Windows.
char path_list_separator();

// True when the process runs with a superuser's rights (POSIX: real or effective user 0;
// Windows: LocalSystem); *account names the account for messages.
bool running_as_superuser(std::string* account);

// What to configure instead of running as a superuser, for the refusal's message.
std::string unprivileged_account_advice();

// The absolute path of `path` with every link resolved. Returns false with *error when it
// does not lead to anything.
bool resolve_real_path(const std::string& path, std::string* real, std::string* error);

// The absolute path, links resolved, of the open log `file`, opened by the name `opened_as`.
bool log_file_real_path(const log_file& file, const std::string& opened_as, std::string* real,
                        std::string* error);

#endif  // ANALYZER_SITE_SITE_POLICY_H_
