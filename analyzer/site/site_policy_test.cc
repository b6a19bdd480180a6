/*
 * Builds site policies from small maps of variables and hands them to the checks of requests,
 * accounts, device names, report names, report places and logs. Most tests walk a table that pairs
 * an input with the outcome it must have and print the input or a label on failure. The naming
 * rules are passed as an argument, so the POSIX and Windows tables both run on either platform.
 * The account test and the test of opened logs instead use the real process and the real file
 * system. The tests share no state, so their order does not matter.
 */
#include "analyzer/site/site_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"

namespace fs = std::filesystem;

namespace {

// The parameter of fixed_variables is taken by value, so the map is copied here and callers can
// pass a braced temporary.
variable_lookup lookup_in(const std::map<std::string, std::string>& variables) {
  return fixed_variables(variables);
}

// Always confined, because outside a web server the checks let everything through and a refusal
// could not be seen.
site_policy posix_policy(const std::map<std::string, std::string>& variables) {
  return read_site_policy(true, lookup_in(variables), false, ':');
}

// The list separator is a semicolon here because a colon is already part of each drive name, as in
// C:\logs.
site_policy windows_policy(const std::map<std::string, std::string>& variables) {
  return read_site_policy(true, lookup_in(variables), true, ';');
}

TEST(SitePolicy, ReadsTheSitesVariablesOnlyUnderAWebServer) {
  // The stray separators are deliberate: a doubled and a trailing colon in the folder list, and
  // two spaces between the hosts.
  const std::map<std::string, std::string> variables = {
      {"ANALYZE_REPORTS_DIR", "/site/reports"},
      {"ANALYZE_LOGS_DIR", "/var/log/a::/var/log/b:"},
      {"ANALYZE_ALLOWED_HOSTS", "example.org  127.0.0.1:8080"},
      {"ANALYZE_ALLOW_ROOT", "1"},
      {"HTTP_HOST", "example.org"}};
  const site_policy p = posix_policy(variables);
  EXPECT_TRUE(p.confined);
  EXPECT_EQ("/site/reports", p.reports_dir.value_or("<unset>"));
  // Splitting at each colon gives "/var/log/a", "", "/var/log/b" and "". Dropping the empty
  // entries leaves two folders; a kept empty entry would be a folder nobody configured.
  EXPECT_EQ((std::vector<std::string>{"/var/log/a", "/var/log/b"}),
            p.logs_dirs.value_or(std::vector<std::string>{}));
  // Hosts are split at spaces only, so the colon before a port stays part of its entry.
  EXPECT_EQ((std::vector<std::string>{"example.org", "127.0.0.1:8080"}),
            p.allowed_hosts.value_or(std::vector<std::string>{}));
  EXPECT_TRUE(p.allow_root);
  EXPECT_EQ("example.org", p.host.value_or(""));

  const site_policy w = windows_policy({{"ANALYZE_LOGS_DIR", "C:\\logs;D:\\more logs"}});
  EXPECT_EQ((std::vector<std::string>{"C:\\logs", "D:\\more logs"}),
            w.logs_dirs.value_or(std::vector<std::string>{}));

  // Only "1" allows root; empty folders count as unset.
  const site_policy q = posix_policy(
      {{"ANALYZE_ALLOW_ROOT", "yes"}, {"ANALYZE_REPORTS_DIR", ""}, {"ANALYZE_LOGS_DIR", ":"}});
  EXPECT_FALSE(q.allow_root);
  EXPECT_FALSE(q.reports_dir.has_value());
  // A lone colon yields two empty entries and nothing once they are dropped. The result must be
  // unset rather than an empty list, so that it is refused in the same way as a variable that was
  // never set.
  EXPECT_FALSE(q.logs_dirs.has_value());

  // The same variables without a web server: the folder is set in the map, yet the policy must not
  // pick it up.
  const site_policy free = read_site_policy(false, lookup_in(variables), false, ':');
  EXPECT_FALSE(free.confined);
  EXPECT_FALSE(free.reports_dir.has_value());
}

// The headers use the names under which a web server passes them on as variables, so the map can
// go straight into posix_policy. The label only serves the failure message.
struct origin_case {
  const char* label;
  std::map<std::string, std::string> headers;
  bool allowed;
};

TEST(SitePolicy, CrossSiteRequestsAreRefused) {
  const std::vector<origin_case> cases = {
      {"no headers (curl, an old browser)", {}, true},
      {"same origin",
       {{"HTTP_SEC_FETCH_SITE", "same-origin"},
        {"HTTP_ORIGIN", "http://127.0.0.1:8080"},
        {"HTTP_HOST", "127.0.0.1:8080"}},
       true},
      {"typed into the address bar", {{"HTTP_SEC_FETCH_SITE", "none"}}, true},
      {"cross-site", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
      {"same-site is another origin", {{"HTTP_SEC_FETCH_SITE", "same-site"}}, false},
      {"unknown value", {{"HTTP_SEC_FETCH_SITE", ""}}, false},
      {"origin of another host",
       {{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "127.0.0.1:8080"}},
       false},
      {"origin of another port",
       {{"HTTP_ORIGIN", "http://127.0.0.1:9999"}, {"HTTP_HOST", "127.0.0.1:8080"}},
       false},
      {"origin without a host header", {{"HTTP_ORIGIN", "http://127.0.0.1:8080"}}, false},
      {"opaque origin", {{"HTTP_ORIGIN", "null"}, {"HTTP_HOST", "127.0.0.1:8080"}}, false},
      {"host names in any case",
       {{"HTTP_ORIGIN", "http://LocalHost:8080"}, {"HTTP_HOST", "localhost:8080"}},
       true},
      {"default port of the scheme",
       {{"HTTP_ORIGIN", "https://example.org"}, {"HTTP_HOST", "example.org"}},
       true},
      {"explicit default port",
       {{"HTTP_ORIGIN", "http://example.org:80"}, {"HTTP_HOST", "example.org"}},
       true},
      {"IPv6", {{"HTTP_ORIGIN", "http://[::1]:8080"}, {"HTTP_HOST", "[::1]:8080"}}, true},
      {"IPv6 of another port",
       {{"HTTP_ORIGIN", "http://[::1]:8081"}, {"HTTP_HOST", "[::1]:8080"}},
       false},
      {"another scheme", {{"HTTP_ORIGIN", "file://"}, {"HTTP_HOST", "127.0.0.1"}}, false},
  };
  for (const origin_case& c : cases) {
    std::string error;
    EXPECT_EQ(c.allowed, check_request_origin(posix_policy(c.headers), &error)) << c.label;
    // The reason is only examined for refusals, each of which must start with the same prefix.
    if (!c.allowed) {
      EXPECT_TRUE(error.starts_with("refused: ")) << c.label << ": " << error;
    }
  }
  // Outside a web server nothing is asked.
  std::string error;
  EXPECT_TRUE(check_request_origin(
      read_site_policy(false, lookup_in({{"HTTP_SEC_FETCH_SITE", "cross-site"}}), false, ':'),
      &error));
}

// With DNS rebinding a foreign name resolves to this server's address, so Origin and Host agree
// and comparing them finds nothing wrong. Only the list of allowed hosts can tell such a request
// apart.
TEST(SitePolicy, AllowedHostsStopDnsRebinding) {
  const std::vector<origin_case> cases = {
      {"listed with its port", {{"HTTP_HOST", "127.0.0.1:8080"}}, true},
      {"listed without a port", {{"HTTP_HOST", "Example.org:8443"}}, true},
      {"listed port, host without one", {{"HTTP_HOST", "localhost"}}, true},
      {"another port", {{"HTTP_HOST", "127.0.0.1:8081"}}, false},
      {"a rebound name",
       {{"HTTP_HOST", "attacker.example:8080"}, {"HTTP_ORIGIN", "http://attacker.example:8080"}},
       false},
      {"no host at all", {}, true},
  };
  // Each case is copied, not referenced, because the list of hosts is added to its headers before
  // the policy is read.
  for (origin_case c : cases) {
    c.headers["ANALYZE_ALLOWED_HOSTS"] = "127.0.0.1:8080 example.org localhost:80";
    std::string error;
    EXPECT_EQ(c.allowed, check_request_origin(posix_policy(c.headers), &error)) << c.label;
    if (!c.allowed) {
      // The reason has to name the variable, so that whoever runs the site knows which setting
      // turned the host away.
      EXPECT_NE(std::string::npos, error.find("ANALYZE_ALLOWED_HOSTS")) << error;
    }
  }
}

TEST(SitePolicy, NeverAsASuperuserUnlessTheSiteSaysSo) {
  std::string account, error;
  // The expected result depends on the account that runs the tests: as root the check must refuse,
  // as an ordinary user it must pass. Asking the same function that the policy relies on keeps the
  // test valid for both.
  const bool superuser = running_as_superuser(&account);
  EXPECT_EQ(!superuser, check_account(posix_policy({}), &error));
  if (superuser) {
    EXPECT_NE(std::string::npos, error.find("refusing to run as " + account)) << error;
    EXPECT_NE(std::string::npos, error.find("ANALYZE_ALLOW_ROOT=1")) << error;
  }
  // These two must pass for any account: the first because the site permits root, the second
  // because no web server is involved.
  EXPECT_TRUE(check_account(posix_policy({{"ANALYZE_ALLOW_ROOT", "1"}}), &error));
  EXPECT_TRUE(check_account(read_site_policy(false, lookup_in({}), false, ':'), &error));
}

TEST(SitePolicy, WindowsDeviceNames) {
  // The part before the first dot decides, so NUL.tar.gz is a device, and a space before that dot
  // does not change this. The superscript digits appear both as UTF-8 (two bytes) and as a single
  // Latin-1 byte.
  for (const char* name : {"CON", "con", "Nul", "nul.html", "NUL.tar.gz", "aux.txt", "PRN", "COM1",
                           "com9.json", "COM0", "LPT1.html", "lpt0", "CONIN$", "conout$.txt",
                           "NUL .html", "COM\xc2\xb9.html", "lpt\xb3"}) {
    EXPECT_TRUE(is_reserved_device_name(name)) << name;
  }
  // A device number is exactly one digit: COM10 has two, LPT has none and COMa has a letter. A
  // longer word that merely contains a device name, such as CONSOLE or xnul, is an ordinary name.
  for (const char* name :
       {"CONSOLE.html", "nul1", "COM10", "LPT", "report.html", "xnul", "com", "COMa", ""}) {
    EXPECT_FALSE(is_reserved_device_name(name)) << name;
  }
}

// One field serves as both flag and text: an empty error means the name must be accepted, anything
// else is the exact reason expected.
struct name_case {
  std::string name;
  report_kind kind;
  bool windows;
  std::string error;  // empty: allowed
};

TEST(SitePolicy, AReportsNameFitsWhatIsWritten) {
  const report_kind html = report_kind::html, text = report_kind::text, json = report_kind::json;
  // Some names break several rules, and the expected text fixes which one is reported. For
  // .htaccess it is the leading dot, not the extension, and for x.php. under Windows' rules it is
  // the trailing dot. A backslash separates folders only under Windows' rules, which is why
  // dir\.x.html is judged there by .x.html.
  const std::vector<name_case> cases = {
      {"report.html", html, false, ""},
      {"../reports/Report.HTM", html, false, ""},
      {"r.txt", text, false, ""},
      {"r.JSON", json, false, ""},
      {"sub/r.html", html, true, ""},
      {"shell.php", html, false, "an HTML report's name must end in .html or .htm"},
      {"r.html", text, false, "a text report's name must end in .txt"},
      {"r.txt", html, false, "an HTML report's name must end in .html or .htm"},
      {"r.html", json, false, "a JSON report's name must end in .json"},
      {"x.bat", text, false, "a text report's name must end in .txt"},
      {"web.config", html, false, "an HTML report's name must end in .html or .htm"},
      {"html", html, false, "an HTML report's name must end in .html or .htm"},
      {".htaccess", text, false, "a report's name may not begin with a dot"},
      {"sub/.html", html, false, "a report's name may not begin with a dot"},
      {"reports/", html, false, "names a folder, not a file"},
      {"a\x1b]0;x\x07.html", html, false, "a report's name may not hold a control character"},
      {"a\nb.txt", text, false, "a report's name may not hold a control character"},
      {"a:b.html", html, false, "a report's name may not hold a colon"},
      {"r.html:stream", html, true, "a report's name may not hold a colon"},
      // Windows drops a trailing dot or space: x.php. would be written as x.php.
      {"x.php.", html, true, "a name may not end in a dot or a space"},
      {"x.html ", html, true, "a name may not end in a dot or a space"},
      {"x.html.", html, false, "an HTML report's name must end in .html or .htm"},
      {"NUL.html", html, true, "a name may not be a Windows device name (CON, NUL, COM1, ...)"},
      {"dir\\com1.txt", text, true,
       "a name may not be a Windows device name (CON, NUL, COM1, ...)"},
      {"NUL.html", html, false, ""},  // an ordinary name elsewhere
      {"dir\\.x.html", html, true, "a report's name may not begin with a dot"},
  };
  for (const name_case& c : cases) {
    std::string error;
    EXPECT_EQ(c.error.empty(), check_report_name(c.name, c.kind, c.windows, &error)) << c.name;
    if (!c.error.empty()) {
      // Compared in full, so rewording a reason or reordering the checks in check_report_name
      // means changing the table too.
      EXPECT_EQ(c.error, error) << c.name;
    }
  }
}

// An accepted report has at least its own file name below the folder, so an empty list is free to
// stand for a refusal.
struct place_case {
  std::string name;
  std::vector<std::string> below;  // empty: refused
};

// Each name placed where its case says under `policy`, or refused.
void expect_places(const site_policy& policy, const std::vector<place_case>& cases) {
  for (const place_case& c : cases) {
    std::vector<std::string> below;
    std::string error;
    // For a refusal only the return value is checked; the reason is left open.
    EXPECT_EQ(!c.below.empty(), locate_report(policy, c.name, &below, &error)) << c.name;
    if (!c.below.empty()) {
      EXPECT_EQ(c.below, below) << c.name;
    }
  }
}

TEST(SitePolicy, ReportsGoOnlyIntoTheReportsFolder) {
  const site_policy posix = posix_policy({{"ANALYZE_REPORTS_DIR", "/site/reports"}});
  // Names are resolved before they are compared, and by whole components. "../reports/report.html"
  // leaves the folder and returns to it, so it is accepted, while /site/reportsx shares only
  // leading letters with /site/reports. Doubled slashes are harmless inside a path but mark a
  // network name at its start. The folder itself is refused because no file name remains below it.
  const std::vector<place_case> posix_cases = {
      {"report.html", {"report.html"}},
      {"../reports/report.html", {"report.html"}},
      {"./sub/../r.html", {"r.html"}},
      {"sub/r.html", {"sub", "r.html"}},
      {"/site/reports/r.html", {"r.html"}},
      {"/site//reports/./sub/r.html", {"sub", "r.html"}},
      {"/site/reports/../www/index.html", {}},
      {"/site/reportsx/r.html", {}},
      {"/etc/r.html", {}},
      {"../www/r.html", {}},
      {"../../../../tmp/r.html", {}},
      {"//host/share/r.html", {}},
      {"/site/reports", {}},
      {"..", {}},
  };
  expect_places(posix, posix_cases);
  const site_policy windows = windows_policy({{"ANALYZE_REPORTS_DIR", "C:\\loganalysis\\reports"}});
  // Either slash and any letter case lead to the same folder. C:r.html is relative to the current
  // folder of that drive and \loganalysis\... to the current drive, so neither states a full place
  // and both are refused. Device names and colons are refused in folder components too, not only
  // in the file's name.
  const std::vector<place_case> windows_cases = {
      {"report.html", {"report.html"}},
      {"..\\reports\\report.html", {"report.html"}},
      {"../reports/r.html", {"r.html"}},
      {"c:/LogAnalysis/Reports/sub\\r.html", {"sub", "r.html"}},
      {"C:\\loganalysis\\www\\r.html", {}},
      {"D:\\loganalysis\\reports\\r.html", {}},
      {"C:r.html", {}},
      {"\\loganalysis\\reports\\r.html", {}},
      {"\\\\host\\share\\r.html", {}},
      {"\\\\.\\pipe\\x.html", {}},
      {"\\\\?\\C:\\loganalysis\\reports\\r.html", {}},
      {"/\\host\\share\\r.html", {}},
      {"nul\\r.html", {}},
      {"a:b\\r.html", {}},
  };
  expect_places(windows, windows_cases);
  // A folder given relative to the working directory (the CGI program's).
  const site_policy relative = posix_policy({{"ANALYZE_REPORTS_DIR", "../reports"}});
  // With a relative folder the names are joined to it and resolved as text.
  // "../reports/../../reports/r.html" ends at ../../reports/r.html, a folder of the same name one
  // level higher, and is refused. An absolute name cannot be matched against a relative folder by
  // name alone.
  const std::vector<place_case> relative_cases = {
      {"report.html", {"report.html"}},
      {"../reports/sub/r.html", {"sub", "r.html"}},
      {"../r.html", {}},
      {"../reports/../../reports/r.html", {}},
      {"/reports/r.html", {}},
  };
  expect_places(relative, relative_cases);
  std::vector<std::string> below;
  std::string error;
  EXPECT_FALSE(locate_report(posix_policy({}), "report.html", &below, &error));
  EXPECT_NE(std::string::npos, error.find("ANALYZE_REPORTS_DIR")) << error;
}

// Names a log may not have under Windows' rules, refused before anything is opened: paths of
// the network, of devices or of the object manager, and device names, which open a device in
// every folder.
TEST(SitePolicy, LogNamesThatOpenNoFileOnWindows) {
  const site_policy windows = windows_policy({{"ANALYZE_LOGS_DIR", "C:\\logs"}});
  // The literal with two question marks before a slash is split in two because that sequence is a
  // trigraph for a backslash where trigraphs are read. C:\logs\CONIN$ lies inside the logs folder
  // and must still be refused.
  for (const char* name :
       {"\\\\host\\share\\x.log", "\\\\.\\pipe\\x", "\\??\\UNC\\host\\share\\x.log",
        "/?"
        "?/C:/logs/x.log",
        "\\??\\pipe\\x", "COM1", "old\\aux.log", "nul.log", "C:\\logs\\CONIN$"}) {
    std::string path, error;
    EXPECT_FALSE(locate_log(windows, name, &path, &error)) << name << " -> " << path;
  }
  // None of these files has to exist, since only the placing of the name is tested. console and
  // com10 merely resemble device names.
  for (const char* name :
       {"access.log", "old\\access.log.1", "C:\\logs\\console.log", "com10.log"}) {
    std::string path, error;
    EXPECT_TRUE(locate_log(windows, name, &path, &error)) << name << ": " << error;
  }
}

TEST(SitePolicy, InsideAFolder) {
  // The next lines cover a trailing slash on the folder and the root, which contains every
  // absolute path. Components are compared whole, so /var/logs is not inside /var/log, and ".."
  // must not let a path pass because its text begins with the folder.
  EXPECT_TRUE(is_inside_folder("/var/log/a.log", "/var/log", false));
  EXPECT_TRUE(is_inside_folder("/var/log/sub/a.log", "/var/log/", false));
  EXPECT_TRUE(is_inside_folder("/anything", "/", false));
  EXPECT_FALSE(is_inside_folder("/var/logs/a.log", "/var/log", false));
  EXPECT_FALSE(is_inside_folder("/var/log/../../etc/shadow", "/var/log", false));
  EXPECT_FALSE(is_inside_folder("/var/Log/a.log", "/var/log", false));
  EXPECT_TRUE(is_inside_folder("C:\\Logs\\a.log", "c:\\logs", true));
  EXPECT_FALSE(is_inside_folder("C:\\Logsx\\a.log", "c:\\logs", true));
  EXPECT_FALSE(is_inside_folder("D:\\logs\\a.log", "c:\\logs", true));
}

// Logs through the real file system: the file a name leads to, links followed, must lie in a
// logs folder.
TEST(SitePolicy, LogsAreReadOnlyFromTheLogsFolders) {
  const std::string dir = scratch_dir();
  // Two folders are configured as logs folders, logs and more, while private stays outside both.
  // The links cross that border in each direction.
  fs::create_directories(dir + "/logs/old");
  fs::create_directories(dir + "/more");
  fs::create_directories(dir + "/private");
  write_file(dir + "/logs/access.log", "x\n");
  write_file(dir + "/logs/old/access.log.1", "x\n");
  write_file(dir + "/more/other.log", "x\n");
  write_file(dir + "/private/secret", "x\n");
  // With an error code a failed link does not throw, so on a system that does not let the user
  // create links the test goes on without the link cases.
  std::error_code ec;
  fs::create_symlink(dir + "/private/secret", dir + "/logs/link-out", ec);
  fs::create_symlink(dir + "/logs/access.log", dir + "/private/link-in", ec);
  const bool links = !ec;
  // Files are really opened here, so the policy takes the naming rules and separator of the
  // running platform instead of fixed ones.
  const site_policy policy = read_process_site_policy(
      true,
      lookup_in({{"ANALYZE_LOGS_DIR", dir + "/logs" + path_list_separator() + dir + "/more"}}));
  // Two flags are needed because a log can fail to open without being refused: missing.log lies in
  // a permitted place but does not exist, so both are false.
  struct log_case {
    std::string name;
    bool opens;
    bool refused;
  };
  // Relative names start from the first logs folder, so other.log in the second one is reached by
  // its absolute path.
  std::vector<log_case> cases = {
      {"access.log", true, false},
      {"old/access.log.1", true, false},
      {"../logs/access.log", true, false},
      {dir + "/more/other.log", true, false},
      {dir + "/logs/../more/other.log", true, false},
      {"../private/secret", false, true},
      {dir + "/private/secret", false, true},
      {"/etc/passwd", false, true},
      {"//etc/passwd", false, true},
      {"missing.log", false, false},
  };
  // What counts is the file reached, not where the link lies: link-out sits in a logs folder but
  // leads to private and is refused, while link-in sits in private and opens because it leads to a
  // log.
  if (links) {
    cases.push_back({"link-out", false, true});
    cases.push_back({dir + "/private/link-in", true, false});
  }
  for (const log_case& c : cases) {
    log_file file;
    bool refused = false;
    std::string error;
    EXPECT_EQ(c.opens, open_permitted_log(policy, c.name, &file, &refused, &error))
        << c.name << ": " << error;
    EXPECT_EQ(c.refused, refused) << c.name << ": " << error;
    // A name with two leading slashes is turned away as a network path before any folder is
    // considered, so its reason does not name the variable.
    if (c.refused) {
      EXPECT_TRUE(error.find("ANALYZE_LOGS_DIR") != std::string::npos ||
                  error.starts_with("network and device paths"))
          << error;
    }
    close_log_file(&file);
  }
  log_file file;
  bool refused = false;
  std::string error;
  // With no logs folder configured, even a plain name counts as refused by the policy, not as a
  // log that could not be opened.
  EXPECT_FALSE(open_permitted_log(posix_policy({}), "access.log", &file, &refused, &error));
  EXPECT_TRUE(refused);
  EXPECT_NE(std::string::npos, error.find("ANALYZE_LOGS_DIR")) << error;
}

}  // namespace
