// What the tables of the command line's letters (count_kind.h, list_kind.h, the time units of
// options.h) share: each is an array of rows with a `letter`, looked up by it, whose letters
// are listed in messages and parsed in the table's order.
#ifndef ANALYZER_OPTIONS_LETTER_TABLE_H_
#define ANALYZER_OPTIONS_LETTER_TABLE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The letters of `rows`, in their order.
template <typename Row, size_t N>
constexpr std::array<char, N> letters_of(const Row (&rows)[N]) {
  std::array<char, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = rows[i].letter;
  return out;
}

// The letters of the table `rows` as text, in their order: "ch".
template <const auto& rows>
inline constexpr auto letters_array = letters_of(rows);
template <const auto& rows>
inline constexpr std::string_view letters_text(letters_array<rows>.data(),
                                               letters_array<rows>.size());

// The row of `rows` with letter `letter`, or null when there is none.
template <typename Row, size_t N>
constexpr const Row* find_letter(const Row (&rows)[N], char letter) {
  for (const Row& row : rows)
    if (row.letter == letter) return &row;
  return nullptr;
}

// The letters of `rows` as a message lists them: "c, h".
template <typename Row, size_t N>
std::string listed_letters(const Row (&rows)[N]) {
  std::string out;
  for (const Row& row : rows) out += (out.empty() ? "" : ", ") + std::string(1, row.letter);
  return out;
}

#endif  // ANALYZER_OPTIONS_LETTER_TABLE_H_
