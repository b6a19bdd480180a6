// The site's limits on one analysis, seen from outside the analyze program: its peak memory
// under a memory budget, measured by the kernel. POSIX only (wait4 gives the peak).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/platform/process_usage.h"
#include "analyzer/site/run_slots.h"
#include "analyzer/site/site_limits.h"
#include "analyzer/testing/test_files.h"

namespace {

struct measured_run {
  int status = -1;       // exit status, or 128 + signal
  long peak_rss_kb = 0;  // the kernel's high-water mark of the process's resident memory
  std::string errors;
};

measured_run run_measured(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, const std::string& dir) {
  const std::string errors_path = dir + "/stderr.txt";
  std::vector<char*> argv = {const_cast<char*>(ANALYZE_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  measured_run run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(126);
    execve(ANALYZE_PROGRAM, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    ADD_FAILURE() << "cannot run " << ANALYZE_PROGRAM;
    return run;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_rss_kb = usage.ru_maxrss;
  run.errors = read_file(errors_path);
  return run;
}

// A common log of `lines` requests, each for a long URL of its own, from a few hosts.
void write_distinct_urls_log(const std::string& path, int lines) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  for (int k = 0; k < lines; ++k) {
    std::fprintf(f,
                 "10.0.0.%d - - [05/Jan/2024:10:%02d:%02d +0000] \"GET /catalogue/a-rather-long-"
                 "campaign-name-that-makes-every-url-long/item/%d/%08d HTTP/1.1\" 200 %d\n",
                 k % 200, k / 60 % 60, k % 60, k, k * 13, 100 + k % 900);
  }
  std::fclose(f);
}

// AddressSanitizer and ThreadSanitizer, as gcc and as clang tell them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool k_sanitized = true;
#else
constexpr bool k_sanitized = false;
#endif
#else
constexpr bool k_sanitized = false;
#endif

TEST(AnalyzeLimits, ALogPastTheMemoryBudgetIsRefusedWithinTheBudget) {
  const std::string dir = scratch_dir();
  write_distinct_urls_log(dir + "/access.log", 800000);
  // What a web server hands the analyzer, as the site's configuration sets it.
  const std::vector<std::string> site = {"GATEWAY_INTERFACE=CGI/1.1",  "ANALYZE_LOGS_DIR=" + dir,
                                         "ANALYZE_REPORTS_DIR=" + dir, "ANALYZE_ALLOW_ROOT=1",
                                         "ANALYZE_MAX_RUNS=0",         "ANALYZE_THREADS=2"};
  const std::vector<std::string> args = {"-i", "access.log", "-o",  "report.txt", "-c",
                                         "hu", "-l",         "c+0", "-p",         "cl"};
  std::vector<std::string> budget = site;
  budget.push_back("ANALYZE_MAX_MEMORY_MB=16");
  const measured_run refused = run_measured(args, budget, dir);
  EXPECT_EQ(9, refused.status) << refused.errors;
  EXPECT_NE(std::string::npos,
            refused.errors.find("access.log: the log holds too many distinct URLs "
                                "for the memory this site allows one analysis "
                                "(16 MB, ANALYZE_MAX_MEMORY_MB)"))
      << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(dir + "/report.txt"));

  std::vector<std::string> unbounded = site;
  unbounded.push_back("ANALYZE_MAX_MEMORY_MB=0");
  unbounded.push_back("ANALYZE_MAX_LIST_ROWS=10");
  const measured_run whole = run_measured(args, unbounded, dir);
  EXPECT_EQ(0, whole.status) << whole.errors;
  // The margin: the program itself, two threads' read buffers and what a block adds to the
  // tables after the last check. The log needs far more than budget and margin together, as
  // the run without a budget shows.
  constexpr long k_margin_kb = 32 * 1024;
  if (!k_sanitized) {  // a sanitizer's shadow memory is no measure of the program's own
    EXPECT_LE(refused.peak_rss_kb, 16 * 1024 + k_margin_kb);
    EXPECT_GT(whole.peak_rss_kb, 2 * (16 * 1024 + k_margin_kb));
  }
  std::filesystem::remove(dir + "/access.log");
}

// A child process that waits up to `wait` for the single slot of `dir`; once it holds it, it
// writes `mark` into `report`, keeps it for `hold` and ends with status 0; status 1 when it got
// none. A lock belongs to the open file, which a child shares with its parent: the child lets
// go of the parent's `held` slot first, or that slot would stay taken while the child lives.
pid_t take_slot_in_child(const std::string& dir, std::chrono::milliseconds wait,
                         std::chrono::milliseconds hold, char mark, int report, run_slot held) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  release_run_slot(&held);
  run_slot slot;
  std::string error;
  if (take_run_slot(dir, 1, wait, &slot, &error) != slot_outcome::taken) _exit(1);
  if (write(report, &mark, 1) != 1) _exit(2);
  std::this_thread::sleep_for(hold);
  _exit(0);
}

// A run that has waited is served before one that came after it, however they look for a
// free slot: the second waits behind the first and here gets none before its wait is over.
TEST(AnalyzeLimits, RunsWaitingForASlotAreServedInTheOrderTheyCame) {
  using std::chrono::milliseconds;
  const std::string dir = scratch_dir() + "/slots";
  run_slot held;
  std::string error;
  ASSERT_EQ(slot_outcome::taken, take_run_slot(dir, 1, milliseconds(0), &held, &error)) << error;
  int report[2];
  ASSERT_EQ(0, pipe(report));
  const pid_t first =
      take_slot_in_child(dir, milliseconds(10000), milliseconds(1500), 'A', report[1], held);
  std::this_thread::sleep_for(milliseconds(200));
  const pid_t second =
      take_slot_in_child(dir, milliseconds(800), milliseconds(0), 'B', report[1], held);
  close(report[1]);  // a read then ends when neither child writes
  std::this_thread::sleep_for(milliseconds(200));
  release_run_slot(&held);
  char got = 0;
  EXPECT_EQ(1, read(report[0], &got, 1));
  EXPECT_EQ('A', got);
  int status = 0;
  ASSERT_EQ(second, waitpid(second, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the later run took the slot";
  ASSERT_EQ(first, waitpid(first, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(report[0]);
}

#if defined(__linux__)
// A process confined to some cores (taskset, a container's cpuset) counts those, so that the
// default number of threads fits what it may use.
TEST(AnalyzeLimits, TheCoresCountedAreThoseTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), usable_cores());
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1u, usable_cores());
  ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}
#endif

}  // namespace
