// End to end: the built analyze program under a web server's environment, against a site laid
// out in a scratch folder (www/, logs/, reports/), with the requests an attacker who can post
// the form would make. Each refusal has its exit status and message, and leaves every file of
// the site as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file and folder below `dir` with its size, as a listing to compare before and after.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string line = fs::relative(e.path(), dir).generic_string();
    if (e.is_symlink())
      line += " -> link";
    else if (e.is_regular_file())
      line += " " + std::to_string(e.file_size());
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class SitePolicyE2e : public testing::Test {
 protected:
  void SetUp() override {
    site_ = fs::path(scratch_dir());
    for (const char* sub : {"www", "logs", "reports", "reports/sub", "cgi-bin"})
      fs::create_directories(site_ / sub);
    fs::copy_file(fixture("combined.log"), site_ / "logs" / "access.log");
    write_file((site_ / "www" / "index.html").string(), "<html>the form</html>\n");
    write_file((site_ / "secret").string(), "not a log\n");
  }

  // The site's environment: logs in logs/, reports in reports/, root allowed (the tests may
  // run as root), and `more` after it.
  std::vector<std::string> environment(const std::vector<std::string>& more = {},
                                       bool with_folders = true) const {
    std::vector<std::string> env = {"GATEWAY_INTERFACE=CGI/1.1", "ANALYZE_ALLOW_ROOT=1"};
    if (with_folders) {
      env.push_back("ANALYZE_LOGS_DIR=" + (site_ / "logs").string());
      env.push_back("ANALYZE_REPORTS_DIR=" + (site_ / "reports").string());
    }
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // Runs the analyzer from cgi-bin/, as the CGI program does.
  program_run analyze(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return run_program(ANALYZE_PROGRAM, args, env, "", (site_ / "cgi-bin").string());
  }

  fs::path site_;
};

TEST_F(SitePolicyE2e, TheFormsReportGoesIntoTheReportsFolder) {
  for (const std::string name : {"report.html", "../reports/report.html", "sub/r.htm"}) {
    const program_run run =
        analyze({"-x", "-i", "access.log", "-o", name, "-c", "h"}, environment());
    EXPECT_EQ(0, run.exit_status) << name << ": " << run.output << run.errors;
    EXPECT_TRUE(contains(run.output, "report written to " + name)) << run.output;
  }
  EXPECT_TRUE(fs::exists(site_ / "reports" / "report.html"));
  EXPECT_TRUE(fs::exists(site_ / "reports" / "sub" / "r.htm"));
  const program_run text =
      analyze({"-i", "../logs/access.log", "-o", "r.TXT", "-c", "h"}, environment());
  EXPECT_EQ(0, text.exit_status) << text.errors;
  const program_run json = analyze({"--json", "-i", (site_ / "logs" / "access.log").string(), "-o",
                                    (site_ / "reports" / "r.json").string(), "-c", "h"},
                                   environment());
  EXPECT_EQ(0, json.exit_status) << json.errors;
  EXPECT_TRUE(fs::exists(site_ / "reports" / "r.json"));
}

struct refusal {
  const char* label;
  std::vector<std::string> args;  // after -i LOG
  std::string message;
  int status = 5;
};

TEST_F(SitePolicyE2e, HostileOutputNamesAreRefusedAndNothingIsWritten) {
  std::error_code ec;
  fs::create_directory_symlink(site_ / "www", site_ / "reports" / "to-www", ec);
  fs::create_symlink(site_ / "www" / "index.html", site_ / "reports" / "index.html", ec);
  const bool links = !ec;
  const std::string www = (site_ / "www").string();
  std::vector<refusal> cases = {
      {"a PHP page", {"-o", "shell.php"}, "a text report's name must end in .txt"},
      {"PHP into the web root",
       {"-o", www + "/shell.php"},
       "a text report's name must end in .txt"},
      {"an HTML name for text", {"-o", "x.html"}, "a text report's name must end in .txt"},
      {"a text name for HTML",
       {"-x", "-o", "x.txt"},
       "an HTML report's name must end in .html or .htm"},
      {"JSON as HTML", {"--json", "-o", "x.html"}, "a JSON report's name must end in .json"},
      {"a server configuration", {"-o", ".htaccess"}, "a report's name may not begin with a dot"},
      {"a batch file", {"-o", "run.bat"}, "a text report's name must end in .txt"},
      {"a folder configuration",
       {"-x", "-o", "web.config"},
       "an HTML report's name must end in .html or .htm"},
      {"a stream", {"-o", "r.txt:x.txt"}, "a report's name may not hold a colon"},
      {"a control byte",
       {"-o", "r\x1b[2J.txt"},
       "a report's name may not hold a control character"},
      {"the form page", {"-x", "-o", www + "/index.html"}, "only inside the reports folder"},
      {"up and out", {"-x", "-o", "../www/index.html"}, "only inside the reports folder"},
      {"far out", {"-x", "-o", "../../../../../../etc/x.html"}, "only inside the reports folder"},
      {"elsewhere", {"-x", "-o", "/tmp/x.html"}, "only inside the reports folder"},
      {"a network path", {"-x", "-o", "//host/share/x.html"}, "network and device paths"},
      {"a Windows network path",
       {"-x", "-o", "\\\\host\\share\\x.html"},
       "network and device paths"},
      {"an object manager path",
       {"-x", "-o", "\\??\\UNC\\host\\share\\x.html"},
       "network and device paths"},
      {"a missing folder", {"-x", "-o", "none/x.html"}, "cannot open the folder none", 4},
#ifdef _WIN32
      // Names Windows reads otherwise: a device in every folder, a name it trims.
      {"a device name", {"-x", "-o", "NUL.html"}, "a Windows device name"},
      {"a device folder", {"-x", "-o", "com1\\x.html"}, "a Windows device name"},
      {"a trailing dot", {"-x", "-o", "x.html."}, "may not end in a dot or a space"},
      {"a trailing space", {"-x", "-o", "x.html "}, "may not end in a dot or a space"},
      {"a device path", {"-x", "-o", "\\\\.\\NUL\\x.html"}, "network and device paths"},
      {"another drive", {"-x", "-o", "Q:\\reports\\x.html"}, "only inside the reports folder"},
#endif
  };
  if (links) {
    cases.push_back(
        {"through a link", {"-x", "-o", "to-www/x.html"}, "to-www is a symbolic link", 4});
    cases.push_back(
        {"a link itself", {"-x", "-o", "index.html"}, "is a symbolic link; left alone", 4});
  }
  const std::vector<std::string> before = listing(site_);
  for (const refusal& c : cases) {
    std::vector<std::string> args = {"-i", "access.log", "-c", "h"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_run run = analyze(args, environment());
    EXPECT_EQ(c.status, run.exit_status) << c.label << ": " << run.errors;
    EXPECT_TRUE(contains(run.errors, "<p class=\"analyze-error\">analyze: "))
        << c.label << ": " << run.errors;
    std::string message;
    for (const char ch : c.message)
      message += ch == '\'' ? std::string("&#39;") : std::string(1, ch);
    EXPECT_TRUE(contains(run.errors, message)) << c.label << ": " << run.errors;
    EXPECT_EQ("", run.output) << c.label;
    EXPECT_EQ(before, listing(site_)) << c.label;
  }
  EXPECT_FALSE(fs::exists("/tmp/x.html"));
}

TEST_F(SitePolicyE2e, HostileLogNamesAreRefused) {
  std::error_code ec;
  fs::create_symlink(site_ / "secret", site_ / "logs" / "link.log", ec);
  std::vector<refusal> cases = {
      {"up and out", {"-i", "../secret"}, "logs are read only from the logs folders"},
      {"an absolute path",
       {"-i", (site_ / "secret").string()},
       "logs are read only from the logs folders"},
      {"a system file", {"-i", "/etc/passwd"}, "logs are read only from the logs folders"},
      {"a missing file outside",
       {"-i", "/nonexistent/x.log"},
       "logs are read only from the logs folders"},
      {"a network path", {"-i", "//host/share/x.log"}, "network and device paths"},
      {"a device path", {"-i", "\\\\.\\pipe\\x"}, "network and device paths"},
      // Windows takes what follows \??\ as a path of its object manager: a share or a pipe.
      {"an object manager path",
       {"-i", "\\??\\UNC\\host\\share\\x.log"},
       "network and device paths"},
      {"a missing log inside", {"-i", "none.log"}, "none.log: cannot open: ", 3},
      // A pattern's folder is listed only inside the logs folders; each file it matches is
      // checked as a plain name is.
      {"a pattern up and out", {"-i", "../*"}, "logs are read only from the logs folders"},
      {"a pattern of system files",
       {"-i", "/etc/pass*"},
       "logs are read only from the logs folders"},
      {"a pattern in a missing folder outside",
       {"-i", "/nonexistent/*.log"},
       "logs are read only from the logs folders"},
      {"a pattern that matches nothing inside", {"-i", "none*.log"}, "none*.log: cannot open: ", 3},
#ifdef _WIN32
      // Opening a device has effects of its own (a serial port, a console).
      {"a device name", {"-i", "COM1"}, "a Windows device name"},
      {"a device in a folder", {"-i", "old\\aux.log"}, "a Windows device name"},
#endif
  };
  if (!ec)
    cases.push_back({"a link out of the folder",
                     {"-i", "link.log"},
                     "logs are read only from the logs folders"});
  if (!ec)
    cases.push_back({"a pattern that matches a link out",
                     {"-i", "lin?.log"},
                     "logs are read only from the logs folders"});
  const std::vector<std::string> before = listing(site_);
  for (const refusal& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-x", "-o", "r.html", "-c", "h"});
    const program_run run = analyze(args, environment());
    EXPECT_EQ(c.status, run.exit_status) << c.label << ": " << run.errors;
    EXPECT_TRUE(contains(run.errors, c.message)) << c.label << ": " << run.errors;
    EXPECT_FALSE(contains(run.errors + run.output, "not a log")) << c.label;
    EXPECT_EQ(before, listing(site_)) << c.label;
  }
}

TEST_F(SitePolicyE2e, APatternReadsTheLogsItMatchesInsideTheFolders) {
  fs::copy_file(fixture("common.log"), site_ / "logs" / "access.log.1");
  for (const std::string& pattern : std::vector<std::string>{
           "access.log*", "../logs/access.log*", (site_ / "logs" / "access.log*").string()}) {
    const program_run run = analyze({"--json", "-i", pattern, "-c", "h"}, environment());
    EXPECT_EQ(0, run.exit_status) << pattern << ": " << run.errors;
    // In the page, escaped; common.log (now access.log.1) is the later of the two.
    EXPECT_TRUE(contains(run.output, "&quot;requests&quot;:14,")) << pattern << ": " << run.output;
    EXPECT_TRUE(contains(run.output, "access.log&quot;,&quot;")) << run.output;
    EXPECT_TRUE(contains(run.output, "access.log.1&quot;]")) << run.output;
  }
}

TEST_F(SitePolicyE2e, WithoutTheFoldersNothingIsReadOrWritten) {
  program_run run = analyze({"-i", "access.log", "-c", "h"}, environment({}, false));
  EXPECT_EQ(5, run.exit_status);
  EXPECT_TRUE(contains(run.errors, "the site&#39;s configuration sets no ANALYZE_LOGS_DIR"))
      << run.errors;
  run = analyze({"-i", "access.log", "-o", "r.txt", "-c", "h"},
                environment({"ANALYZE_LOGS_DIR=" + (site_ / "logs").string()}, false));
  EXPECT_EQ(5, run.exit_status);
  EXPECT_TRUE(contains(run.errors, "the site&#39;s configuration sets no ANALYZE_REPORTS_DIR"))
      << run.errors;
  EXPECT_TRUE(fs::is_empty(site_ / "reports" / "sub"));
}

struct header_case {
  const char* label;
  std::vector<std::string> headers;
  int status;
};

TEST_F(SitePolicyE2e, CrossSiteRequestsAreRefused) {
  const std::vector<header_case> cases = {
      {"curl", {}, 0},
      {"the form itself",
       {"HTTP_SEC_FETCH_SITE=same-origin", "HTTP_ORIGIN=http://127.0.0.1:8080",
        "HTTP_HOST=127.0.0.1:8080"},
       0},
      {"another site's page",
       {"HTTP_SEC_FETCH_SITE=cross-site", "HTTP_ORIGIN=http://evil.example",
        "HTTP_HOST=127.0.0.1:8080"},
       6},
      {"an older browser, another origin",
       {"HTTP_ORIGIN=http://evil.example", "HTTP_HOST=127.0.0.1:8080"},
       6},
      {"DNS rebinding",
       {"HTTP_HOST=evil.example:8080", "ANALYZE_ALLOWED_HOSTS=127.0.0.1:8080 localhost:8080"},
       6},
      {"a listed host",
       {"HTTP_HOST=localhost:8080", "ANALYZE_ALLOWED_HOSTS=127.0.0.1:8080 localhost:8080"},
       0},
  };
  for (const header_case& c : cases) {
    fs::remove(site_ / "reports" / "r.html");
    const program_run run =
        analyze({"-x", "-i", "access.log", "-o", "r.html", "-c", "h"}, environment(c.headers));
    EXPECT_EQ(c.status, run.exit_status) << c.label << ": " << run.errors;
    EXPECT_EQ(c.status == 0, fs::exists(site_ / "reports" / "r.html")) << c.label;
    if (c.status != 0) {
      EXPECT_TRUE(contains(run.errors, "analyze: refused: ")) << c.label << ": " << run.errors;
    }
  }
}

TEST_F(SitePolicyE2e, NeverAsRootUnlessTheSiteAllowsIt) {
  std::vector<std::string> env = environment();
  env.erase(std::remove(env.begin(), env.end(), "ANALYZE_ALLOW_ROOT=1"), env.end());
  const program_run run = analyze({"-x", "-i", "access.log", "-o", "r.html", "-c", "h"}, env);
#ifdef _WIN32
  GTEST_SKIP() << "the tests do not run as LocalSystem";
#else
  if (run.exit_status == 0) GTEST_SKIP() << "not run as root";
  EXPECT_EQ(7, run.exit_status) << run.errors;
  EXPECT_TRUE(contains(run.errors, "refusing to run as root under a web server")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "server.username")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "ANALYZE_ALLOW_ROOT=1")) << run.errors;
  EXPECT_FALSE(fs::exists(site_ / "reports" / "r.html"));
#endif
}

