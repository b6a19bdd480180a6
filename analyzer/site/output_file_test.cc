#include "analyzer/site/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/report/report.h"
#include "analyzer/testing/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_marker(k_report_marker);

size_t count_files(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() || e.is_directory();
  return n;
}

// The place of `path`, opened for the test; fails it when it cannot be.
output_place place_of(const std::string& path) {
  output_place place;
  std::string error;
  EXPECT_TRUE(open_output_place(path, &place, &error)) << path << ": " << error;
  return place;
}

// Each kind of report, as the writers make it, starts as is_report_start expects; with the
// platform's CR LF too, as a text-mode file holds it.
TEST(ReportStart, EveryWriterStartsAsARecognisedReport) {
  analyze_options options;
  const report_data report;
  const std::vector<std::string> reports = {
      write_text_report(options, report), write_html_report(options, report, true),
      write_html_report(options, report, false), write_json_report(options, report)};
  for (const std::string& text : reports) {
    EXPECT_TRUE(is_report_start(text, k_marker)) << text.substr(0, 80);
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(is_report_start(crlf, k_marker)) << text.substr(0, 80);
  }
}

TEST(ReportStart, TheMarkerElsewhereIsNotAReport) {
  const std::vector<std::string> not_reports = {
      "",
      // A server log whose first request names the marker.
      "127.0.0.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /" + k_marker +
          " HTTP/1.1\" 404 0\n127.0.0.1 - - [10/Oct/2023:13:55:37 +0000] \"GET / HTTP/1.1\" 200 "
          "5\n",
      "notes (" + k_marker + ")\n",
      "Access log report by analyze 1.0.0 (" + k_marker + ") and more\n",
      "Access log report by analyze <b> (" + k_marker + ")\n",
      "Access log report by analyze 1.0.0 (" + k_marker + ")",  // no line end: not its first line
      "<!DOCTYPE html>\n<p>about " + k_marker + "</p>\n",
      "<!DOCTYPE html>\nx<!-- " + k_marker + " -->\n",
      "<html><!-- " + k_marker + " -->\n",
      "{\"name\":\"" + k_marker + "\"}",
      " {\"generator\":\"" + k_marker + "\",\"version\":\"1\"}",
  };
  for (const std::string& text : not_reports) EXPECT_FALSE(is_report_start(text, k_marker)) << text;
}

struct replace_case {
  std::string
      content;  // "<dir>": a directory; "<none>": nothing there; "<link>": a link to a report
  bool allowed;
  std::string reason;
};

TEST(MayReplace, OnlyNothingOrAnEarlierReport) {
  const std::string dir = scratch_dir();
  write_file(dir + "/a-report", "Access log report by analyze 1.0.0 (" + k_marker + ")\n...");
  const std::string not_report = "exists and is not a report of analyze; left alone";
  const std::vector<replace_case> cases = {
      {"<none>", true, ""},
      {"Access log report by analyze 1.0.0 (" + k_marker + ")\n...", true, ""},
      {"<!DOCTYPE html>\n<!-- " + k_marker + " -->\n<html>", true, ""},
      {"{\"generator\":\"" + k_marker + "\",\"version\":\"1.0.0\"}", true, ""},
      {"<html>a form</html>", false, not_report},
      {"", false, not_report},
      {std::string(600, 'x') + k_marker, false, not_report},
      // Someone's notes that merely mention the marker further down.
      {"notes\nmore notes\n" + k_marker + "\n", false, not_report},
      {"GET /" + k_marker + " HTTP/1.1\n", false, not_report},
      {"<dir>", false, "is a directory"},
#ifndef _WIN32
      {"<link>", false, "is a symbolic link; left alone"},
#endif
  };
  int n = 0;
  for (const replace_case& c : cases) {
    const std::string path = dir + "/f" + std::to_string(n++);
    if (c.content == "<dir>")
      fs::create_directory(path);
    else if (c.content == "<link>")
      fs::create_symlink(dir + "/a-report", path);
    else if (c.content != "<none>")
      write_file(path, c.content);
    output_place place = place_of(path);
    std::string error;
    EXPECT_EQ(may_replace(place, k_marker, &error), c.allowed) << c.content;
    if (!c.allowed) {
      EXPECT_EQ(error, c.reason) << c.content;
    }
    close_output_place(&place);
  }
}

TEST(OutputFile, CommitReplacesAtOnceAndLeavesNothingBehind) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/report.txt";
  const std::string old_report = "Access log report by analyze 0.9 (" + k_marker + ")\nold\n";
  write_file(path, old_report);
  output_place place = place_of(path);
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(place, &out, &error)) << error;
  EXPECT_EQ(count_files(dir), 2u);  // the temporary file beside it
  EXPECT_TRUE(fs::exists(dir + "/" + out.temp_name));
  // Named to fit what it holds, should a killed run leave it.
  EXPECT_TRUE(out.temp_name.starts_with("report.") && out.temp_name.ends_with(".tmp.txt"))
      << out.temp_name;
  EXPECT_EQ(read_file(path), old_report);  // untouched until the commit
  ASSERT_TRUE(commit_output(&out, "new report\n", k_marker, &error)) << error;
