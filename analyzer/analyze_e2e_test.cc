// End to end: the built analyze program on the fixture logs, run as a user or the CGI program
// runs it; reports checked against answers worked out by hand from the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string k_testdata = ANALYZER_TESTDATA;

std::string fixture(const std::string& name) { return k_testdata + "/" + name; }

// A fresh directory for one test, under the build folder.
std::string scratch_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(ANALYZER_SCRATCH_DIR) /
                 (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

program_run analyze(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
  fs::create_directories(ANALYZER_SCRATCH_DIR);
  return run_program(ANALYZE_PROGRAM, args, environment, "", ANALYZER_SCRATCH_DIR);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of `key` in a JSON document: the text of the value that follows the first
// occurrence of "key": (an object, an array or a scalar).
std::string json_value(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "<missing " + key + ">";
  size_t i = at + k.size();
  const size_t start = i;
  int depth = 0;
  bool in_string = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) break;
      if (--depth == 0) {
        ++i;
        break;
      }
    } else if (c == ',' && depth == 0) break;
  }
  return json.substr(start, i - start);
}

TEST(AnalyzeProgram, CommonLogJsonCountsListsAndHours) {
  // common.log, worked out by hand: 4 requests from 3 hosts to 2 URLs (/b?q=2 counts as /b);
  // one 304, one 404; 100 + 200 + 0 + 50 bytes. Zone -0500: hours 23:00 (2 hits), 00:00 and
  // 01:00 (1 each).
  const program_run run = analyze({"--json", "-i", fixture("common.log"), "-c", "hnrfeuok",
                                   "-t", "h1", "-l", "c5h+0", "-p", "ctl"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(json_value(run.output, "requests"), "4");
  EXPECT_EQ(json_value(run.output, "unreadable_lines"), "0");
  const std::string counts = json_value(run.output, "counts");
  EXPECT_EQ(json_value(counts, "hits"), "4");
  EXPECT_EQ(json_value(counts, "status_304"), "1");
  EXPECT_EQ(json_value(counts, "status_302"), "0");
  EXPECT_EQ(json_value(counts, "status_404"), "1");
  EXPECT_EQ(json_value(counts, "status_500"), "0");
  EXPECT_EQ(json_value(counts, "distinct_urls"), "2");
  EXPECT_EQ(json_value(counts, "distinct_hosts"), "3");
  EXPECT_EQ(json_value(counts, "bytes"), "350");
  const std::string hours = json_value(json_value(run.output, "time"), "hours");
  EXPECT_EQ(json_value(hours, "width"), "1");
  EXPECT_EQ(json_value(hours, "buckets"), "3");
  EXPECT_EQ(json_value(hours, "peak"), "{\"start\":\"2024-03-01T23:00:00-05:00\",\"hits\":2}");
  const std::string lists = json_value(run.output, "lists");
  const std::string urls = json_value(lists, "urls");
  EXPECT_EQ(urls.substr(0, 1), "[");
  EXPECT_EQ(json_value(urls, "name"), "\"/a\"");
  EXPECT_EQ(json_value(urls, "hits"), "3");
  EXPECT_TRUE(contains(urls, "\"name\":\"/b\",\"hits\":1"));
  EXPECT_TRUE(contains(json_value(lists, "hosts"),
                       "\"name\":\"10.0.0.1\",\"hits\":2"));
}

TEST(AnalyzeProgram, HelpAndBadCommandLine) {
  program_run run = analyze({"--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output, "Usage: analyze"));
  run = analyze({"-i", fixture("common.log"), "-t", "s0"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_TRUE(contains(run.errors, "analyze: "));
  EXPECT_EQ(run.output, "");
}

}  // namespace

namespace {

TEST(AnalyzeProgram, AnExistingFileThatIsNoReportIsLeftAlone) {
  const std::string dir = scratch_dir();
  const std::string out = dir + "/index.html";
  write_file(out, "<html>the form page</html>\n");
  const program_run run =
      analyze({"-x", "-i", fixture("common.log"), "-o", out, "-c", "h", "-t", "z", "-l", "z",
               "-p", "c"});
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_TRUE(contains(run.errors, "analyze: " + out + ": ")) << run.errors;
  EXPECT_EQ(read_file(out), "<html>the form page</html>\n");
}

}  // namespace
