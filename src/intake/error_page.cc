#include "intake/error_page.h"

#include <cstdlib>

namespace {

std::FILE* g_page_stream = nullptr;
request_end_handler g_end_handler = nullptr;

}  // namespace

std::FILE* page_stream() { return g_page_stream ? g_page_stream : stdout; }

void set_page_stream(std::FILE* stream) { g_page_stream = stream; }

void set_request_end_handler(request_end_handler handler) {
  g_end_handler = handler;
}

void fail_with_error_page(const char* message) {
  std::FILE* out = page_stream();
  std::fputs("<hr size=3><h1 align=center>Error</h1><hr size=3>\n", out);
  std::fputs("<b>Error:</b>", out);
  std::fputs(message, out);
  std::fputs("\n", out);
  if (g_end_handler) g_end_handler(message);
  // exit() writes out whatever the stream still holds.
  std::exit(1);
}
