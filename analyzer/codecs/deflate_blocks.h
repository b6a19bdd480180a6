// Finding where a deflate block begins inside compressed data, without decoding what comes
// before it: the way into a gzip member at any point, for inflating one member on several
// threads.
//
// Deflate gives no marks between blocks: a block begins at any bit. What can be checked is
// its header. A block with Huffman codes of its own (BTYPE 2, what compressors write for all
// but the shortest data) begins with the lengths of its codes, and random bits rarely make
// codes that are complete, as every encoder writes them. A header found this way is still only
// a candidate: whoever starts decoding there must check that the data before it ends exactly
// there, and the member's checksum says the rest.
#ifndef ANALYZER_CODECS_DEFLATE_BLOCKS_H_
#define ANALYZER_CODECS_DEFLATE_BLOCKS_H_

#include <cstddef>
#include <cstdint>

inline constexpr uint64_t k_no_block = UINT64_MAX;

// True when the bits of data[0, size) from bit `at` on (bits counted from the low bit of each
// byte, as deflate reads them) begin a block that is not the last one, with Huffman codes of
// its own that are complete and can code the block's end.
bool dynamic_block_header_at(const uint8_t* data, size_t size, uint64_t at);

// The first bit in [from, to) where dynamic_block_header_at holds, or k_no_block.
uint64_t find_dynamic_block(const uint8_t* data, size_t size, uint64_t from, uint64_t to);

#endif  // ANALYZER_CODECS_DEFLATE_BLOCKS_H_
