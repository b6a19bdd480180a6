// The analyze program: reads a web server log and writes a report (see analyze --help).
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/app.h"
#include "analyzer/platform.h"

int main(int argc, char** argv) {
  prepare_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  run_environment env;
  env.cgi = std::getenv("GATEWAY_INTERFACE") != nullptr;
  env.err_is_terminal = stderr_is_terminal();
  return run_analyze(args, env);
}
