#include "analyzer/read/name_pattern.h"

#include <cstddef>

namespace {

// Length of the character that starts name[at]: a whole UTF-8 sequence when the bytes form
// one, otherwise one byte.
size_t character_length(std::string_view name, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(name[at]);
  size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (at + length > name.size()) return 1;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(name[at + k]) & 0xC0) != 0x80) return 1;
  return length;
}

char fold(char c, bool ignore_case) {
  return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool match_name(std::string_view pattern, std::string_view name, bool ignore_case) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  // Greedy matching with one backtracking point, the last `*` seen: linear in practice and
  // never exponential, whatever the pattern.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos;  // index in pattern just after the last '*'
  size_t star_n = 0;                     // where in name that '*' resumes matching
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_n = n;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += character_length(name, n);
      continue;
    }
    if (p < pattern.size() && fold(pattern[p], ignore_case) == fold(name[n], ignore_case)) {
      ++p;
      ++n;
      continue;
    }
    if (star == std::string_view::npos) return false;
    // Let the last '*' take one more character and try again from there.
    star_n += character_length(name, star_n);
    n = star_n;
    p = star;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
