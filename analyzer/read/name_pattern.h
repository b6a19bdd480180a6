// Matching file names against the patterns `-i` accepts in the last component of a log's name:
// `*` stands for any run of characters (none included), `?` for exactly one character. The
// analyzer expands these itself, on every platform, since under a web server no shell does.
#ifndef ANALYZER_READ_NAME_PATTERN_H_
#define ANALYZER_READ_NAME_PATTERN_H_

#include <string_view>

// True when `name` holds `*` or `?`.
bool has_wildcards(std::string_view name);

// True when the whole of `name` (one component, no separator) matches `pattern`. A character is
// one UTF-8 sequence where the bytes form one, otherwise one byte, so `?` matches "é" as one
// character. With `ignore_case`, ASCII letters match either case (as Windows names do). As the
// shells do it, a name that begins with '.' is matched only by a pattern that begins with '.',
// so `*` does not pick up hidden files; "." and ".." never match.
bool match_name(std::string_view pattern, std::string_view name, bool ignore_case);

#endif  // ANALYZER_READ_NAME_PATTERN_H_
