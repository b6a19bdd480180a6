// Faults around a run of the analyze program that need POSIX process control: a reader of
// standard output that went away, a disk that fills up (a file-size limit), and few file
// descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"

namespace fs = std::filesystem;

namespace {

struct fault_run {
  bool exited = false;  // ended by exit, not by a signal
  int status = -1;      // exit status, or the signal
  std::string errors;
};

// Runs analyze with `args`. Its standard output is a pipe whose reader has gone when
// `closed_stdout`; its standard error goes to a file. `file_size_limit` > 0 sets
// RLIMIT_FSIZE in the child, with every signal at its default disposition, so that the
// analyzer itself has to keep SIGPIPE and SIGXFSZ from ending it. `open_files_soft_limit` > 0
// sets the soft limit of RLIMIT_NOFILE, the hard one left as it is.
fault_run run_with_faults(const std::vector<std::string>& args, bool closed_stdout,
                          rlim_t file_size_limit, const std::string& dir,
                          rlim_t open_files_soft_limit = 0) {
  const std::string errors_path = dir + "/stderr.txt";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe";
  if (closed_stdout) close(pipe_fds[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ANALYZE_PROGRAM));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(pipe_fds[1], 1);
    dup2(err, 2);
    if (file_size_limit > 0) {
      struct rlimit limit = {file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (open_files_soft_limit > 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = open_files_soft_limit;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    char* envp[] = {nullptr};
    execve(ANALYZE_PROGRAM, argv.data(), envp);
    _exit(127);
  }
  close(pipe_fds[1]);
  // When the reader is still there, drain it so the child never waits on a full pipe.
  if (!closed_stdout) {
    char buf[4096];
    while (read(pipe_fds[0], buf, sizeof buf) > 0) {
    }
    close(pipe_fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  fault_run run;
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  run.errors = read_file(errors_path);
  fs::remove(errors_path);
  return run;
}

TEST(AnalyzeFaults, ReaderGoneWithAnOutputFileTheReportIsStillWritten) {
  const std::string dir = scratch_dir();
  const std::string out = dir + "/report.html";
  const fault_run run = run_with_faults(
      {"-x", "-i", fixture("combined.log"), "-o", out, "-c", "hf", "-l", "c5", "-p", "cl"}, true, 0,
      dir);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::string report = read_file(out);
  EXPECT_EQ(report.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_NE(report.find("</html>\n"), std::string::npos);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"report.html"});
}

TEST(AnalyzeFaults, ReaderGoneWithoutAnOutputFileStopsCleanly) {
  const std::string dir = scratch_dir();
  for (const std::string format : {"-x", "--json", "plain text"}) {
    std::vector<std::string> args = {"-i", fixture("combined.log"), "-c", "hf", "-t", "m5", "-l",
                                     "c5"};
    if (format != "plain text") args.push_back(format);
    const fault_run run = run_with_faults(args, true, 0, dir);
    EXPECT_TRUE(run.exited) << format << ": ended by signal " << run.status;
    EXPECT_EQ(run.status, 4) << format;
    EXPECT_NE(run.errors.find("analyze: standard output: cannot write: Broken pipe"),
              std::string::npos)
        << run.errors;
  }
}

// Every log of a set stays open from its check to its read: a set of more logs than the soft
// limit of open files allows is still read, the analyzer taking up to the hard limit.
TEST(AnalyzeFaults, ASetOfMoreLogsThanTheSoftLimitOfOpenFilesIsRead) {
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  constexpr int k_logs = 80;
  if (limit.rlim_max < 4 * k_logs) GTEST_SKIP() << "the hard limit of open files is too low";
  const std::string dir = scratch_dir();
  const std::string line =
      "192.0.2.1 - - [10/Oct/2024:13:55:36 +0000] \"GET /a HTTP/1.1\" 200 10\n";
  fs::create_directory(dir + "/logs");
  for (int i = 0; i < k_logs; ++i) write_file(dir + "/logs/access.log." + std::to_string(i), line);
  const std::string out = dir + "/report.txt";
  const fault_run run = run_with_faults(
      {"-i", dir + "/logs/access.log.*", "-o", out, "-c", "h", "-p", "c"}, false, 0, dir, 32);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
  ASSERT_EQ(0, run.status) << run.errors;
  const std::string report = read_file(out);
  EXPECT_NE(std::string::npos, report.find("Files read: " + std::to_string(k_logs) + "\n"))
      << report;
  EXPECT_NE(std::string::npos, report.find("Requests:   " + std::to_string(k_logs) + "\n"))
      << report;
}

TEST(AnalyzeFaults, DiskFullLeavesTheEarlierReport) {
  const std::string dir = scratch_dir();
  const std::string out = dir + "/report.html";
  // A small earlier report, then one that does not fit under the limit (its style sheet
  // alone is larger).
  const fault_run first = run_with_faults(
      {"-i", fixture("common.log"), "-o", out, "-c", "h", "-p", "c"}, false, 0, dir);
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string earlier = read_file(out);
  ASSERT_LT(earlier.size(), 1500u);
  const fault_run run = run_with_faults({"-x", "-i", fixture("combined.log"), "-o", out, "-c",
                                         "hnrfeuokc", "-t", "s1", "-l", "c+0h+0"},
                                        false, 1500, dir);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.errors.find("analyze: " + out + ": cannot write: File too large"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(read_file(out), earlier);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"report.html"});
}

TEST(AnalyzeFaults, LogsThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  const std::string dir = scratch_dir();
  // A pipe without a writer: opening it for reading would wait for one, reading it might
  // never end. A link to a device that never ends.
  ASSERT_EQ(mkfifo((dir + "/pipe.log").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir + "/zero.log");
  struct refused {
    std::string name, reason;
  };
  for (const refused& c : {refused{"pipe.log", "is a pipe, not a regular file"},
                           refused{"zero.log", "is a device, not a regular file"}}) {
    const fault_run run = run_with_faults({"-i", dir + "/" + c.name, "-c", "h"}, false, 0, dir);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 3) << c.name;
    EXPECT_EQ(run.errors, "analyze: " + dir + "/" + c.name + ": " + c.reason + "\n");
  }
}

TEST(AnalyzeFaults, DirectoryWithoutWritePermission) {
  const std::string dir = scratch_dir();
  const std::string locked = dir + "/locked";
  fs::create_directory(locked);
  // Permissions do not bind the superuser; an immutable directory (ext4 and others) does.
  const bool as_root = geteuid() == 0;
  if (as_root) {
    if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no way to make a directory unwritable for the superuser here";
  } else {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const fault_run run = run_with_faults(
      {"-x", "-i", fixture("common.log"), "-o", locked + "/r.html", "-c", "h"}, false, 0, dir);
  if (as_root) {
    EXPECT_EQ(std::system(("chattr -i '" + locked + "'").c_str()), 0);
  } else {
    fs::permissions(locked, fs::perms::owner_all);
  }
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.errors.find(as_root ? "cannot create a file beside it: Operation not permitted"
                                    : "cannot create a file beside it: Permission denied"),
            std::string::npos)
      << run.errors;
  EXPECT_TRUE(files_in(locked).empty());
}

}  // namespace
