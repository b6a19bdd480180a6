/*
 * Checks how names and patterns become a list of files, and how files are put in reading order.
 * The tests of expand_log_names work in a scratch folder, since patterns are matched against what
 * is on disk, and look at the files listed, the messages on what was skipped and the error. The
 * order test needs no files, as log_read_order works on keys alone.
 */
#include "analyzer/read/log_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/platform/directory.h"
#include "analyzer/testing/test_files.h"

namespace fs = std::filesystem;

namespace {

// The names of `files` below `dir` (which ends with '/').
std::vector<std::string> below(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<std::string> names;
  // A name outside dir is kept whole, so a stray result shows up in the comparison.
  for (const std::string& f : files)
    names.push_back(f.substr(0, dir.size()) == dir ? f.substr(dir.size()) : f);
  return names;
}

struct expand_case {
  const char* label;
  std::vector<std::string> inputs;  // relative to the scratch folder
  std::vector<std::string> files;   // relative to it, in order
  size_t skipped = 0;
};

TEST(ExpandLogNames, PatternsMatchTheRegularFilesOfTheirFolder) {
  const std::string dir = scratch_dir() + "/";
  for (const char* name : {"access.log", "access.log.1", "access.log.2.gz", "error.log",
                           ".access.log.swp", "other.txt"})
    write_file(dir + name, "x\n");
  // The name fits both access.log* and access.log.?, so each of these patterns meets a folder it
  // must skip.
  fs::create_directories(dir + "access.log.d");
  fs::create_directories(dir + "sub");
  write_file(dir + "sub/u_ex2401.log", "x\n");
  write_file(dir + "sub/u_ex2402.log", "x\n");
  write_file(dir + "sub/u_ex24.log", "x\n");
  // With several names, u_ex2402.log keeps the place its own name gave it and the pattern adds the
  // rest, u_ex24.log first because '.' sorts before '0'. The one skip counted there is the folder:
  // a file that a pattern finds again is dropped without a message.
  const expand_case cases[] = {
      {"a plain name is taken as it is", {"access.log"}, {"access.log"}},
      {"a missing plain name too", {"missing.log"}, {"missing.log"}},
      {"a pattern, in byte order, the folder skipped",
       {"access.log*"},
       {"access.log", "access.log.1", "access.log.2.gz"},
       1},
      {"? is one character", {"sub/u_ex24??.log"}, {"sub/u_ex2401.log", "sub/u_ex2402.log"}},
      {"several names, each file once",
       {"sub/u_ex2402.log", "sub/u_ex24*.log", "access.log", "access.log*"},
       {"sub/u_ex2402.log", "sub/u_ex24.log", "sub/u_ex2401.log", "access.log", "access.log.1",
        "access.log.2.gz"},
       1},
      {"a file and a folder", {"access.log.?"}, {"access.log.1"}, 1},
  };
  for (const expand_case& c : cases) {
    std::vector<std::string> inputs;
    for (const std::string& i : c.inputs) inputs.push_back(dir + i);
    log_names names;
    std::string error;
    ASSERT_TRUE(expand_log_names(inputs, {}, &names, &error)) << c.label << ": " << error;
    EXPECT_EQ(c.files, below(dir, names.files)) << c.label;
    EXPECT_EQ(c.skipped, names.skipped.size()) << c.label;
  }
}

TEST(ExpandLogNames, APatternThatMatchesNothingIsAMissingFile) {
  const std::string dir = scratch_dir() + "/";
  write_file(dir + "other.txt", "x\n");
  fs::create_directories(dir + "access.log.d");
  // In turn: no match in the folder, no such folder, a file where a folder should be, and a match
  // that is itself a folder.
  for (const char* pattern : {"nothing*.log", "nowhere/*.log", "other.txt/*", "access.log.d*"}) {
    log_names names;
    std::string error;
    // a.log does not exist either, but a plain name passes here, so the error is about the
    // pattern.
    EXPECT_FALSE(expand_log_names({dir + "a.log", dir + pattern}, {}, &names, &error)) << pattern;
    EXPECT_EQ(dir + pattern + ": cannot open: " + missing_file_reason(), error);
  }
}

TEST(ExpandLogNames, SaysWhatItPassesOver) {
  const std::string dir = scratch_dir() + "/";
  write_file(dir + "a.log", "x\n");
  fs::create_directories(dir + "a.log.old");
  log_names names;
  std::string error;
  // ./a.log spells the same file differently, so comparing the names as text would miss the
  // repeat.
  ASSERT_TRUE(expand_log_names({dir + "a.log*", dir + "./a.log"}, {}, &names, &error)) << error;
  EXPECT_EQ(std::vector<std::string>{dir + "a.log"}, names.files);
  ASSERT_EQ(2u, names.skipped.size());
  EXPECT_EQ(dir + "a.log.old: is a directory, not a log file; skipped", names.skipped[0]);
  EXPECT_EQ(dir + "./a.log: the same file as a log named before; read once", names.skipped[1]);
}

TEST(ExpandLogNames, AFolderThatMayNotBeListedIsRefused) {
  const std::string dir = scratch_dir() + "/";
  fs::create_directories(dir + "logs");
  write_file(dir + "logs/a.log", "x\n");
  write_file(dir + "secret.log", "x\n");
  // The folder arrives with its trailing slash, and the text left in why becomes the end of the
  // error.
  const folder_check only_logs = [&](const std::string& folder, std::string* why) {
    if (folder == dir + "logs/") return true;
    *why = "not a logs folder";
    return false;
  };
  log_names names;
  std::string error;
  ASSERT_TRUE(expand_log_names({dir + "logs/*.log", dir + "secret.log"}, only_logs, &names, &error))
      << error;  // a plain name is checked when it is opened
  EXPECT_EQ(2u, names.files.size());
  // One refused folder fails the whole call, although the first pattern is allowed.
  EXPECT_FALSE(expand_log_names({dir + "logs/*.log", dir + "*.log"}, only_logs, &names, &error));
  EXPECT_TRUE(names.refused);
  EXPECT_EQ(dir + "*.log: not a logs folder", error);
}

TEST(ExpandLogNames, RefusesMoreFilesThanTheLimit) {
  const std::string dir = scratch_dir() + "/";
  // Different names of files that do not exist cost no disk: the limit counts names.
  std::vector<std::string> inputs;
  // Makes one name more than the limit; the last is taken off below, so that exactly the limit is
  // tried first and must pass.
  for (size_t k = 0; k <= k_max_log_files; ++k) inputs.push_back(dir + std::to_string(k) + ".log");
  log_names names;
  std::string error;
  inputs.pop_back();
  ASSERT_TRUE(expand_log_names(inputs, {}, &names, &error)) << error;
  EXPECT_EQ(k_max_log_files, names.files.size());
  inputs.push_back(dir + "one-more.log");
  EXPECT_FALSE(expand_log_names(inputs, {}, &names, &error));
  // The number is written out here, so a change of k_max_log_files needs a change of this text.
  EXPECT_NE(std::string::npos, error.find("at most 10000")) << error;
}

TEST(LogReadOrder, ByFirstRequestThenName) {
  const std::vector<log_order_key> keys = {
      {.name = "access.log", .has_time = true, .first_utc = 300},
      {.name = "empty.log", .has_time = false},
      {.name = "access.log.2.gz", .has_time = true, .first_utc = 100},
      {.name = "b.log", .has_time = true, .first_utc = 200},
      {.name = "a.log", .has_time = true, .first_utc = 200},
      {.name = "all-unreadable.log", .has_time = false},
  };
  // The result holds positions in keys: first time 100, then a.log before b.log at 200, then 300,
  // and last the two without a time, by name.
  EXPECT_EQ((std::vector<size_t>{2, 4, 3, 0, 5, 1}), log_read_order(keys));
}

}  // namespace
