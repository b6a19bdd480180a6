// The analyzer's command line: the words the CGI program sends (each option and each value one
// word, options in any order) and the options for use from a terminal.
#ifndef ANALYZER_OPTIONS_OPTIONS_H_
#define ANALYZER_OPTIONS_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/options/letter_table.h"

// The units of time statistics: the letter of -t, the unit's length and its names.
struct time_unit {
  char letter;
  int64_t seconds;
  std::string_view one;   // "minute"
  std::string_view many;  // "minutes" (also the time statistic's JSON key)
};
inline constexpr time_unit k_time_units[] = {
    {'s', 1, "second", "seconds"},
    {'m', 60, "minute", "minutes"},
    {'h', 3600, "hour", "hours"},
};

// The unit of letter `letter`, or null when there is none.
inline const time_unit* find_time_unit(char letter) { return find_letter(k_time_units, letter); }

// One time statistic: hits per bucket of `count` units (a letter of k_time_units).
struct time_item {
  char unit = 's';
  uint64_t count = 0;
  int64_t width_seconds = 0;
};

// One list: its letter (list_kind.h) says what it ranks. With `more_than`, every entry with more
// than `number` hits; otherwise the `number` entries with most hits.
struct list_item {
  char kind = 'c';
  bool more_than = false;
  uint64_t number = 0;           // beyond 10^15 it reads as 10^15 + 1, which no log's hits reach
  std::string number_text = "";  // the number as given, without leading zeros, for reports
};

struct analyze_options {
  bool help = false;
  bool version = false;
  bool html = false;  // -x
  bool json = false;  // --json
  bool has_server_name = false;
  std::string server_name;          // -n
  std::string input;                // the first -i
  std::vector<std::string> inputs;  // every -i, in the order given: names or name patterns
  bool has_output = false;
  std::string output;            // -o
  std::string counts;            // chosen count letters, each once, in the order of k_count_kinds
  std::vector<time_item> times;  // in the order given
  std::vector<list_item> lists;  // in the order given
  std::string order = "ctl";     // -p: the parts, each of 'c', 't', 'l' at most once
  unsigned threads = 0;          // -j; 0 means one per core
  // Not from the command line: the site's cap on the rows of one list (0: none).
  uint64_t max_list_rows = 0;
};

// True when count letter `letter` was chosen.
inline bool has_count(const analyze_options& options, char letter) {
  return options.counts.find(letter) != std::string::npos;
}

// Parses the arguments (without the program name) into *options. On a bad command line returns
// false with a one-line reason in *error (no "analyze:" prefix, no usage hint). -h/--help and
// --version set their flags and stop the parse with success.
bool parse_options(const std::vector<std::string>& args, analyze_options* options,
                   std::string* error);

// Parses the argument of -c ("z", or letters of k_count_letters, count_kind.h). Returns false
// with *error.
bool parse_count_items(std::string_view text, std::string* counts, std::string* error);

// Parses the argument of -t ("z", or items like "s5m5h24", digits may have leading zeros).
bool parse_time_items(std::string_view text, std::vector<time_item>* items, std::string* error);

// Parses the argument of -l ("z", or items like "c+10h20").
bool parse_list_items(std::string_view text, std::vector<list_item>* items, std::string* error);

// Parses the argument of -p: zero to three distinct letters of "ctl".
bool parse_order(std::string_view text, std::string* order, std::string* error);

// The text printed by --help.
std::string usage_text();

#endif  // ANALYZER_OPTIONS_OPTIONS_H_
