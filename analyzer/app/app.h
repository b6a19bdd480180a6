// The analyzer program as a function: command line in, report and messages out, exit status
// back. main() only gathers its environment and calls run_analyze.
#ifndef ANALYZER_APP_APP_H_
#define ANALYZER_APP_APP_H_

#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/site/site_policy.h"

// Exit statuses.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_usage = 2;
inline constexpr int k_exit_log = 3;
inline constexpr int k_exit_output = 4;
// Under a web server (see site_policy.h):
inline constexpr int k_exit_refused = 5;     // a log or report name the site does not allow
inline constexpr int k_exit_cross_site = 6;  // the form was posted from another site
inline constexpr int k_exit_superuser = 7;   // running as root or LocalSystem
// The site's limits (see site_limits.h), under a web server or wherever they are set:
inline constexpr int k_exit_busy = 8;   // no run slot came free in time
inline constexpr int k_exit_limit = 9;  // memory, report size or processor time passed

inline constexpr char k_busy_message[] =
    "The server is busy with other analyses; please try again in a minute.";

struct run_environment {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // Started by the CGI program (GATEWAY_INTERFACE is set): everything written lands in an
  // HTML page, so messages are escaped and a plain report is wrapped in <pre>.
  bool cgi = false;
  bool err_is_terminal = false;  // show progress on `err`
  // The environment: under a web server the site's policy is read from it.
  variable_lookup variable = process_variable;
};

// Runs the analyzer with `args` (without the program name) and returns its exit status.
int run_analyze(const std::vector<std::string>& args, const run_environment& env);

#endif  // ANALYZER_APP_APP_H_