#ifdef _WIN32
  EXPECT_EQ(read_file(path), "new report\r\n");  // a text file of the platform
#else
  EXPECT_EQ(read_file(path), "new report\n");
#endif
  EXPECT_EQ(count_files(dir), 1u);
  close_output_place(&place);
}

TEST(OutputFile, AbandonLeavesTheTargetAsItWas) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/report.txt";
  write_file(path, "old report");
  output_place place = place_of(path);
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(place, &out, &error)) << error;
  abandon_output(&out);
  EXPECT_EQ(read_file(path), "old report");
  EXPECT_EQ(count_files(dir), 1u);
  close_output_place(&place);
}

// A file put in place of the checked one while the report was written survives, and so does a
// folder or a file created under a name that was free at the check.
TEST(OutputFile, WhatTookTheNameAfterTheCheckIsLeftAlone) {
  const std::string dir = scratch_dir();
  struct change {
    const char* label;
    std::string before;  // "" for nothing there at the check
    bool folder_after;   // a folder takes the name, or else a file that is not a report
  };
  const std::vector<change> changes = {
      {"a new name taken by a file", "", false},
      {"a new name taken by a folder", "", true},
      {"a report replaced by a file", "Access log report by analyze 1.0.0 (" + k_marker + ")\n",
       false},
      {"a report replaced by a folder", "Access log report by analyze 1.0.0 (" + k_marker + ")\n",
       true},
  };
  int n = 0;
  for (const change& c : changes) {
    const std::string path = dir + "/r" + std::to_string(n++) + ".txt";
    if (!c.before.empty()) write_file(path, c.before);
    output_place place = place_of(path);
    std::string error;
    ASSERT_TRUE(may_replace(place, k_marker, &error)) << c.label << ": " << error;
    output_file out;
    ASSERT_TRUE(open_output(place, &out, &error)) << error;
    // Between the check and the commit, someone else's file takes the name.
    if (!c.before.empty()) fs::remove(path);
    if (c.folder_after)
      fs::create_directory(path);
    else
      write_file(path, "someone's data");
    EXPECT_FALSE(commit_output(&out, "report\n", k_marker, &error)) << c.label;
    if (c.folder_after) {
      EXPECT_TRUE(fs::is_directory(path)) << c.label;
    } else {
      EXPECT_EQ(read_file(path), "someone's data") << c.label;
    }
    close_output_place(&place);
  }
  EXPECT_EQ(count_files(dir), changes.size());  // no temporary file left behind
}

// The last step itself: what the exchange took out of the way is looked at, and put back
// under its name when it is not a report.
TEST(ReplaceChecked, AnotherFileInPlaceOfTheCheckedOneSurvives) {
  const std::string dir = scratch_dir();
  const std::string report = "Access log report by analyze 1.0.0 (" + k_marker + ")\n";
  write_file(dir + "/report.txt", report + "earlier");
  output_place place = place_of(dir + "/report.txt");
  const replace_test is_report = [](std::string_view start) {
    return is_report_start(start, k_marker);
  };

  // Someone renames another file over the report after it was checked.
  write_file(dir + "/theirs", "someone's data");
  fs::rename(dir + "/theirs", dir + "/report.txt");
  write_file(dir + "/new.tmp", report + "new");
  bool refused = false, again = false;
  std::string error;
  EXPECT_FALSE(replace_checked_in(place.folder, "new.tmp", "report.txt", 512, is_report, &refused,
                                  &again, &error));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(again);
  EXPECT_EQ(read_file(dir + "/report.txt"), "someone's data");
  EXPECT_EQ(read_file(dir + "/new.tmp"), report + "new");
  EXPECT_EQ(count_files(dir), 2u);

  // A folder in its place is put back too.
  fs::remove(dir + "/report.txt");
  fs::create_directory(dir + "/report.txt");
  EXPECT_FALSE(replace_checked_in(place.folder, "new.tmp", "report.txt", 512, is_report, &refused,
                                  &again, &error));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(fs::is_directory(dir + "/report.txt"));
  EXPECT_EQ(read_file(dir + "/new.tmp"), report + "new");

  // Nothing there any more: nothing changes.
  fs::remove(dir + "/report.txt");
  EXPECT_FALSE(replace_checked_in(place.folder, "new.tmp", "report.txt", 512, is_report, &refused,
                                  &again, &error));
  EXPECT_TRUE(again);
  EXPECT_EQ(read_file(dir + "/new.tmp"), report + "new");

  // An earlier report is replaced, and gone.
  write_file(dir + "/report.txt", report + "another run's");
  EXPECT_TRUE(replace_checked_in(place.folder, "new.tmp", "report.txt", 512, is_report, &refused,
                                 &again, &error))
      << error;
  EXPECT_EQ(read_file(dir + "/report.txt"), report + "new");
  EXPECT_EQ(count_files(dir), 1u);
  close_output_place(&place);
}

