#include "analyzer/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_marker = "loga-analyze-report";

size_t count_files(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() || e.is_directory();
  return n;
}

struct replace_case {
  std::string content;  // "<dir>": a directory; "<none>": nothing there
  bool allowed;
  std::string reason;
};

TEST(MayReplace, OnlyNothingOrAnEarlierReport) {
  const std::string dir = scratch_dir();
  const std::vector<replace_case> cases = {
      {"<none>", true, ""},
      {"Access log report by analyze 1.0.0 (" + k_marker + ")\n...", true, ""},
      {"<!DOCTYPE html>\n<!-- " + k_marker + " -->\n<html>", true, ""},
      {"{\"generator\":\"" + k_marker + "\"}", true, ""},
      {"<html>a form</html>", false, "exists and is not a report of analyze; left alone"},
      {"", false, "exists and is not a report of analyze; left alone"},
      {std::string(600, 'x') + k_marker, false, "exists and is not a report of analyze; left alone"},
      // Someone's notes that merely mention the marker further down.
      {"notes\nmore notes\n" + k_marker + "\n", false, "exists and is not a report of analyze; left alone"},
      {"<dir>", false, "is a directory"},
  };
  int n = 0;
  for (const replace_case& c : cases) {
    const std::string path = dir + "/f" + std::to_string(n++);
    if (c.content == "<dir>") fs::create_directory(path);
    else if (c.content != "<none>") write_file(path, c.content);
    std::string error;
    EXPECT_EQ(may_replace(path, k_marker, &error), c.allowed) << c.content;
    if (!c.allowed) {
      EXPECT_EQ(error, c.reason) << c.content;
    }
  }
}

TEST(OutputFile, CommitReplacesAtOnceAndLeavesNothingBehind) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/report.txt";
  write_file(path, "old report");
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(path, &out, &error)) << error;
  EXPECT_EQ(count_files(dir), 2u);  // the temporary file beside it
  EXPECT_EQ(fs::path(out.temp_path).parent_path(), fs::path(path).parent_path());
  EXPECT_EQ(read_file(path), "old report");  // untouched until the commit
  ASSERT_TRUE(commit_output(&out, "new report\n", &error)) << error;
#ifdef _WIN32
  EXPECT_EQ(read_file(path), "new report\r\n");  // a text file of the platform
#else
  EXPECT_EQ(read_file(path), "new report\n");
#endif
  EXPECT_EQ(count_files(dir), 1u);
}

TEST(OutputFile, AbandonLeavesTheTargetAsItWas) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/report.txt";
  write_file(path, "old report");
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(path, &out, &error)) << error;
  abandon_output(&out);
  EXPECT_EQ(read_file(path), "old report");
  EXPECT_EQ(count_files(dir), 1u);
}

TEST(OutputFile, ReplacingADirectoryFailsCleanly) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/taken";
  fs::create_directory(path);
  write_file(path + "/inside", "x");
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(path, &out, &error)) << error;
  EXPECT_FALSE(commit_output(&out, "report", &error));
  EXPECT_NE(error.find("cannot replace it"), std::string::npos) << error;
  EXPECT_EQ(count_files(dir), 1u);
  EXPECT_EQ(read_file(path + "/inside"), "x");
}

TEST(OutputFile, ANameAsLongAsAFileSystemAllows) {
#ifdef _WIN32
  GTEST_SKIP() << "the whole path would pass the 260 characters of a Windows path";
#endif
  // 255 bytes is the longest name of one file; the temporary file beside it must fit too.
  const std::string dir = scratch_dir();
  const std::string path = dir + "/" + std::string(250, 'r') + ".html";
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(path, &out, &error)) << error;
  EXPECT_EQ(fs::path(out.temp_path).parent_path(), fs::path(path).parent_path());
  ASSERT_TRUE(commit_output(&out, "report\n", &error)) << error;
  EXPECT_EQ(read_file(path), "report\n");
  EXPECT_EQ(count_files(dir), 1u);
}

TEST(OutputFile, SameFile) {
  const std::string dir = scratch_dir();
  write_file(dir + "/a", "a");
  write_file(dir + "/b", "a");
  EXPECT_TRUE(is_same_file(dir + "/a", dir + "/./a"));
  EXPECT_FALSE(is_same_file(dir + "/a", dir + "/b"));
  EXPECT_FALSE(is_same_file(dir + "/missing", dir + "/missing"));
}

}  // namespace
