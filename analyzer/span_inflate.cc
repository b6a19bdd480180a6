#include "analyzer/span_inflate.h"

#include "analyzer/span_window.h"

bool resolve_span(inflated_span* span, std::string_view window, size_t from, size_t to) {
  const size_t marked = std::min(to, span->other.size());
  auto* text = reinterpret_cast<uint8_t*>(span->text.data());
  const auto* other = reinterpret_cast<const uint8_t*>(span->other.data());
  const auto* before = reinterpret_cast<const uint8_t*>(window.data());
  if (window.size() >= k_deflate_window) {
    // Nearly half of all bytes may be copies from the window, and no branch guesses which:
    // every byte is looked up, and kept where both decodes agree.
    before += window.size() - k_deflate_window;
    for (size_t i = from; i < marked; ++i) {
      const uint8_t a = text[i];
      const uint8_t b = other[i];
      const uint8_t copy = before[window_position(a, b) & (k_deflate_window - 1)];
      text[i] = a == b ? a : copy;
    }
    return true;
  }
  // The stream's first 32 KB: copies from before its start are refused.
  const size_t missing = k_deflate_window - window.size();
  for (size_t i = from; i < marked; ++i) {
    if (text[i] == other[i]) continue;
    const size_t at = window_position(text[i], other[i]);
    if (at < missing) return false;
    text[i] = before[at - missing];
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
