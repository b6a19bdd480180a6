/*
 * Runs match_name over a table of patterns and names, each row holding the answer it expects, and
 * checks has_wildcards by itself. The rows cover hidden names, case folding, UTF-8 and
 * backtracking as well as plain wildcards.
 */
#include "analyzer/read/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct match_case {
  const char* pattern;
  const char* name;
  bool ignore_case;
  bool matches;
};

TEST(MatchName, WildcardsStandForCharacters) {
  // "*a*b*c" fails on "aXbYcZ" because, once c has matched, the left-over Z sends the last '*' on
  // to the end of the name with c unmatched again. In a new row, a hex escape swallows every hex
  // digit after it; here the '.' ends \xa9.
  const match_case cases[] = {
      {"access.log*", "access.log", false, true},
      {"access.log*", "access.log.1", false, true},
      {"access.log*", "access.log.2.gz", false, true},
      {"access.log*", "error.log", false, false},
      {"access.log*", "xaccess.log", false, false},
      {"*.log", "a.log", false, true},
      {"*.log", "a.log.1", false, false},
      {"*.log", ".log", false, false},  // a hidden name needs a leading '.'
      {".*", ".hidden", false, true},
      {"*", ".", false, false},
      {"*", "..", false, false},
      {".*", "..", false, false},
      {"u_ex24??.log", "u_ex2401.log", false, true},
      {"u_ex24??.log", "u_ex240.log", false, false},
      {"u_ex24??.log", "u_ex24010.log", false, false},
      {"u_ex24*.log", "U_EX240101.LOG", true, true},  // Windows names ignore case
      {"u_ex24*.log", "U_EX240101.LOG", false, false},
      {"caf?.log", "caf\xc3\xa9.log", false, true},  // '?' is one UTF-8 character
      {"caf??.log", "caf\xc3\xa9.log", false, false},
      {"caf?.log", "caf\xe9.log", false, true},  // or one byte that is not UTF-8
      {"*a*b*c", "aXbYc", false, true},
      {"*a*b*c", "aXbYcZ", false, false},
      {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
      {"**", "x", false, true},
      {"a?", "a", false, false},
      {"*?", "", false, false},
      {"access.log", "access.log", false, true},
  };
  for (const match_case& c : cases) {
    // EXPECT, not ASSERT, lets the loop go on, so one run shows every failing row.
    EXPECT_EQ(c.matches, match_name(c.pattern, c.name, c.ignore_case))
        << c.pattern << " against " << c.name << (c.ignore_case ? " (any case)" : "");
  }
}

TEST(MatchName, TellsPatternsFromNames) {
  EXPECT_TRUE(has_wildcards("access.log*"));
  EXPECT_TRUE(has_wildcards("u_ex24??.log"));
  EXPECT_FALSE(has_wildcards("access.log.1"));
  EXPECT_FALSE(has_wildcards("[ab].log"));  // only * and ? are wildcards
}

}  // namespace
