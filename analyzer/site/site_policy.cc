/*
 * Decides what one run of the analyzer may do under a web server: which requests it answers, under
 * which account it works, where it writes reports and which logs it opens. read_site_policy
 * gathers the settings and request headers into a site_policy, and the checks then work from that
 * struct. Places are compared in two ways: by text alone, through split_path and split_below, and
 * by real path with links resolved. locate_report uses the first and hands back the components
 * below the reports folder. locate_log judges only the form of a name, so open_permitted_log has
 * to follow it with real-path tests before and after the file is opened.
 */
#include "analyzer/site/site_policy.h"

#include <algorithm>

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through, so UTF-8 text keeps
// its bytes and its length.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool same_text(std::string_view a, std::string_view b, bool any_case) {
  if (!any_case) return a == b;
  return a.size() == b.size() && lowered(a) == lowered(b);
}

bool is_separator(char c, bool windows_names) { return c == '/' || (windows_names && c == '\\'); }

// Empty items are dropped: "/a::/b:" split at ':' gives "/a" and "/b", and a text of separators
// alone gives an empty list.
std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    const std::string_view item = text.substr(0, end);
    if (!item.empty()) items.emplace_back(item);
    // The loop must end here: npos + 1 wraps to 0, so remove_prefix would take nothing off and the
    // same item would be found forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return items;
}

// A path taken apart by its names alone: its root ("/" on POSIX; "c:" for a drive or "\" for
// the current drive's root on Windows; empty when relative) and its components with "." and
// ".." resolved. A ".." that climbs above a relative start is kept as "..".
struct path_parts {
  bool valid = true;  // false for a Windows drive-relative path such as "C:x"
  std::string root;
  std::vector<std::string> names;
};

// No file is touched: "/srv/a/./../b" gives the root "/" and the names "srv" and "b", even if "a"
// is a link to somewhere else. Callers that need the true place resolve the path before they split
// it.
path_parts split_path(std::string_view path, bool windows_names) {
  path_parts p;
  if (windows_names && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    p.root = lowered(path.substr(0, 2));
    path.remove_prefix(2);
    // Where "C:x" or a bare "C:" leads depends on the current folder of that drive, which the text
    // does not give; split_below refuses such a path on either side.
    if (path.empty() || !is_separator(path[0], true)) p.valid = false;
  } else if (!path.empty() && is_separator(path[0], windows_names)) {
    p.root = windows_names ? "\\" : "/";
  }
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !is_separator(path[end], windows_names)) ++end;
    const std::string_view name = path.substr(i, end - i);
    if (name.empty() || name == ".") {
      // nothing
    } else if (name == "..") {
      // A ".." removes the name before it, is dropped at a root ("/../x" is "/x") and is kept at a
      // relative start ("a/../../x" becomes "..", "x"). A kept ".." must not be popped by the next
      // one, or "../.." would come out as no climb at all.
      if (!p.names.empty() && p.names.back() != "..")
        p.names.pop_back();
      else if (p.root.empty())
        p.names.emplace_back("..");
    } else {
      p.names.emplace_back(name);
    }
    i = end + 1;
  }
  return p;
}

// Whether `inner` lies in `outer` or is it; *below gets the components that lead there.
bool split_below(const path_parts& inner, const path_parts& outer, bool windows_names,
                 std::vector<std::string>* below) {
  if (!inner.valid || !outer.valid || !same_text(inner.root, outer.root, windows_names))
    return false;
  // The loop below indexes inner.names by the positions of outer.names, so inner must be at least
  // as long. Whole components are compared, which keeps "/logs2" out of "/logs".
  if (inner.names.size() < outer.names.size()) return false;
  for (size_t i = 0; i < outer.names.size(); ++i) {
    if (!same_text(inner.names[i], outer.names[i], windows_names)) return false;
  }
  // Equal paths leave *below empty, which callers must tell apart from a path truly beneath. The
  // names keep the case they have in inner.
  if (below != nullptr) below->assign(inner.names.begin() + outer.names.size(), inner.names.end());
  return true;
}

