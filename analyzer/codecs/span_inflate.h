// Inflating one stretch of a deflate stream on its own, from a block start found inside it
// (deflate_blocks.h), before the text ahead of it is known: the way to inflate one gzip member
// on several threads.
//
// Deflate copies text from up to 32 KB back, so a stretch decoded on its own cannot know the
// bytes it copies from before its start. It is decoded twice, under two made-up windows in
// which the 32768 positions read differently, and the two decodes agree exactly on the bytes
// that do not come from the window: which bytes the stream writes and which it copies does
// not depend on what the window holds. Where they differ, the pair of bytes says which window
// position the byte is a copy of. Only the last 32 KB of both are kept: once the window
// before the stretch is known, resolve_span completes them, and that is the window before the
// next stretch, known long before the stretch's text is read. The text itself is decoded a
// third time, after the window now known, as it is read (span_text_source). In a log nearly
// half of all bytes are copies of copies of the window (a user agent, a path seen before), so
// the second decode runs to the end; it stops early where the last 32 KB written agree.
#ifndef ANALYZER_CODECS_SPAN_INFLATE_H_
#define ANALYZER_CODECS_SPAN_INFLATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/codecs/block_source.h"

inline constexpr size_t k_deflate_window = 32768;
inline constexpr uint64_t k_to_last_block = UINT64_MAX;

// An allocator that leaves the bytes it hands out as they are: a buffer that a decoder is
// about to write grows without being cleared first.
template <typename T>
struct uninitialized_allocator : std::allocator<T> {
  uninitialized_allocator() = default;
  template <typename U>
  uninitialized_allocator(const uninitialized_allocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using span_bytes = std::vector<char, uninitialized_allocator<char>>;

// What a span decoded to. Kept from one span to the next, its buffers are used again.
struct inflated_span {
  span_bytes text;   // the last 32 KB of what the blocks decode to, copies of the window marked
  span_bytes other;  // the same of the second decode; empty when nothing in text is marked
  uint64_t text_size = 0;  // bytes the blocks decode to
  uint64_t end_byte = 0;   // a span that ended with the last block: the first byte after it
  span_bytes pieces[2];    // the decodes' output buffers
};

// Decodes the blocks of data[0, size) from bit `begin` (a block start) up to bit `end`, where
// a block must end, or with end == k_to_last_block to the end of the stream's last block, and
// keeps the last k_deflate_window bytes of the text (or all of a shorter one): what the window
// after the span needs. With window_known, the stream starts at `begin` (nothing is copied
// from before it); otherwise copies of the 32 KB before `begin` are marked. Returns false on
// data that does not decode, does not end as asked or decodes to more than max_text bytes
// (`why` says which). The text itself is decoded again once the window before the span is
// known (span_text_source).
bool inflate_span_tail(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                       bool window_known, size_t max_text, inflated_span* span, std::string* why);

// A source of the text of the same blocks, decoded after `window`, the text before `begin`
// (its last k_deflate_window bytes; empty at the stream's start). It fails
// (read_fault::corrupt) where inflate_span_tail would, and its `consumed` counts the bytes of data
// used. `data` must outlive the source.
block_source span_text_source(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                              std::string_view window, size_t max_text);

// True when the blocks of data[0, size) from bit `begin` on decode, under a made-up window,
// without a fault for `text` bytes of text or up to the end of the data: a block start found
// by its header is tried this way before a thread takes it.
bool span_decodes(const uint8_t* data, size_t size, uint64_t begin, size_t text);

// The gzip checksum (CRC-32) of `text` following `crc`, that of the text before it (0 at the
// start), with the fastest code of the build.
uint32_t span_crc32(uint32_t crc, std::string_view text);

// Puts the window's bytes into the marked bytes of span->text. `window` holds the text just
// before the span, its last k_deflate_window bytes or all of it when the stream has less; a
// copy from before its start is refused (returns false).
bool resolve_span(inflated_span* span, std::string_view window);

// The window at the end of `text` put after `before` (the window before it).
std::string window_after(std::string_view before, std::string_view text);

#endif  // ANALYZER_CODECS_SPAN_INFLATE_H_
