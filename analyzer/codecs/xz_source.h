// Decoding xz-compressed logs (logrotate's `compresscmd xz`): a block_source of the text decoded
// from a source of the stored bytes. Several streams one after the other (with the padding the
// format allows between them) make one log.
#ifndef ANALYZER_CODECS_XZ_SOURCE_H_
#define ANALYZER_CODECS_XZ_SOURCE_H_

#include <cstdint>

#include "analyzer/codecs/block_source.h"

// The text decoded from `stored` (of `stored_size` bytes, a hint for the input buffer). Fails
// with read_fault::cut_short when the data ends inside a stream, read_fault::corrupt when it
// does not decode, read_fault::out_of_memory when a stream asks for more memory than a log's
// decoder is allowed (256 MB; xz -9 needs 65 MB), and with the error of `stored` when that
// fails.
block_source xz_source(block_source stored, uint64_t stored_size);

#endif  // ANALYZER_CODECS_XZ_SOURCE_H_
