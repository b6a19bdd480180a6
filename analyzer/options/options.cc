/*
 * Turns the words of the command line into an analyze_options and words the help text.
 * parse_options walks the arguments once and hands the values of -c, -t, -l and -p to one parser
 * each, which writes its result straight into the options. Those parsers check letters against
 * tables or a fixed set, and numbers go through read_number, which eats digits from the front of a
 * view so that the caller goes on with what is left. The first error ends the parse with a
 * message, and the output may then be partly filled, so callers must look at the result before
 * using it.
 */
#include "analyzer/options/options.h"

#include <algorithm>

#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/options/count_kind.h"
#include "analyzer/options/list_kind.h"

namespace {

// Reads decimal digits from the front of *text into *value. Leading zeros are allowed; a value
// above 10^15 reads as 10^15 + 1: no log holds that many hits, so a list bound means the same,
// the callers refuse it as a period or a thread count, and the arithmetic never overflows.
bool read_number(std::string_view* text, uint64_t* value) {
  constexpr uint64_t k_cap = 1000000000000001ull;
  size_t i = 0;
  uint64_t v = 0;
  while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9') {
    // Capping at each digit, not once at the end, bounds the next step: v * 10 + 9 is at most
    // about 10^16, far inside 64 bits. Once capped, v stays capped, because ten times the cap is
    // above it again.
    v = std::min(v * 10 + static_cast<uint64_t>((*text)[i] - '0'), k_cap);
    ++i;
  }
  // Without a digit both *text and *value stay as they were, so a caller can tell a missing number
  // from a 0 that was given.
  if (i == 0) return false;
  text->remove_prefix(i);
  *value = v;
  return true;
}

std::string quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q.push_back('\'');
  return q;
}

}  // namespace

// Marks the letters chosen and then writes them out in table order, so "kh" gives "hk" and "hh"
// gives "h": a repeated letter is no error here, unlike in -t and -l. "z" counts only as the whole
// argument; in "hz" it is an unknown letter.
bool parse_count_items(std::string_view text, std::string* counts, std::string* error) {
  counts->clear();
  if (text == "z") return true;
  if (text.empty()) {
    *error = "-c needs count letters or z";
    return false;
  }
  bool chosen[k_count_letters.size()] = {};
  for (char c : text) {
    size_t at = k_count_letters.find(c);
    if (at == std::string_view::npos || c == '\0') {
      *error = "-c: unknown count letter " + quoted(std::string_view(&c, 1)) +
               " (letters: " + std::string(k_count_letters) + ", or z)";
      return false;
    }
    chosen[at] = true;
  }
  // Walking the table instead of the text gives the order that analyze_options promises for
  // counts.
  for (size_t i = 0; i < k_count_letters.size(); ++i)
    if (chosen[i]) counts->push_back(k_count_letters[i]);
  return true;
}

// Each turn of the loop takes one letter and the digits after it, with no separator: "m5h24" gives
// widths of 300 and 86400 seconds. Items read before an error stay in *items.
bool parse_time_items(std::string_view text, std::vector<time_item>* items, std::string* error) {
  items->clear();
  if (text == "z") return true;
  if (text.empty()) {
    *error = "-t needs time items such as h24, or z";
    return false;
  }
  while (!text.empty()) {
    const char unit = text.front();
    const time_unit* kind = find_time_unit(unit);
    if (kind == nullptr) {
      *error = "-t: unknown time letter " + quoted(text.substr(0, 1)) +
               " (letters: " + listed_letters(k_time_units) + ")";
      return false;
    }
    text.remove_prefix(1);
    time_item item;
    item.unit = unit;
    if (!read_number(&text, &item.count)) {
      *error = std::string("-t: ") + unit + " needs a number of " + std::string(kind->many);
      return false;
    }
    if (item.count == 0) {
      *error = std::string("-t: the period of ") + unit + " must not be 0";
      return false;
    }
    // A hundred years is more than any log spans; longer periods only risk overflow.
    if (item.count > 3200000000ull / static_cast<uint64_t>(kind->seconds)) {
      *error = std::string("-t: the period of ") + unit + " is too long";
      return false;
    }
    // Only the letters are compared: "m5m10" is refused, while "s60m1" passes although both widths
    // are 60 seconds.
    for (const time_item& other : *items) {
      if (other.unit == unit) {
        *error = std::string("-t: ") + unit + " is given twice";
        return false;
      }
    }
    item.width_seconds = static_cast<int64_t>(item.count) * kind->seconds;
    items->push_back(item);
  }
  return true;
}