// The report goes into the folder that was opened and checked, even when the folder's path
// leads elsewhere by the time it is written (Windows does not let a held folder be renamed;
// elsewhere the report follows the folder).
TEST(OutputFile, TheReportLandsInTheFolderThatWasOpened) {
  const std::string dir = scratch_dir();
  fs::create_directory(dir + "/reports");
  output_place place = place_of(dir + "/reports/r.txt");
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(place, &out, &error)) << error;
  std::error_code moved;
  fs::rename(dir + "/reports", dir + "/moved", moved);
  if (!moved) fs::create_directory(dir + "/reports");
  ASSERT_TRUE(commit_output(&out, "report\n", k_marker, &error)) << error;
  if (moved) {
    EXPECT_TRUE(fs::exists(dir + "/reports/r.txt"));
  } else {
    EXPECT_TRUE(fs::exists(dir + "/moved/r.txt"));
    EXPECT_TRUE(fs::is_empty(dir + "/reports"));
  }
  close_output_place(&place);
}

// Many runs that name the same report at once (a busy site's form): each puts its report in
// place, none is refused for the others' changes, and nothing is left beside it.
TEST(OutputFile, ManyWritersOfOneReportAllSucceed) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/shared.txt";
  const std::string report = "Access log report by analyze 1.0.0 (" + k_marker + ")\n";
  constexpr int k_writers = 16, k_rounds = 20;
  std::vector<std::string> errors(k_writers);
  std::vector<std::thread> writers;
  for (int w = 0; w < k_writers; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < k_rounds && errors[w].empty(); ++round) {
        output_place place;
        output_file out;
        std::string error;
        if (!open_output_place(path, &place, &error) || !open_output(place, &out, &error) ||
            !commit_output(&out, report + "writer " + std::to_string(w) + "\n", k_marker, &error))
          errors[w] = error.empty() ? "failed" : error;
        close_output_place(&place);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < k_writers; ++w) EXPECT_EQ("", errors[w]) << "writer " << w;
  EXPECT_TRUE(read_file(path).starts_with("Access log report")) << read_file(path);
  const std::vector<std::string> left = files_in(dir);
  EXPECT_EQ(std::vector<std::string>{"shared.txt"}, left) << left.size() << " files";
}

TEST(OutputFile, ReplacingADirectoryFailsCleanly) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/taken";
  fs::create_directory(path);
  write_file(path + "/inside", "x");
  output_place place = place_of(path);
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(place, &out, &error)) << error;
  EXPECT_FALSE(commit_output(&out, "report", k_marker, &error));
  EXPECT_EQ(error, "is a directory");
  EXPECT_EQ(count_files(dir), 1u);
  EXPECT_EQ(read_file(path + "/inside"), "x");
  close_output_place(&place);
}

TEST(OutputFile, ANameAsLongAsAFileSystemAllows) {
#ifdef _WIN32
  GTEST_SKIP() << "the whole path would pass the 260 characters of a Windows path";
#endif
  // 255 bytes is the longest name of one file; the temporary file beside it must fit too.
  const std::string dir = scratch_dir();
  const std::string path = dir + "/" + std::string(250, 'r') + ".html";
  output_place place = place_of(path);
  output_file out;
  std::string error;
  ASSERT_TRUE(open_output(place, &out, &error)) << error;
  EXPECT_LE(out.temp_name.size(), 255u);
  EXPECT_TRUE(out.temp_name.ends_with(".tmp.html")) << out.temp_name;
  ASSERT_TRUE(commit_output(&out, "report\n", k_marker, &error)) << error;
  EXPECT_EQ(read_file(path), "report\n");
  EXPECT_EQ(count_files(dir), 1u);
  close_output_place(&place);
}

TEST(OutputPlace, FolderAndName) {
  const std::string dir = scratch_dir();
  output_place place;
  std::string error;
  for (const std::string& bad : {dir + "/", dir + "/.", dir + "/..", std::string("")}) {
    EXPECT_FALSE(open_output_place(bad, &place, &error)) << bad;
    EXPECT_EQ(error, "names a folder, not a file") << bad;
  }
  EXPECT_FALSE(open_output_place(dir + "/missing/r.html", &place, &error));
  EXPECT_NE(error.find("cannot open the folder"), std::string::npos) << error;
  ASSERT_TRUE(open_output_place(dir + "/r.html", &place, &error)) << error;
  EXPECT_EQ(place.name, "r.html");
  close_output_place(&place);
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
