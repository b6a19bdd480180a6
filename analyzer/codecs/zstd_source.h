// Decoding zstd-compressed logs (logrotate's `compresscmd zstd`): a block_source of the text
// decoded from a source of the stored bytes. Several frames one after the other make one log,
// as `cat a.zst b.zst` gives.
#ifndef ANALYZER_CODECS_ZSTD_SOURCE_H_
#define ANALYZER_CODECS_ZSTD_SOURCE_H_

#include <cstdint>

#include "analyzer/codecs/block_source.h"

// The text decoded from `stored` (of `stored_size` bytes, a hint for the input buffer). Fails
// with read_fault::cut_short when the data ends inside a frame, read_fault::corrupt when it
// does not decode (a changed byte, a wrong checksum, bytes after the last frame that are not
// another frame), and with the error of `stored` when that fails. In a build without libzstd
// every read fails, saying so.
block_source zstd_source(block_source stored, uint64_t stored_size);

#endif  // ANALYZER_CODECS_ZSTD_SOURCE_H_
