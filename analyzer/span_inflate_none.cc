// Span inflating in a build whose inflater cannot start at any bit (zlib's build): not done;
// one member is then inflated by one thread.
#include <zlib.h>

#include <algorithm>

#include "analyzer/read_error.h"
#include "analyzer/span_inflate.h"

bool span_inflate_supported() { return false; }

uint32_t span_crc32(uint32_t crc, std::string_view text) {
  while (!text.empty()) {
    const size_t n = std::min<size_t>(text.size(), 1u << 30);
    crc = static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n)));
    text.remove_prefix(n);
  }
  return crc;
}


bool span_decodes(const uint8_t*, size_t, uint64_t, size_t) { return false; }

bool inflate_span_tail(const uint8_t*, size_t, uint64_t, uint64_t, bool, size_t, inflated_span*,
                       std::string* why) {
  *why = "not in this build";
  return false;
}

block_source span_text_source(const uint8_t*, size_t, uint64_t, uint64_t, std::string_view,
                              size_t) {
  block_source source;
  source.read = [](char*, size_t, std::string* error) -> int64_t {
    *error = read_error_text(read_fault::codec);
    return -1;
  };
  source.consumed = [] { return uint64_t{0}; };
  return source;
}
