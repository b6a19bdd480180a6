// The set of logs one run reads: the names given with -i (each a file's name, or a pattern
// with `*` and `?` in its last component), expanded by the analyzer itself, and the order in
// which the files are read into one report.
#ifndef ANALYZER_READ_LOG_SET_H_
#define ANALYZER_READ_LOG_SET_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// At most this many files are read in one run: each costs an open file and tables of its own
// while it is read, and a pattern that matches more is more likely a mistake than a site's logs.
inline constexpr size_t k_max_log_files = 10000;

struct log_names {
  std::vector<std::string> files;    // each file once, in the order the names were given
  std::vector<std::string> skipped;  // one message per name passed over, without "analyze: "
  bool refused = false;              // the expansion failed because a folder may not be listed
};

// Says whether the folder `dir` ("" for the working folder) may be listed for a pattern;
// false with a one-line reason in *error. An empty function allows every folder.
using folder_check = std::function<bool(const std::string& dir, std::string* error)>;

// Expands `inputs` (the -i values, in order) into *names. A name without wildcards is taken as
// it is (opening it later says what is wrong with it). A pattern adds the regular files of its
// folder whose names match its last component (see match_name), in byte order; a matching
// name that is not a regular file is passed over with a message in names->skipped. A pattern
// that matches no regular file fails as a missing file does ("PATTERN: cannot open: No such
// file or directory"). A file named twice (by two names, or by two patterns) is read once, with a
// message. A pattern's folder is listed only when `may_list` allows it. Returns false with *error
// (naming the input) when a pattern matches nothing, its folder may not be listed (then
// names->refused) or cannot be read, or when more than k_max_log_files files would be read.
bool expand_log_names(const std::vector<std::string>& inputs, const folder_check& may_list,
                      log_names* names, std::string* error);

// What ordering needs of one file: its name and its first request's time.
struct log_order_key {
  std::string name;
  bool has_time = false;
  int64_t first_utc = 0;  // UTC seconds
};

// The order in which to read `keys`, as indexes into it: by first request's time, ties and
// files without a timed request (those last) by name, so that the report is the same whatever
// order the names came in.
std::vector<size_t> log_read_order(const std::vector<log_order_key>& keys);

#endif  // ANALYZER_READ_LOG_SET_H_
