// The lists the report can show (-l), one row each: the letter that chooses it, which of the
// tally's tables it ranks, and its words in the report and in JSON. The option parser, the
// tally's config, the report's figures, its layout and its JSON writer all read this table,
// so that a letter's meaning has one home.
#ifndef ANALYZER_OPTIONS_LIST_KIND_H_
#define ANALYZER_OPTIONS_LIST_KIND_H_

#include <cstddef>
#include <string_view>

#include "analyzer/options/letter_table.h"

// The tally's table a list ranks.
enum class list_subject { urls, hosts };

struct list_kind {
  char letter;
  list_subject subject;
  std::string_view title;     // "URLs" (with more than N hits)
  std::string_view one;       // "URL" (the 1 URL with most hits)
  std::string_view many;      // "URLs" (the 10 URLs with most hits)
  std::string_view column;    // heading of the name column: "URL"
  std::string_view json_key;  // "urls"; the count of entries left out is json_key + "_more"
};

inline constexpr list_kind k_list_kinds[] = {
    {'c', list_subject::urls, "URLs", "URL", "URLs", "URL", "urls"},
    {'h', list_subject::hosts, "Client hosts", "client host", "client hosts", "Host", "hosts"},
};

// The list letters in the order of k_list_kinds: "ch".
inline constexpr std::string_view k_list_letters = letters_text<k_list_kinds>;

// The kind of list letter `letter`, or null when there is none.
inline const list_kind* find_list_kind(char letter) { return find_letter(k_list_kinds, letter); }

// The kind of a list the option parser accepted (its letter is one of k_list_letters).
inline const list_kind& list_kind_of(char letter) { return *find_list_kind(letter); }

#endif  // ANALYZER_OPTIONS_LIST_KIND_H_
