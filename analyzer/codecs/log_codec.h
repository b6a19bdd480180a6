// The compressed forms a log may be stored in, told apart by their first bytes. Each codec is
// a row of one table: its name, its magic bytes and the function that makes a decoding
// block_source over the stored bytes. Adding a codec is adding a row (and its decoder).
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
  // threads (member_scan.h), or null for a codec read as one stream only.
  const inflate_backend* (*member_backend)() = nullptr;
};

// How many first bytes of a log find_log_codec needs at most.
inline constexpr size_t k_codec_magic_bytes = 10;

// The codec whose magic `head` (the first bytes of a log, up to k_codec_magic_bytes) starts
// with, or null for a log stored as plain text. Returns a row of a static table.
const log_codec* find_log_codec(std::string_view head);

#endif  // ANALYZER_CODECS_LOG_CODEC_H_
