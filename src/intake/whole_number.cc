#include "intake/whole_number.h"

namespace {

constexpr uint64_t k_saturation = UINT64_C(1) << 62;

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

whole_number read_whole_number(std::string_view text) {
  whole_number number;
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    number.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (number.magnitude < k_saturation) {
      number.magnitude = number.magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    }
  }
  return number;
}
