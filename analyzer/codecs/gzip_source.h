// Decoding gzip-compressed logs: a block_source of the text inflated from a source of the
// stored bytes. Several members one after the other make one log (as `cat a.gz b.gz` gives),
// and zero bytes after the last member are padding.
#ifndef ANALYZER_CODECS_GZIP_SOURCE_H_
#define ANALYZER_CODECS_GZIP_SOURCE_H_

#include <cstdint>
#include <vector>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/inflater.h"

// The inflated text of `stored` (of `stored_size` bytes, a hint for the input buffer), with
// the fastest backend of gzip_backends(). Fails with read_fault::cut_short when the data ends
// inside a member, read_fault::corrupt when it does not inflate (a changed byte, a wrong
// checksum, bytes after the last member that are not another member), and with the error of
// `stored` when that fails.
block_source gzip_source(block_source stored, uint64_t stored_size);

// The gzip backends of this build, the fastest first: ISA-L (where the build found it), then
// zlib, which every build has. Tests run the same cases on each.
const std::vector<const inflate_backend*>& gzip_backends();

#endif  // ANALYZER_CODECS_GZIP_SOURCE_H_
