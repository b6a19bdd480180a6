#include "intake/form_field.h"

#include "intake/form_body.h"
#include "intake/whole_number.h"

std::optional<std::string> form_value(std::string_view name) {
  const size_t n = name.size();
  for (const std::string& entry : form_fields) {
    if (entry.size() > n && entry[n] == '=' && entry.compare(0, n, name) == 0) {
      if (entry.size() == n + 1) return std::nullopt;
      return entry.substr(n + 1);
    }
  }
  return std::nullopt;
}

bool is_all_digits(const std::optional<std::string>& value) {
  if (!value) return true;
  for (char c : *value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int32_t flag_number(std::string_view text) {
  const whole_number number = read_whole_number(text);
  if (number.negative) {
    if (number.magnitude >= UINT64_C(2147483648)) return INT32_MIN;
    return -static_cast<int32_t>(number.magnitude);
  }
  if (number.magnitude > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(number.magnitude);
}

int32_t read_flag_field(std::string_view name, int32_t absent_value) {
  const std::optional<std::string> value = form_value(name);
  if (!value) return absent_value;
  return flag_number(*value);
}
