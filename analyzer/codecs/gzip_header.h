// The header of a gzip member: the bytes that begin every member and the fields that may follow
// them. The readers that find members in a log, cut one member into stretches or check a
// member's flags as it streams past all take the header's layout from here.
#ifndef ANALYZER_CODECS_GZIP_HEADER_H_
#define ANALYZER_CODECS_GZIP_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The two bytes every gzip member begins with.
inline constexpr std::string_view k_gzip_magic("\x1f\x8b", 2);
// The magic and the method byte of deflate, the only method the format defines: what a member
// this reader can inflate begins with.
inline constexpr std::string_view k_gzip_member_start("\x1f\x8b\x08", 3);
// The offset of the flag byte in a header, and the bits of it that no version of the format
// defines: a member that sets them may carry fields no reader can skip.
inline constexpr size_t k_gzip_flags_at = 3;
inline constexpr uint8_t k_gzip_reserved_flags = 0xe0;

// Why bytes are not the header of a gzip member.
enum class gzip_header_fault {
  none,
  not_gzip,        // the first two bytes are not the magic
  unknown_method,  // the method byte is not deflate's
  reserved_flags,  // a flag bit no version of the format defines is set
  cut_short,       // the bytes end before the header does
};

struct gzip_header {
  gzip_header_fault fault = gzip_header_fault::none;
  size_t length = 0;  // when fault is none: the header's bytes, where the deflate data begins
};

// Reads the header of the gzip member that `bytes` begin with: the fixed ten bytes, then the
// optional fields its flags announce (FEXTRA, FNAME, FCOMMENT, FHCRC). The header's checksum
// is skipped, not checked: the inflater checks it when it decodes the member. A fault in the
// bytes at hand is reported before cut_short, so a prefix of a header is cut_short and a prefix
// of anything else is not.
gzip_header read_gzip_header(std::string_view bytes);

#endif  // ANALYZER_CODECS_GZIP_HEADER_H_
