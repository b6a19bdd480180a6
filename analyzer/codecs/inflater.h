// Streaming decompression of compressed logs: one interface, whatever the codec and whichever
// library decodes it.
//
// A compressed log is a sequence of members (gzip members; the frames or streams of other
// codecs), one after the other, and zero bytes may pad the end; its text is that of all its
// members joined. An inflater decodes such a sequence step by step from input handed to it in
// pieces of any size, says where each member ends (so that a caller can hand members to
// threads of their own) and whether the input so far stops between members, which is what a
// whole file does: a file that ends inside a member is cut short.
//
// A codec is decoded by a backend, a static table of functions over a state of its own. gzip
// has two: ISA-L where the build found it (it inflates about three times as fast) and zlib
// everywhere; they decode the same input to the same text and refuse the same inputs, though
// with their own words for the fault. Adding a codec: a backend (a create/destroy/restart/
// decode table like those of inflater_zlib.cc), a decoder function returning
// inflating_source(stored, stored_size, backend), and its row in log_codec.cc.
#ifndef ANALYZER_CODECS_INFLATER_H_
#define ANALYZER_CODECS_INFLATER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/codecs/block_source.h"

// What one step of decoding ended on.
enum class inflate_status {
  more,        // the output is full or the input used up: call again
  member_end,  // a member ended (its checksum and length checked) just before the input left
  failed,      // the data cannot be decoded; the error says why
};

// Largest input and output of one call of a backend's decode (libraries count in 32 bits).
inline constexpr size_t k_inflate_step_max = size_t{1} << 30;

// One library's decoder of one codec's members.
struct inflate_backend {
  const char* name;  // "ISA-L", "zlib"
  // A state ready for a first member, or nullptr when out of memory.
  void* (*create)();
  void (*destroy)(void* state);
  // Makes `state` ready for a new member.
  void (*restart)(void* state);
  // Decodes from the front of *in (inside a member) into out[0, size), advances *in past the
  // bytes used and sets *produced. Returns member_end as soon as the member's last byte was
  // used, *in then starting just after it. Returns failed on data it cannot decode, with
  // *error a read_error_text message ("corrupt compressed data: ..."). size and in->size()
  // are at most k_inflate_step_max.
  inflate_status (*decode)(void* state, std::string_view* in, char* out, size_t size,
                           size_t* produced, std::string* error);
};

// A decoder of one compressed log, or of its members from one member start on.
struct inflater {
  const inflate_backend* backend = nullptr;
  void* state = nullptr;
  bool in_member = false;  // a member has begun and not ended
  uint64_t members = 0;    // members ended so far
};

// Makes *z a decoder with `backend`. Returns false with *error when out of memory; *z then
// holds nothing. Release with close_inflater.
bool open_inflater(const inflate_backend& backend, inflater* z, std::string* error);
void close_inflater(inflater* z);

// Decodes from the front of *in into out[0, size), advances *in past the bytes used and sets
// *produced (possibly 0). Between members it skips zero bytes (padding) and begins the next
// member at the first other byte. Returns `more` when the output is full or the input is used
// up (in->empty()), `member_end` right after a member's last byte, `failed` with *error on
// data that is not a member; nothing may be decoded after that.
inflate_status inflate_some(inflater* z, std::string_view* in, char* out, size_t size,
                            size_t* produced, std::string* error);

// True when the input handed over so far ends between members (possibly in padding), as a
// whole file does; false inside a member, that is for a file cut short.
inline bool inflater_between_members(const inflater& z) { return !z.in_member; }

// A block_source of the text decoded with `backend` from `stored` (of `stored_size` bytes, a
// hint for the input buffer). Fails with read_fault::cut_short when the data ends inside a
// member, read_fault::corrupt when it does not decode (a changed byte, a wrong checksum, bytes
// after the last member that are not another member), and with the error of `stored` when
// that fails. Its `consumed` counts the stored bytes decoded so far.
block_source inflating_source(block_source stored, uint64_t stored_size,
                              const inflate_backend& backend);

#endif  // ANALYZER_CODECS_INFLATER_H_
