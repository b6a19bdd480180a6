// Fuzz target: the CGI's whole intake and command assembly. The input is a
// CONTENT_LENGTH text, a line feed, then the bytes on standard input. Nothing
// is run; the finished command is checked instead:
//   - it fits the capacity, starts with the program path and ends with the
//     error-output redirection;
//   - split back into arguments, its leading options carry exactly the looked
//     up server, log and output values, one argument each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/analysis_command.h"
#include "intake/error_page.h"
#include "intake/form_body.h"
#include "intake/form_field.h"
#include "run/command_line.h"

namespace {

struct request_stopped {};

[[noreturn]] void stop(const char*) { throw request_stopped{}; }

[[noreturn]] void invariant_broken(const char* what, const std::string& command) {
  std::fprintf(stderr, "invariant broken: %s\ncommand: [%s]\n", what, command.c_str());
  std::abort();
}

void check_command(const analysis_request& request) {
  const std::string& command = request.command;
  if (command.size() > k_command_capacity) invariant_broken("over capacity", command);
  if (!command.starts_with(".\\analyze ")) invariant_broken("program path", command);
  if (!command.ends_with("  2>&1")) invariant_broken("redirection", command);

  std::vector<std::string> expected = {".\\analyze"};
  if (auto server = form_value("server_name")) {
    expected.push_back("-n");
    expected.push_back(*server);
  }
  if (read_flag_field("use_html", 1) != 0) expected.push_back("-x");
  expected.push_back("-i");
  expected.push_back(*form_value("input_file"));
  if (request.output_file) {
    expected.push_back("-o");
    expected.push_back(*request.output_file);
  }
  expected.push_back("-c");

  const command_parts parts = part_command_line(command);
  if (!parts.join_error_output) invariant_broken("joined error output", command);
  if (parts.arguments.size() < expected.size() + 6) invariant_broken("argument count", command);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (parts.arguments[i] != expected[i]) invariant_broken("argument differs", command);
  }
  const size_t p = parts.arguments.size();
  if (parts.arguments[p - 1] != "-p" && parts.arguments[p - 2] != "-p") {
    invariant_broken("order option last", command);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  set_page_stream(sink);
  set_request_end_handler(stop);

  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  if (line_end == std::string::npos) return 0;
  std::string length = input.substr(0, line_end);
  const size_t zero = length.find('\0');
  if (zero != std::string::npos) length.resize(zero);
  const std::string body = input.substr(line_end + 1);

  setenv("CONTENT_LENGTH", length.c_str(), 1);
  std::FILE* stream = std::tmpfile();
  std::fwrite(body.data(), 1, body.size(), stream);
  std::rewind(stream);
  form_fields.clear();
  try {
    read_form_body(stream);
    check_command(build_analysis_command());
  } catch (const request_stopped&) {
  }
  std::fclose(stream);
  return 0;
}