// Works like parse_time_items, with an optional '+' between letter and digits. Zero is accepted
// here: "c+0" asks for every URL with more than 0 hits.
bool parse_list_items(std::string_view text, std::vector<list_item>* items, std::string* error) {
  items->clear();
  if (text == "z") return true;
  if (text.empty()) {
    *error = "-l needs list items such as c10, or z";
    return false;
  }
  while (!text.empty()) {
    const char kind = text.front();
    if (find_list_kind(kind) == nullptr) {
      *error = "-l: unknown list letter " + quoted(text.substr(0, 1)) +
               " (letters: " + listed_letters(k_list_kinds) + ")";
      return false;
    }
    text.remove_prefix(1);
    list_item item;
    item.kind = kind;
    if (!text.empty() && text.front() == '+') {
      item.more_than = true;
      text.remove_prefix(1);
    }
    // Kept from before read_number moves text on; the difference in length is what it consumed.
    // For "c+0010h20", digits is "0010h20" and text becomes "h20", so 7 - 3 = 4 characters,
    // "0010", are the number.
    const std::string_view digits = text;
    if (!read_number(&text, &item.number)) {
      *error = std::string("-l: ") + kind + " needs a number";
      return false;
    }
    item.number_text = digits.substr(0, digits.size() - text.size());
    const size_t nonzero = item.number_text.find_first_not_of('0');
    // "0010" becomes "10". When every digit is zero, all but one are erased, so "000" becomes "0"
    // and not an empty text. The text keeps all its other digits even where number was capped.
    item.number_text.erase(0, nonzero == std::string::npos ? item.number_text.size() - 1 : nonzero);
    for (const list_item& other : *items) {
      if (other.kind == kind) {
        *error = std::string("-l: ") + kind + " is given twice";
        return false;
      }
    }
    items->push_back(item);
  }
  return true;
}

// An empty text succeeds and leaves an empty order, meaning no parts. The letters collected so far
// serve as the record of repeats.
bool parse_order(std::string_view text, std::string* order, std::string* error) {
  order->clear();
  for (char c : text) {
    if (c != 'c' && c != 't' && c != 'l') {
      *error = "-p: unknown part letter " + quoted(std::string_view(&c, 1)) + " (letters: c, t, l)";
      return false;
    }
    if (order->find(c) != std::string::npos) {
      *error = std::string("-p: part ") + c + " is given twice";
      return false;
    }
    order->push_back(c);
  }
  return true;
}

// Starts from fresh defaults, so nothing set in *options earlier survives. Checks that involve
// several options wait until the loop ends, because options may come in any order.
bool parse_options(const std::vector<std::string>& args, analyze_options* options,
                   std::string* error) {
  *options = analyze_options{};
  bool seen_input = false;
  std::string seen;  // options given so far, to refuse repeats
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Returns at once, so later words are not looked at and -i is not required; an error in an
    // earlier word still wins.
    if (word == "-h" || word == "--help") {
      options->help = true;
      return true;
    }
    if (word == "--version") {
      options->version = true;
      return true;
    }
    if (word == "-x") {
      options->html = true;
      continue;
    }
    if (word == "--json") {
      options->json = true;
      continue;
    }
    // Only whole words match, so a value joined to its option, as in "-j4", is an unknown option.
    // A match also guarantees that word[1] exists below.
    const bool takes_value = word == "-n" || word == "-i" || word == "-o" || word == "-c" ||
                             word == "-t" || word == "-l" || word == "-p" || word == "-j";
    if (!takes_value) {
      *error = word.size() > 0 && word[0] == '-' ? "unknown option " + quoted(word)
                                                 : "unexpected argument " + quoted(word);
      return false;
    }
    const char letter = word[1];
    // -i may be given several times: every log named is read into one report.
    if (letter != 'i' && seen.find(letter) != std::string::npos) {
      *error = word + " is given twice";
      return false;
    }
    seen.push_back(letter);
    if (letter == 'p') {
      // The order may be empty, and then -p can be the last word; an order never starts
      // with '-', so a following option is not taken as its value.
      std::string_view value;
      // In "-p -x" the order stays empty and -x is read as the next option. An empty word is
      // consumed as an empty order.
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        value = args[++i];
      }
      if (!parse_order(value, &options->order, error)) return false;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = word + " needs an argument";
      return false;
    }
    // Taken whatever it begins with: after "-o", the word "-x" is a file name, not an option.
    const std::string& value = args[++i];
    switch (letter) {
      case 'n':
        options->has_server_name = true;
        options->server_name = value;
        break;
      case 'i':
        if (value.empty()) {
          *error = "-i needs the name of a log file";
          return false;
        }
        if (!seen_input) options->input = value;
        seen_input = true;
        options->inputs.push_back(value);
        break;
      case 'o':
        if (value.empty()) {
          *error = "-o needs the name of an output file";
          return false;
        }
        options->has_output = true;
        options->output = value;
        break;
      case 'c':
        if (!parse_count_items(value, &options->counts, error)) return false;
        break;
      case 't':
        if (!parse_time_items(value, &options->times, error)) return false;
        break;
      case 'l':
        if (!parse_list_items(value, &options->lists, error)) return false;
        break;
      case 'j': {
        std::string_view v = value;
        uint64_t n = 0;
        // The view must be used up, so "4x" fails on the "x" left over. The upper bound also
        // catches capped numbers and makes the cast to unsigned lossless.
        if (!read_number(&v, &n) || !v.empty() || n == 0 || n > 1024) {
          *error = "-j needs a number of threads from 1 to 1024";
          return false;
        }
        options->threads = static_cast<unsigned>(n);
        break;
      }
    }
  }
  if (!seen_input) {
    *error = "no log file given (-i LOG)";
    return false;
  }
  if (options->html && options->json) {
    *error = "-x and --json exclude each other";
    return false;
  }
  return true;
}

