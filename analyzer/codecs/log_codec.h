// The compressed forms a log may be stored in, told apart by their first bytes. Each codec is
// a row of one table: its name, its magic bytes, the function that makes a decoding
// block_source over the stored bytes, and what else the readers may do with its logs (read its
// members on several threads, cut one member into stretches, read on past its members). The
// readers ask the row, never the name. Adding a codec is adding a row (and its decoder).
#ifndef ANALYZER_CODECS_LOG_CODEC_H_
#define ANALYZER_CODECS_LOG_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzer/codecs/block_source.h"

struct inflate_backend;

struct log_codec {
  std::string_view name;   // "gzip"
  std::string_view magic;  // the bytes every stored log of this codec starts with
  // A source of the decoded text of `stored`, whose size is `stored_size` (a hint for buffer
  // sizes). Data cut short or corrupt makes the source fail, never end early.
  block_source (*decode)(block_source stored, uint64_t stored_size);
  // For a codec whose first bytes vary (bzip2 names its block size there): tells its start
  // from `head` in place of `magic`.
  bool (*matches)(std::string_view head) = nullptr;
  // The decoder of one member at a time, for reading a log of many members on several
  // threads (member_scan.h), or null for a codec read as one stream only. Each member begins
  // with `magic` and decodes on its own.
  const inflate_backend* (*member_backend)() = nullptr;
  // True when one member can be cut at its deflate blocks and decoded on several threads
  // (member_split.h), as a log of one large member needs to be read in parallel.
  bool splits_one_member = false;
  // For a codec whose logs may go on in plain text after their members (`cat access.log.2.gz
  // access.log.1`, a rotated set joined oldest first): the text of all of `log`, its members
  // decoded and the plain text after them passed through, in place of decode. Null where
  // such a log is refused as corrupt.
  block_source (*decode_with_text)(const stored_log& log) = nullptr;
};

// How many first bytes of a log find_log_codec needs at most.
inline constexpr size_t k_codec_magic_bytes = 10;

// The codec whose magic `head` (the first bytes of a log, up to k_codec_magic_bytes) starts
// with, or null for a log stored as plain text. Returns a row of a static table.
const log_codec* find_log_codec(std::string_view head);

#endif  // ANALYZER_CODECS_LOG_CODEC_H_
