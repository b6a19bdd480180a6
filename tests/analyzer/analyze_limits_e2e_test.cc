// End to end: the site's limits on one analysis as the built analyze program applies them,
// set through the environment as a web server's configuration sets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"
#include "tests/support/run_program.h"

namespace {

program_run analyze_with(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
  std::filesystem::create_directories(ANALYZER_SCRATCH_DIR);
  return run_program(ANALYZE_PROGRAM, args, environment, "", ANALYZER_SCRATCH_DIR);
}

struct row_cap_case {
  const char* label;
  std::vector<std::string> format;  // the options that choose it
  std::vector<std::string> shown;   // rows listed, in order
  std::vector<std::string> hidden;  // rows past the cap
  std::string note;                 // how the report says so
};

// combined.log has 5 distinct URLs: /index.html (5 hits), /about.html (2), then three of one.
TEST(AnalyzeLimits, AListHoldsAtMostTheRowsTheSiteAllowsAndSaysHowManyMore) {
  const std::string note =
      "3 more rows are not shown: this site lists at most 2 rows "
      "(ANALYZE_MAX_LIST_ROWS).";
  const row_cap_case cases[] = {
      {"text", {}, {"/index.html", "/about.html"}, {"/cgi-bin/x", "/form", "/missing"}, note},
      {"html", {"-x"}, {"/index.html", "/about.html"}, {"/cgi-bin/x", "/form", "/missing"}, note},
      {"json",
       {"--json"},
       {"\"name\":\"/index.html\"", "\"name\":\"/about.html\""},
       {"/cgi-bin/x", "/form", "/missing"},
       "\"urls_more\":3"},
  };
  for (const row_cap_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.format;
    for (const char* a :
         {"-i", ANALYZER_TESTDATA "/combined.log", "-c", "u", "-l", "c+0", "-p", "cl"})
      args.push_back(a);
    const program_run capped = analyze_with(args, {"ANALYZE_MAX_LIST_ROWS=2"});
    EXPECT_EQ(0, capped.exit_status) << capped.errors;
    size_t at = 0;
    for (const std::string& row : c.shown) {
      at = capped.output.find(row, at);
      EXPECT_NE(std::string::npos, at) << row << " in\n" << capped.output;
    }
    for (const std::string& row : c.hidden)
      EXPECT_EQ(std::string::npos, capped.output.find(row)) << row << " in\n" << capped.output;
    EXPECT_NE(std::string::npos, capped.output.find(c.note)) << capped.output;
    // The count of distinct URLs is of the whole log, not of the rows shown.
    EXPECT_NE(std::string::npos,
              capped.output.find(c.label == std::string("json") ? "\"distinct_urls\":5" : "(of 5)"))
        << capped.output;

    // A cap the list fits in changes nothing but the note's absence.
    const program_run roomy = analyze_with(args, {"ANALYZE_MAX_LIST_ROWS=5"});
    for (const std::string& row : c.hidden)
      EXPECT_NE(std::string::npos, roomy.output.find(row)) << row << " in\n" << roomy.output;
    EXPECT_EQ(std::string::npos, roomy.output.find("not shown")) << roomy.output;
    if (c.label == std::string("json")) {
      EXPECT_NE(std::string::npos, roomy.output.find("\"urls_more\":0")) << roomy.output;
    }
  }
}

TEST(AnalyzeLimits, AReportLargerThanTheSiteAllowsIsNotWritten) {
  const std::string dir = scratch_dir();
  // Every URL listed: a report of about 2 MB (the limit is in whole megabytes).
  std::string log;
  for (int k = 0; k < 30000; ++k) {
    log += "192.0.2.1 - - [05/Jan/2024:10:00:00 +0000] \"GET /a-rather-long-page-name/" +
           std::to_string(k) + " HTTP/1.1\" 200 10\n";
  }
  write_file(dir + "/access.log", log);
  const std::vector<std::string> args = {
      "-i", dir + "/access.log", "-o", dir + "/report.txt", "-l", "c+0", "-p", "l"};
  const program_run written = analyze_with(args, {"ANALYZE_MAX_REPORT_MB=3"});
  EXPECT_EQ(0, written.exit_status) << written.errors;
  const std::string earlier = read_file(dir + "/report.txt");
  EXPECT_NE(std::string::npos, earlier.find("/a-rather-long-page-name/29999"));

  const program_run refused = analyze_with(args, {"ANALYZE_MAX_REPORT_MB=1"});
  EXPECT_EQ(9, refused.exit_status) << refused.errors;
  EXPECT_NE(std::string::npos,
            refused.errors.find("more than this site allows (1 MB, ANALYZE_MAX_REPORT_MB)"))
      << refused.errors;
  // The earlier report stays whole, and nothing is left beside it.
  EXPECT_EQ(earlier, read_file(dir + "/report.txt"));
  EXPECT_EQ((std::vector<std::string>{"access.log", "report.txt"}), files_in(dir));
}

}  // namespace
