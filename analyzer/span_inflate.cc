#include "analyzer/span_inflate.h"

#include <algorithm>

#include "analyzer/span_window.h"

bool resolve_span(inflated_span* span, std::string_view window) {
  window = window.substr(window.size() - std::min(window.size(), k_deflate_window));
  // Window positions before the stream's start, when it has less than a window before the span.
  const size_t missing = k_deflate_window - window.size();
  for (size_t i = 0; i < span->other.size(); ++i) {
    const auto a = static_cast<uint8_t>(span->text[i]);
    const auto b = static_cast<uint8_t>(span->other[i]);
    if (a == b) continue;
    const size_t at = window_position(a, b);
    if (at < missing) return false;
    span->text[i] = window[at - missing];
  }
  return true;
}

std::string window_after(std::string_view before, std::string_view text) {
  if (text.size() >= k_deflate_window) return std::string(text.substr(text.size() - k_deflate_window));
  const size_t keep = std::min(before.size(), k_deflate_window - text.size());
  std::string window(before.substr(before.size() - keep));
  window.append(text);
  return window;
}
