// Fuzz target: quoting a value and splitting the command it stands in gives
// back exactly that value as one argument. Any input is also split as a
// whole command line, which must not crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/analysis_command.h"
#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  split_command_line(value);
  part_command_line(value);

  const size_t zero = value.find('\0');
  if (zero != std::string::npos) value.resize(zero);
  if (value.empty()) return 0;
  analysis_command command;
  append_text(&command, ".\\analyze -i ");
  append_quoted_value(&command, value);
  append_text(&command, " -p   2>&1");
  if (command.overflowed) return 0;
  const command_parts parts = part_command_line(command.text);
  const std::vector<std::string> expected = {".\\analyze", "-i", value, "-p"};
  if (parts.arguments != expected || !parts.join_error_output) {
    std::fprintf(stderr, "round trip broken: [%s]\n", command.text.c_str());
    std::abort();
  }
  return 0;
}
