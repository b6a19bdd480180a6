// The analyze program: reads a web server log and writes a report (see analyze --help).
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/app/app.h"
#include "analyzer/platform/platform.h"

namespace {

int analyze_main(const std::vector<std::string>& args) {
  prepare_process();
  run_environment env;
  env.cgi = std::getenv("GATEWAY_INTERFACE") != nullptr;
  env.err_is_terminal = stderr_is_terminal();
  return run_analyze(args, env);
}

}  // namespace

#ifdef _WIN32
#include "analyzer/platform/platform_win32.h"

// The arguments as Windows holds them, in UTF-16, taken to UTF-8 once here.
int wmain(int argc, wchar_t** argv) { return analyze_main(utf8_arguments(argc, argv)); }
#else
int main(int argc, char** argv) { return analyze_main({argv + 1, argv + argc}); }
#endif