std::string_view last_component(std::string_view path, bool windows_names) {
  size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1], windows_names)) --start;
  return path.substr(start);
}

// The rules a component of a name must follow on Windows, beyond those of every platform:
// false with the reason in *error.
bool check_windows_component(std::string_view name, std::string* error) {
  // On Windows a colon after a file's name selects a stream of that file, so "a.txt:b" would not
  // be a file called that.
  if (name.find(':') != std::string_view::npos) {
    *error = "a name may not hold a colon";
    return false;
  }
  // Windows drops trailing dots and spaces when it opens a path, so the file reached would not
  // bear the name that was checked.
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    *error = "a name may not end in a dot or a space";
    return false;
  }
  if (is_reserved_device_name(name)) {
    *error = "a name may not be a Windows device name (CON, NUL, COM1, ...)";
    return false;
  }
  return true;
}

struct host_port {
  std::string host;  // lower case; an IPv6 address keeps its brackets
  std::string port;  // empty when none is given
};

// Parses "host", "host:port" or "[v6]:port" (a Host header or an entry of the allowed hosts).
bool parse_host_port(std::string_view text, host_port* out) {
  std::string_view host = text, port;
  // The brackets part the colons of an address from the one before the port: "[::1]:8080" gives
  // "[::1]" and "8080".
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // A second colon means an IPv6 address without brackets, such as "::1", where the port cannot
    // be told from the address.
    if (host.find(':') != std::string_view::npos) return false;
  }
  // An empty port passes, so "host:" reads as "host". Ports are later compared as text, hence the
  // leading zeros go: "0080" becomes "80", while "0" keeps its one digit.
  if (host.empty() ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
  out->host = lowered(host);
  out->port = std::string(port);
  return true;
}

// Parses an Origin header, "scheme://host[:port]", giving the port the scheme implies when
// none is written. "null" and anything else fail.
bool parse_origin(std::string_view text, host_port* out) {
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = lowered(text.substr(0, sep));
  if (!parse_host_port(text.substr(sep + 3), out)) return false;
  if (out->port.empty()) {
    if (scheme == "http")
      out->port = "80";
    else if (scheme == "https")
      out->port = "443";
    else
      return false;
  }
  return true;
}

}  // namespace

