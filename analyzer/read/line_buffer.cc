#include "analyzer/read/line_buffer.h"

#include <cstring>
#include <vector>

namespace {

// Index just past the last '\n' in text[from, to), or `from` when there is none.
size_t after_last_line_end(const char* text, size_t from, size_t to) {
  while (to > from && text[to - 1] != '\n') --to;
  return to;
}

}  // namespace

line_span find_whole_lines(line_carry* carry, const char* data, size_t filled, bool at_end,
                           size_t max_line) {
  line_span span;
  if (carry->skipping) {
    const void* nl = std::memchr(data, '\n', filled);
    if (nl == nullptr) {
      span.start = span.stop = filled;  // all of it is the overlong line's
      return span;
    }
    span.start = static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
    carry->skipping = false;
  }
  span.stop = at_end ? filled : after_last_line_end(data, span.start, filled);
  if (!at_end && filled - span.stop > max_line) {
    span.overlong = true;
    carry->skipping = true;
  }
  return span;
}

bool read_lines(const block_source& source, const line_reading& how, const line_sink& sink,
                std::string* error) {
  std::vector<char> buffer;
  uint64_t offset = how.first_offset;  // log position of buffer[0]
  size_t held = 0;                     // bytes of an unfinished line at the start of buffer
  line_carry carry;
  carry.skipping = how.drop_first_line;  // the bytes up to the first '\n' are not ours
  for (;;) {
    if (buffer.size() < held + how.block) buffer.resize(held + how.block);
    const int64_t got = source.read(buffer.data() + held, how.block, error);
    if (got < 0) return false;
    const bool at_end = got == 0;
    const size_t filled = held + static_cast<size_t>(got);
    const line_span span = find_whole_lines(&carry, buffer.data(), filled, at_end, how.max_line);
    if (carry.skipping && !span.overlong) {
      // Still inside a line being dropped: no line end in all of it.
      offset += filled;
      held = 0;
      if (at_end) return true;
      continue;
    }
    if (offset + span.start >= how.lines_before) return true;
    size_t stop = span.stop;
    bool last = at_end;
    if (offset + stop >= how.lines_before && stop > span.start) {
      // The lines that begin at lines_before or later are not read: stop after the line that
      // holds the byte just before it.
      const size_t cut = static_cast<size_t>(how.lines_before - offset);  // > start
      const void* nl = std::memchr(buffer.data() + cut - 1, '\n', stop - (cut - 1));
      if (nl != nullptr)
        stop = static_cast<size_t>(static_cast<const char*>(nl) - buffer.data()) + 1;
      last = true;
    }
    if (stop > span.start &&
        !sink.lines(std::string_view(buffer.data() + span.start, stop - span.start),
                    offset + span.start))
      return true;
    if (last) return true;
    held = filled - stop;
    offset += stop;
    if (span.overlong) {
      if (sink.overlong) sink.overlong(offset);
      offset += held;
      held = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + stop, held);
    }
  }
}
