#include "run/result_page.h"

#include <cstdio>

#include "intake/error_page.h"
#include "run/command_runner.h"
#include "run/html_escape.h"

namespace {

void write_text(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

void run_analysis(std::string_view command, const std::optional<std::string>& output_file) {
  std::FILE* out = page_stream();
  write_text(out, "<hr><h1 align=center>Starting analysis</h1><hr>\n");
  write_text(out, "<p>Attempting to run: <code>");
  write_text(out, html_escape(command));
  write_text(out, "</code></p>\n");
  write_text(out, "<p>This may take a bit.</p><hr size=4>\n");
  // The analyzer writes straight into the same output: what is buffered here
  // must be out before it starts.
  std::fflush(out);

  const int status = run_command_line(command);
  if (status != 0) {
    write_text(out, "<hr size=4>");
    write_text(out, "<b>Error:</b> The above error occurred while attempting to run the analysis.");
  } else if (output_file) {
    write_text(out, "<h1 align=center>Success!</h1>\n");
    write_text(out, "<p>The analysis is in the file <code>");
    write_text(out, html_escape(*output_file));
    write_text(out, "</code>.</p>\n");
  }
}
