// Test double for the analyzer: prints how many arguments it got and then
// each argument on a line of its own, so a test sees exactly how the command
// was split. Steered by the environment:
//   FAKE_ANALYZE_MARK     a file to write the same lines into before anything
//                         is printed, so a test sees that it ran even when its
//                         standard output is gone
//   FAKE_ANALYZE_SIGPIPE  when set, first prints whether SIGPIPE is ignored
//   FAKE_ANALYZE_STDERR   a text to write to standard error first
//   FAKE_ANALYZE_STATUS   the exit status (default 0)
//   FAKE_ANALYZE_ABORT    when set, ends by abort() instead
//   FAKE_ANALYZE_SIGNAL   a signal number to end by instead
//   FAKE_ANALYZE_PIDFILE  a file to write the process id into once the
//                         arguments are printed
//   FAKE_ANALYZE_SLEEP    seconds to sleep before ending, as a long analysis
// On Windows it takes its arguments as the analyzer does, from the wide command line, and
// prints them in UTF-8.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

void print_arguments(std::FILE* out, const std::vector<std::string>& args) {
  std::fprintf(out, "args: %d\n", static_cast<int>(args.size()));
  for (const std::string& arg : args) std::fprintf(out, "%s\n", arg.c_str());
}

int fake_main(const std::vector<std::string>& args) {
  if (const char* mark = std::getenv("FAKE_ANALYZE_MARK")) {
    if (std::FILE* file = std::fopen(mark, "w")) {
      print_arguments(file, args);
      std::fclose(file);
    }
  }
#ifdef SIGPIPE
  if (std::getenv("FAKE_ANALYZE_SIGPIPE")) {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_DFL);
    std::printf("sigpipe: %s\n", previous == SIG_IGN ? "ignored" : "default");
  }
#endif
  if (const char* text = std::getenv("FAKE_ANALYZE_STDERR")) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
  print_arguments(stdout, args);
  std::fflush(stdout);
  if (const char* pid_file = std::getenv("FAKE_ANALYZE_PIDFILE")) {
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string temp = std::string(pid_file) + ".tmp";
    if (std::FILE* file = std::fopen(temp.c_str(), "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
      std::rename(temp.c_str(), pid_file);
    }
  }
  if (const char* seconds = std::getenv("FAKE_ANALYZE_SLEEP")) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(seconds)));
  }
  if (std::getenv("FAKE_ANALYZE_ABORT")) std::abort();
  if (const char* signal_number = std::getenv("FAKE_ANALYZE_SIGNAL")) {
    // A sanitizer may have its own handler for the signal; the test wants the
    // plain end by that signal.
    const int number = std::atoi(signal_number);
    std::signal(number, SIG_DFL);
    std::raise(number);
  }
  const char* status = std::getenv("FAKE_ANALYZE_STATUS");
  return status ? std::atoi(status) : 0;
}

}  // namespace

#ifdef _WIN32
#include "common/text/wide_text_win32.h"

int wmain(int argc, wchar_t** argv) { return fake_main(utf8_arguments(argc, argv)); }
#else
int main(int argc, char** argv) { return fake_main({argv + 1, argv + argc}); }
#endif
