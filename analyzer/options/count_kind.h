// The counts the report can show (-c), one row of one table each: the letter that chooses it,
// its label, its JSON key, how its value is taken from a tally and what its share is of. The
// option parser, the report's layout and its JSON writer all read this table, so a new count
// is one new row.
#ifndef ANALYZER_OPTIONS_COUNT_KIND_H_
#define ANALYZER_OPTIONS_COUNT_KIND_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzer/options/letter_table.h"
#include "analyzer/tally/tally.h"

struct count_kind {
  char letter;
  std::string_view label;     // "Responses 404 (not found)"
  std::string_view json_key;  // "status_404"; its share, when it has one, is json_key + "_share"
  bool kilobytes;             // the value is bytes, shown in text and HTML as kilobytes
  uint64_t (*value)(const log_tally& tally);
  // The whole that the value is a share of, or null when the report shows no share.
  uint64_t (*share_of)(const log_tally& tally);
};

namespace count_kind_detail {
inline uint64_t requests(const log_tally& t) { return t.requests; }
}  // namespace count_kind_detail

// Every count, in the order the report lists them (and -c sorts the letters chosen).
inline constexpr count_kind k_count_kinds[] = {
    {'h', "Requests (hits)", "hits", false, count_kind_detail::requests, nullptr},
    {'n', "Responses 304 (not modified)", "status_304", false,
     [](const log_tally& t) { return t.status_304; }, count_kind_detail::requests},
    {'r', "Responses 302 (found)", "status_302", false,
     [](const log_tally& t) { return t.status_302; }, count_kind_detail::requests},
    {'f', "Responses 404 (not found)", "status_404", false,
     [](const log_tally& t) { return t.status_404; }, count_kind_detail::requests},
    {'e', "Responses 500 (server error)", "status_500", false,
     [](const log_tally& t) { return t.status_500; }, count_kind_detail::requests},
    {'u', "Distinct URLs", "distinct_urls", false,
     [](const log_tally& t) { return table_size(t.urls); }, nullptr},
    {'o', "Distinct client hosts", "distinct_hosts", false,
     [](const log_tally& t) { return table_size(t.hosts); }, nullptr},
    {'k', "Kilobytes sent", "bytes", true, [](const log_tally& t) { return t.bytes; }, nullptr},
    // The cache estimate: GETs answered 304 as a share of the GETs answered 200 or 304. The
    // report adds two rows after it (GETs answered, bytes saved) and JSON an object of its own.
    {'c', "Cache: GET requests answered 304", "cache", false,
     [](const log_tally& t) { return t.get_304; },
     [](const log_tally& t) { return t.get_full + t.get_304; }},
};

// The count letters in the order of k_count_kinds: "hnrfeuokc".
inline constexpr std::string_view k_count_letters = letters_text<k_count_kinds>;

// The kind of count letter `letter`, or null when there is none.
inline const count_kind* find_count_kind(char letter) { return find_letter(k_count_kinds, letter); }

#endif  // ANALYZER_OPTIONS_COUNT_KIND_H_
