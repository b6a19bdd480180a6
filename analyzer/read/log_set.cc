/*
 * Turns the names given into a list of files, and sorts files into the order they are read in.
 * expand_log_names passes plain names and pattern matches alike through one step, `take`, which
 * drops repeats and keeps to the limit, so both hold across all inputs together. log_read_order
 * opens nothing: it works only on keys that its caller has filled in beforehand.
 */
#include "analyzer/read/log_set.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "analyzer/platform/directory.h"
#include "analyzer/platform/platform.h"
#include "analyzer/read/name_pattern.h"

namespace {

std::string too_many_files() {
  return "more than " + std::to_string(k_max_log_files) + " log files to read; at most " +
         std::to_string(k_max_log_files) + " are read in one run";
}

}  // namespace

bool expand_log_names(const std::vector<std::string>& inputs, const folder_check& may_list,
                      log_names* names, std::string* error) {
  *names = log_names{};
  // Names already taken, by their text and by the file they lead to.
  std::unordered_set<std::string> taken_names, taken_files;
  // False only when the limit is passed; a repeat is a success. Repeats are sorted out before the
  // limit is checked, so naming a file again never uses up a place. A file whose identity cannot
  // be had is kept, and opening it later gives the reason.
  const auto take = [&](const std::string& path) -> bool {
    if (!taken_names.insert(path).second) return true;  // the same name again: nothing to say
    std::string identity;
    if (file_identity(path, &identity) && !taken_files.insert(identity).second) {
      names->skipped.push_back(path + ": the same file as a log named before; read once");
      return true;
    }
    if (names->files.size() >= k_max_log_files) {
      *error = too_many_files();
      return false;
    }
    names->files.push_back(path);
    return true;
  };
  for (const std::string& input : inputs) {
    // "logs/a*.gz" splits into the folder "logs/" and the pattern "a*.gz". Wildcards in the folder
    // part are not looked at.
    const size_t start = last_component_start(input);
    const std::string_view pattern = std::string_view(input).substr(start);
    if (!has_wildcards(pattern)) {
      if (!take(input)) return false;
      continue;
    }
    const std::string dir = input.substr(0, start);
    std::vector<directory_entry> entries;
    std::string reason;
    // Asked before the folder is listed, so a refusal gives away nothing of its contents.
    if (may_list && !may_list(dir, &reason)) {
      names->refused = true;
      *error = input + ": " + reason;
      return false;
    }
    if (!list_directory(dir, &entries, &reason)) {
      *error = (dir.empty() ? std::string(".") : dir) + ": cannot read the folder: " + reason;
      return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    const bool ignore_case = file_names_ignore_case();
    size_t matched = 0;
    for (const directory_entry& entry : entries) {
      if (!match_name(pattern, entry.name, ignore_case)) continue;
      const std::string path = dir + entry.name;
      if (!entry.is_regular) {
        // The open says what it is without opening it ("is a directory, not a log file").
        log_file file;
        std::string what;
        if (!open_log_file(path, &file, &what)) {
          names->skipped.push_back(path + ": " + what + "; skipped");
          continue;
        }
        close_log_file(&file);  // it has become a file since the folder was listed
      }
      // Counted before `take`, so a pattern whose files were all named earlier does not fail as
      // matching nothing.
      ++matched;
      if (!take(path)) return false;
    }
    if (matched == 0) {
      *error = input + ": cannot open: " + missing_file_reason();
      return false;
    }
  }
  return true;
}

// For b at time 100, c without a time and a at time 100, the result is 2, 0, 1: a and b tie and go
// by name, c comes last.
std::vector<size_t> log_read_order(const std::vector<log_order_key>& keys) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const log_order_key& x = keys[a];
    const log_order_key& y = keys[b];
    if (x.has_time != y.has_time) return x.has_time;
    if (x.has_time && x.first_utc != y.first_utc) return x.first_utc < y.first_utc;
    return x.name < y.name;
  });
  return order;
}
