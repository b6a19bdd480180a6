#include "run/command_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/html_escape.h"

extern char** environ;

namespace {

// Exit status reported when the program could not be started at all, as a
// shell would.
constexpr int k_not_started_status = 127;

int report_not_started(const std::string& program, const char* reason) {
  const std::string line =
      html_escape("Could not start the analyzer " + program + ": " + reason) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return k_not_started_status;
}

}  // namespace

std::string native_program_path(std::string_view program) {
  // Backslash is the Windows path separator; a POSIX path needs a slash.
  std::string path(program);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

int run_command_line(std::string_view command_line) {
  const command_parts parts = part_command_line(command_line);
  if (parts.arguments.empty()) return report_not_started("", "the command is empty");

  const std::string program = native_program_path(parts.arguments[0]);
  std::vector<char*> argv;
  argv.reserve(parts.arguments.size() + 1);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < parts.arguments.size(); ++i) {
    argv.push_back(const_cast<char*>(parts.arguments[i].c_str()));
  }
  argv.push_back(nullptr);

  // A web server may start this program with SIGCHLD ignored, and an ignored
  // disposition survives exec. With it ignored, the analyzer is reaped as it
  // ends and waitpid() fails with ECHILD, so its status would be lost and a
  // good analysis reported as failed. The default disposition keeps the
  // status for waitpid(); the analyzer starts with it too.
  std::signal(SIGCHLD, SIG_DFL);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (parts.join_error_output) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // This process ignores SIGPIPE (see prepare_standard_streams); the analyzer
  // starts with the default, as any program started by a web server does.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is taken as it stands, so a
  // program of the same name elsewhere on the search path is never run.
  const int error =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return report_not_started(program, std::strerror(error));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return report_not_started(program, std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
