#include "analyzer/codecs/gzip_header.h"

#include <cstring>

namespace {

constexpr size_t k_fixed_size = 10;  // magic, method, flags, time, extra flags, system
constexpr uint8_t k_fhcrc = 0x02;
constexpr uint8_t k_fextra = 0x04;
constexpr uint8_t k_fname = 0x08;
constexpr uint8_t k_fcomment = 0x10;

}  // namespace

gzip_header read_gzip_header(std::string_view bytes) {
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const auto fault = [](gzip_header_fault f) { return gzip_header{.fault = f}; };
  if (bytes.substr(0, k_gzip_magic.size()) != k_gzip_magic.substr(0, size))
    return fault(gzip_header_fault::not_gzip);
  if (size > 2 && h[2] != static_cast<uint8_t>(k_gzip_member_start[2]))
    return fault(gzip_header_fault::unknown_method);
  if (size > k_gzip_flags_at && (h[k_gzip_flags_at] & k_gzip_reserved_flags) != 0)
    return fault(gzip_header_fault::reserved_flags);
  if (size < k_fixed_size) return fault(gzip_header_fault::cut_short);
  const uint8_t flags = h[k_gzip_flags_at];
  size_t at = k_fixed_size;
  if ((flags & k_fextra) != 0) {  // a length of two bytes, low byte first, then that many bytes
    if (size - at < 2) return fault(gzip_header_fault::cut_short);
    at += 2 + (h[at] | size_t{h[at + 1]} << 8);
    if (at > size) return fault(gzip_header_fault::cut_short);
  }
  for (const uint8_t field : {k_fname, k_fcomment}) {  // text up to a zero byte
    if ((flags & field) == 0) continue;
    const void* zero = at < size ? std::memchr(h + at, 0, size - at) : nullptr;
    if (zero == nullptr) return fault(gzip_header_fault::cut_short);
    at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - h) + 1;
  }
  if ((flags & k_fhcrc) != 0) {  // the low two bytes of the header's CRC-32
    if (size - at < 2) return fault(gzip_header_fault::cut_short);
    at += 2;
  }
  return gzip_header{.length = at};
}