// The raw string is split in two so that the codecs of this build can be put in between. The
// letters and limits in it are written by hand, so a change to the tables or the -j default must
// be repeated here.
std::string usage_text() {
  return R"(Usage: analyze [-n NAME] [-x | --json] -i LOG [-o OUT] [-c ITEMS] [-t ITEMS]
               [-l ITEMS] [-p ORDER] [-j THREADS]
Reads a web server access log, telling its format from its content (NCSA
Common or Combined, Apache vhost_combined, W3C Extended, the IIS log format,
AWS load balancers and S3, Cloud Storage, Squid, Caddy, nginx or Traefik JSON,
HAProxy; plain or compressed) and writes a report of the statistics chosen.
Compressed logs this build reads: )" +
         codecs_read() + R"(.

  -i LOG      the log file to read (required); may be given several times,
              and may be a pattern with * and ? in its last component, as
              in logs/access.log*: every file it matches is read
  -o OUT      write the report into OUT instead of standard output; OUT is
              replaced only when it is an earlier report of analyze
  -n NAME     name of the server, shown in the report title
  -x          write HTML (a complete page with -o, a fragment otherwise)
  --json      write the report as one JSON document
  -j THREADS  number of threads (default: one per core, at most 16; under a
              web server half the cores, or ANALYZE_THREADS)
  -h, --help  show this text;  --version  show the version

  -c ITEMS    counts, z for none:
                h requests (hits)          n responses 304 (not modified)
                r responses 302 (found)    f responses 404 (not found)
                e responses 500 (error)    u distinct URLs (query dropped)
                o distinct client hosts    k kilobytes sent
                c cache: GET requests answered 304, their share of GET
                  requests answered 200 or 304, and the kilobytes saved
  -t ITEMS    hits per time bucket, z for none: sN (N seconds), mN (N
              minutes), hN (N hours), e.g. s5m5h24, in the log's time zone
  -l ITEMS    lists, z for none: cN the N URLs with most hits, c+N every URL
              with more than N hits; hN, h+N the same for client hosts
  -p ORDER    order of the parts: c counts, t time, l lists (default ctl);
              may be empty

Exit status: 0 success, 2 bad command line, 3 log missing, unreadable or in
no format read,
4 output cannot be written; under a web server also 5 to 7 refused by the
site's policy, 8 busy (no run slot came free in time), 9 a limit of the site
reached (memory, report size, processor time).

Under a web server (GATEWAY_INTERFACE set) the site's configuration limits each
run through ANALYZE_MAX_RUNS, ANALYZE_MAX_MEMORY_MB, ANALYZE_MAX_LIST_ROWS,
ANALYZE_MAX_REPORT_MB, ANALYZE_MAX_CPU_SECONDS and ANALYZE_THREADS (0 lifts a
limit; elsewhere they apply only when set).
)";
}