// The lookup owns the map, so it may outlive the caller's copy. A variable held with an empty
// value comes back as an empty string, not as unset.
variable_lookup fixed_variables(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

site_policy read_site_policy(bool confined, const variable_lookup& variable, bool windows_names,
                             char list_separator) {
  site_policy p;
  p.confined = confined;
  p.windows_names = windows_names;
  // Unconfined, the folders and headers stay unset and the variables are not even looked up.
  if (!confined) return p;
  p.reports_dir = variable(k_reports_dir_variable);
  // An empty value counts as not configured; joined to a report's name it would otherwise point at
  // the root.
  if (p.reports_dir && p.reports_dir->empty()) p.reports_dir.reset();
  if (const auto logs = variable(k_logs_dir_variable)) {
    p.logs_dirs = split_list(*logs, list_separator);
    // Here logs_dirs is either unset or holds at least one folder; locate_log relies on that when
    // it takes the front one.
    if (p.logs_dirs->empty()) p.logs_dirs.reset();
  }
  if (const auto hosts = variable(k_allowed_hosts_variable)) {
    // Unlike the logs folders, an empty list is kept: a variable that is set but blank allows no
    // host name at all.
    p.allowed_hosts = split_list(*hosts, ' ');
  }
  // Only the exact value "1" counts; "true" or "yes" leaves the superuser refused.
  p.allow_root = variable(k_allow_root_variable).value_or("") == "1";
  p.fetch_site = variable("HTTP_SEC_FETCH_SITE");
  p.origin = variable("HTTP_ORIGIN");
  p.host = variable("HTTP_HOST");
  return p;
}

site_policy read_process_site_policy(bool confined, const variable_lookup& variable) {
  return read_site_policy(confined, variable, platform_windows_names(), path_list_separator());
}

// The tests run in order, and the first that fails sets *error: Sec-Fetch-Site, the form of the
// Host header, Origin against Host, then Host against the allowed names. A header that is absent
// skips its own test, except that an Origin without a Host is refused.
bool check_request_origin(const site_policy& policy, std::string* error) {
  if (!policy.confined) return true;
  if (policy.fetch_site && *policy.fetch_site != "same-origin" && *policy.fetch_site != "none") {
    *error =
        "refused: the form was not posted from this site (Sec-Fetch-Site: " + *policy.fetch_site +
        ")";
    return false;
  }
  host_port host;
  const bool has_host = policy.host.has_value();
  if (has_host && !parse_host_port(*policy.host, &host)) {
    *error = "refused: the request names no valid host (Host: " + *policy.host + ")";
    return false;
  }
  if (policy.origin) {
    host_port origin;
    // An Origin of "null" does not parse, so it counts as another site.
    bool same = has_host && parse_origin(*policy.origin, &origin) && origin.host == host.host;
    if (same && !host.port.empty()) same = origin.port == host.port;
    // A Host without a port means the scheme's own, which the Origin names.
    if (same && host.port.empty()) same = origin.port == "80" || origin.port == "443";
    if (!same) {
      *error = "refused: the form was not posted from this site (Origin: " + *policy.origin +
               ", Host: " + policy.host.value_or("none") + ")";
      return false;
    }
  }
  if (policy.allowed_hosts && has_host) {
    bool allowed = false;
    // An entry without a port allows the host on every port. "a.org:443" also matches a Host of
    // plain "a.org", but "a.org:8080" needs that very port. An entry that does not parse is passed
    // over and allows nothing.
    for (const std::string& entry : *policy.allowed_hosts) {
      host_port want;
      if (!parse_host_port(entry, &want) || want.host != host.host) continue;
      if (want.port.empty() || want.port == host.port ||
          (host.port.empty() && (want.port == "80" || want.port == "443")))
        allowed = true;
    }
    if (!allowed) {
      *error = "refused: this site is not served under the name " + *policy.host + " (" +
               k_allowed_hosts_variable + ")";
      return false;
    }
  }
  return true;
}

// The account is looked up only when the policy is confined and the superuser has not been
// allowed; the lookup also supplies the name for the message.
bool check_account(const site_policy& policy, std::string* error) {
  std::string account;
  if (!policy.confined || policy.allow_root || !running_as_superuser(&account)) return true;
  *error = "refusing to run as " + account +
           " under a web server: " + unprivileged_account_advice() +
           "; or, where that account has no special rights " + "(a container), set " +
           k_allow_root_variable + "=1 in the server's configuration";
  return false;
}

// Both kinds of slash count on every platform, so "//host/share" is refused on POSIX as well. Two
// leading separators also cover "\\?\" and "\\.\" paths.
bool is_network_or_device_path(std::string_view path) {
  const auto separator = [&](size_t i) { return path[i] == '/' || path[i] == '\\'; };
  if (path.size() >= 2 && separator(0) && separator(1)) return true;
  // "\??\": Windows takes the rest as a path of its object manager, as it does after "\\?\"
  // (\??\UNC\host\share, \??\pipe\name).
  return path.size() >= 4 && separator(0) && path[1] == '?' && path[2] == '?' && separator(3);
}

bool is_reserved_device_name(std::string_view component) {
  // Windows takes the part before the first dot, trailing spaces dropped, as the device.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // "NUL.txt" and "com1 .log" arrive here as "nul" and "com1", so neither an extension nor
  // capitals hide a device.
  const std::string b = lowered(base);
  if (b == "con" || b == "prn" || b == "aux" || b == "nul" || b == "conin$" || b == "conout$")
    return true;
  if (b.size() < 4 || (b.compare(0, 3, "com") != 0 && b.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view digit = std::string_view(b).substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  // Superscript one, two and three, in UTF-8 and in the Windows-1252 code page.
  return digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3" || digit == "\xb9" ||
         digit == "\xb2" || digit == "\xb3";
}

// Looks at the last component only; whether the path lies in the reports folder is for
// locate_report to say. A name must pass the rules common to all platforms, then those of Windows
// where they apply, and last have the extension of its kind.
bool check_report_name(std::string_view path, report_kind kind, bool windows_names,
                       std::string* error) {
  const std::string_view name = last_component(path, windows_names);
  // Empty for an empty path and for one that ends in a separator, such as "reports/".
  if (name.empty()) {
    *error = "names a folder, not a file";
    return false;
  }
  if (name[0] == '.') {
    *error = "a report's name may not begin with a dot";
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      *error = "a report's name may not hold a control character";
      return false;
    }
  }
  if (name.find(':') != std::string_view::npos) {
    *error = "a report's name may not hold a colon";
    return false;
  }
  if (windows_names && !check_windows_component(name, error)) return false;
  const size_t dot = name.rfind('.');
  // Only the last extension counts, in any case of letters: "a.txt.HTML" passes as HTML and
  // "a.html.txt" does not.
  const std::string extension = dot == std::string_view::npos ? "" : lowered(name.substr(dot));
  switch (kind) {
    case report_kind::html:
      if (extension == ".html" || extension == ".htm") return true;
      *error = "an HTML report's name must end in .html or .htm";
      return false;
    case report_kind::text:
      if (extension == ".txt") return true;
      *error = "a text report's name must end in .txt";
      return false;
    case report_kind::json:
      if (extension == ".json") return true;
      *error = "a JSON report's name must end in .json";
      return false;
  }
  return false;
}

// On success *below holds at least one component, the last being the file's name. An absolute name
// is accepted if it leads into the reports folder.
bool locate_report(const site_policy& policy, const std::string& name,
                   std::vector<std::string>* below, std::string* error) {
  if (!policy.reports_dir) {
    *error = std::string("no report may be written here: the site's configuration sets no ") +
             k_reports_dir_variable;
    return false;
  }
  if (is_network_or_device_path(name)) {
    *error = "network and device paths are not written under a web server";
    return false;
  }
  const bool w = policy.windows_names;
  const path_parts folder = split_path(*policy.reports_dir, w);
  path_parts target = split_path(name, w);
  if (target.valid && target.root.empty()) {
    // The folder is joined on before the split so that ".." climbs through its real names: with
    // "/srv/r", "a/../b.html" leaves "b.html" below, while "../b.html" becomes "/srv/b.html" and
    // is refused.
    target = split_path(*policy.reports_dir + (w ? "\\" : "/") + name, w);
  }
  if (!split_below(target, folder, w, below) || below->empty()) {
    // The folder itself is not named: the page goes to whoever posted the form.
    *error = std::string("reports are written only inside the reports folder (") +
             k_reports_dir_variable + ")";
    return false;
  }
  if (w) {
    // Folders on the way are held to the Windows rules too, since check_report_name sees only the
    // last component.
    for (const std::string& component : *below) {
      if (!check_windows_component(component, error)) return false;
    }
  }
  return true;
}

// A relative name is taken from the first logs folder only: with folders "/a" and "/b", "x.log"
// becomes "/a/x.log". An absolute name is passed on as it is, and success does not yet mean that
// it lies in a logs folder.
bool locate_log(const site_policy& policy, const std::string& name, std::string* path,
                std::string* error) {
  if (!policy.logs_dirs) {
    *error = std::string("no log may be read here: the site's configuration sets no ") +
             k_logs_dir_variable;
    return false;
  }
  if (is_network_or_device_path(name)) {
    *error = "network and device paths are not read under a web server";
    return false;
  }
  const path_parts parts = split_path(name, policy.windows_names);
  if (!parts.valid) {
    *error = "logs are read only from the logs folders";
    return false;
  }
  // A device name opens the device in every folder (a serial port, the console).
  if (policy.windows_names &&
      std::any_of(parts.names.begin(), parts.names.end(), is_reserved_device_name)) {
    *error = "a log's name may not be a Windows device name (CON, NUL, COM1, ...)";
    return false;
  }
  *path = parts.root.empty()
              ? policy.logs_dirs->front() + (policy.windows_names ? "\\" : "/") + name
              : name;
  return true;
}

bool is_inside_folder(std::string_view path, std::string_view folder, bool windows_names) {
  return split_below(split_path(path, windows_names), split_path(folder, windows_names),
                     windows_names, nullptr);
}

namespace {

// True when `real` (absolute, links resolved) lies inside one of the logs folders.
bool in_logs_folders(const site_policy& policy, const std::string& real) {
  if (!policy.logs_dirs) return false;
  for (const std::string& dir : *policy.logs_dirs) {
    // The folder is resolved as well, because `real` has no links left and would not match a logs
    // folder that is itself reached through one. A folder that cannot be resolved permits nothing.
    std::string real_dir, ignored;
    if (resolve_real_path(dir, &real_dir, &ignored) &&
        is_inside_folder(real, real_dir, policy.windows_names))
      return true;
  }
  return false;
}

std::string outside_logs_folders() {
  return "logs are read only from the logs folders (" + std::string(k_logs_dir_variable) + ")";
}

}  // namespace

// An empty name means the current folder. A folder that resolves is judged by its real place
// alone, so a link inside the logs folders that leads out is refused.
bool may_list_log_folder(const site_policy& policy, const std::string& dir, std::string* error) {
  if (!policy.confined) return true;
  std::string real, ignored;
  const std::string folder = dir.empty() ? "." : dir;
  if (resolve_real_path(folder, &real, &ignored)) {
    if (in_logs_folders(policy, real)) return true;
  } else if (policy.logs_dirs && std::any_of(policy.logs_dirs->begin(), policy.logs_dirs->end(),
                                             [&](const std::string& d) {
                                               // The folder could not be resolved, so its name
                                               // alone is judged; one that lies in the logs folders
                                               // by name is let through and not reported as outside
                                               // them.
                                               return is_inside_folder(folder, d,
                                                                       policy.windows_names);
                                             })) {
    return true;
  }
  *error = outside_logs_folders();
  return false;
}

// *refused tells a refusal by the policy from a permitted log that is missing or cannot be opened.
// On success the caller holds the open file; on a refusal after the open it has already been
// closed.
bool open_permitted_log(const site_policy& policy, const std::string& name, log_file* file,
                        bool* refused, std::string* error) {
  *refused = false;
  if (!policy.confined) return open_log_file(name, file, error);
  std::string path;
  if (!locate_log(policy, name, &path, error)) {
    *refused = true;
    return false;
  }
  const auto permitted = [&](const std::string& real) { return in_logs_folders(policy, real); };
  const std::string outside = outside_logs_folders();
  // By the name first, so that nothing outside the folders is even opened; then the file
  // that was opened, should a link have changed in between.
  std::string real;
  if (!resolve_real_path(path, &real, error)) {
    // Nothing there: said only of a name inside the folders, so that the answer tells
    // nothing about the rest of the machine.
    const bool inside = std::any_of(
        policy.logs_dirs->begin(), policy.logs_dirs->end(),
        [&](const std::string& dir) { return is_inside_folder(path, dir, policy.windows_names); });
    *refused = !inside;
    *error = inside ? "cannot open: " + *error : outside;
    return false;
  }
  // A link in a logs folder may lead anywhere, so a good name is not enough; the real path must
  // lie inside too.
  if (!permitted(real)) {
    *refused = true;
    *error = outside;
    return false;
  }
  // Opens the resolved path, so the links already followed are not walked again from the name. A
  // failure here leaves *refused false.
  if (!open_log_file(real, file, error)) return false;
  if (!log_file_real_path(*file, real, &real, error) || !permitted(real)) {
    close_log_file(file);
    *refused = true;
    *error = outside;
    return false;
  }
  return true;
}
