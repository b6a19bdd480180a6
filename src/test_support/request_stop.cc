#include "test_support/request_stop.h"

#include <cstdio>

#include "intake/error_page.h"
#include "intake/form_body.h"

namespace {

struct request_stopped {
  std::string message;
};

[[noreturn]] void throw_request_stopped(const char* message) {
  throw request_stopped{message};
}

std::FILE* scratch_stream() {
  static std::FILE* stream = std::tmpfile();
  return stream;
}

}  // namespace

std::optional<std::string> stop_message_of(const std::function<void()>& step) {
  set_page_stream(scratch_stream());
  set_request_end_handler(throw_request_stopped);
  std::optional<std::string> message;
  try {
    step();
  } catch (const request_stopped& stopped) {
    message = stopped.message;
  }
  set_request_end_handler(nullptr);
  set_page_stream(nullptr);
  return message;
}

void set_form_body(std::string_view body) { form_fields = split_form_body(body); }
