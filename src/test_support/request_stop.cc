#include "test_support/request_stop.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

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
  static std::FILE* stream = open_scratch_stream();
  return stream;
}

}  // namespace

std::FILE* open_scratch_stream() {
  std::random_device random;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("cgi_scratch_" + std::to_string(random()) + "_" + std::to_string(now));
  const std::string name = path.string();
#ifdef _WIN32
  // "D": the file is deleted when the stream is closed.
  return std::fopen(name.c_str(), "w+bD");
#else
  std::FILE* stream = std::fopen(name.c_str(), "w+b");
  if (stream != nullptr) std::remove(name.c_str());
  return stream;
#endif
}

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