// Everywhere, not only under a web server: a log whose first request names the marker is not
// a report, and is never replaced by one.
TEST_F(SitePolicyE2e, ALogThatNamesTheMarkerIsNotReplaced) {
  const std::string log = (site_ / "reports" / "marker.html").string();
  const std::string content =
      "127.0.0.1 - - [10/Oct/2023:13:55:36 +0000] \"GET /loga-analyze-report HTTP/1.1\" 404 0\n"
      "127.0.0.1 - - [10/Oct/2023:13:55:37 +0000] \"GET / HTTP/1.1\" 200 5\n";
  write_file(log, content);
  for (const bool cgi : {false, true}) {
    const program_run run =
        analyze({"-x", "-i", "../logs/access.log", "-o", cgi ? "marker.html" : log, "-c", "h"},
                cgi ? environment() : std::vector<std::string>{});
    EXPECT_EQ(4, run.exit_status) << run.errors;
    EXPECT_TRUE(contains(run.errors, "exists and is not a report of analyze; left alone"))
        << run.errors;
    EXPECT_EQ(content, read_file(log));
  }
}

// File names in messages reach a terminal with their control bytes escaped.
TEST_F(SitePolicyE2e, ControlBytesOfNamesDoNotReachATerminal) {
  const program_run run = analyze({"-i", "\x1b]0;owned\x07\x1b[2J.log", "-c", "h"}, {});
  EXPECT_EQ(3, run.exit_status);
  EXPECT_TRUE(contains(run.errors, "analyze: \\x1b]0;owned\\x07\\x1b[2J.log: cannot open: "))
      << run.errors;
  for (const char c : run.errors)
    EXPECT_TRUE(c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

}  // namespace
