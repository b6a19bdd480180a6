// Decoding bzip2-compressed logs (logrotate's `compresscmd bzip2`): a block_source of the text
// decoded from a source of the stored bytes. Several streams one after the other make one log,
// as `cat a.bz2 b.bz2` and parallel compressors give.
#ifndef ANALYZER_CODECS_BZIP2_SOURCE_H_
#define ANALYZER_CODECS_BZIP2_SOURCE_H_

#include <cstdint>

#include "analyzer/codecs/block_source.h"

// The text decoded from `stored` (of `stored_size` bytes, a hint for the input buffer). Fails
// with read_fault::cut_short when the data ends inside a stream, read_fault::corrupt when it
// does not decode (a changed byte, a wrong checksum, bytes after the last stream that are not
// another stream), and with the error of `stored` when that fails.
block_source bzip2_source(block_source stored, uint64_t stored_size);

#endif  // ANALYZER_CODECS_BZIP2_SOURCE_H_
