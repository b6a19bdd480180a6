// The two made-up windows span inflaters decode under (span_inflate.h). Position p reads
// p % 256 in the first and (p + 1 + p / 256) % 256 in the second: never the same byte, and
// the pair gives p back.
#ifndef ANALYZER_CODECS_SPAN_WINDOW_H_
#define ANALYZER_CODECS_SPAN_WINDOW_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "analyzer/codecs/span_inflate.h"

inline const std::array<uint8_t, k_deflate_window>& made_up_window(int which) {
  static const auto windows = [] {
    std::array<std::array<uint8_t, k_deflate_window>, 2> w{};
    for (size_t p = 0; p < k_deflate_window; ++p) {
      w[0][p] = static_cast<uint8_t>(p);
      w[1][p] = static_cast<uint8_t>(p + 1 + p / 256);
    }
    return w;
  }();
  return windows[which];
}

// The window position whose copies read `first` and `second` (which differ).
inline size_t window_position(uint8_t first, uint8_t second) {
  return size_t{static_cast<uint8_t>(second - first - 1)} * 256 + first;
}

#endif  // ANALYZER_CODECS_SPAN_WINDOW_H_
