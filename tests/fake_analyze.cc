// Test double for the analyzer: prints how many arguments it got and then
// each argument on a line of its own, so a test sees exactly how the command
// was split. Steered by the environment:
//   FAKE_ANALYZE_STDERR  a text to write to standard error first
//   FAKE_ANALYZE_STATUS  the exit status (default 0)
//   FAKE_ANALYZE_ABORT   when set, ends by abort() instead
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* text = std::getenv("FAKE_ANALYZE_STDERR")) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
  std::printf("args: %d\n", argc - 1);
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  std::fflush(stdout);
  if (std::getenv("FAKE_ANALYZE_ABORT")) std::abort();
  const char* status = std::getenv("FAKE_ANALYZE_STATUS");
  return status ? std::atoi(status) : 0;
}
