// Cutting a stream of blocks into runs of whole lines. A block read from a source nearly always
// ends inside a line; the line buffer carries that unfinished line over to the next block, so
// that every run it hands on begins at a line start and ends just after a '\n' (or at the end
// of the stream). Every loop of the analyzer that reads lines from blocks goes through
// read_lines.
#ifndef ANALYZER_READ_LINE_BUFFER_H_
#define ANALYZER_READ_LINE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analyzer/codecs/block_source.h"
#include "analyzer/tally/tally.h"

// How read_lines reads its source.
struct line_reading {
  size_t block = 4u << 20;    // bytes asked of the source at a time (> 0)
  uint64_t first_offset = 0;  // position of the source's first byte in the log
  // The source starts inside a line, or just after the '\n' before a line: the bytes up to and
  // with the first '\n' are dropped unread (they belong to whoever reads the stretch before).
  bool drop_first_line = false;
  // Reading stops before the first line that begins at this position or later; the last line
  // read may run past it.
  uint64_t lines_before = UINT64_MAX;
  // A line longer than this is not handed on: it is dropped up to its end and reported.
  size_t max_line = k_max_line;
};

// What read_lines hands its lines to.
struct line_sink {
  // A run of whole lines (never empty), at position `offset` of the log. The view is valid
  // only during the call. Returns false to stop reading.
  std::function<bool(std::string_view text, uint64_t offset)> lines = {};
  // A line longer than max_line begins at `offset` and is dropped. May be empty.
  std::function<void(uint64_t offset)> overlong = {};
};

// The carrying step of read_lines on its own, for a loop that fills buffers of its own (such
// as one that hands whole blocks to other threads). The caller keeps `line_carry` from one
// block to the next.
struct line_carry {
  bool skipping = false;  // dropping the rest of an overlong line up to its end
};

struct line_span {
  size_t start = 0;  // the whole lines are data[start, stop)
  size_t stop = 0;   // data[stop, filled) is the unfinished line to carry to the next block
  // The unfinished line is longer than max_line: the caller drops it instead of carrying it
  // and counts one overlong line; *carry then drops the rest of it from the next blocks.
  bool overlong = false;
};

// Finds the whole lines of data[0, filled): the carried bytes of an unfinished line followed
// by the bytes just read. `at_end`: the source has ended, so the last line needs no '\n' and
// nothing is carried.
line_span find_whole_lines(line_carry* carry, const char* data, size_t filled, bool at_end,
                           size_t max_line = k_max_line);

// Reads `source` to its end (or as far as `how` or the sink says) and hands each block's whole
// lines to `sink`, in order. The last line of the source is handed on even without a '\n'.
// Returns false with *error as the source set it when a read fails; the lines handed on
// before stay handed on.
bool read_lines(const block_source& source, const line_reading& how, const line_sink& sink,
                std::string* error);

#endif  // ANALYZER_READ_LINE_BUFFER_H_
