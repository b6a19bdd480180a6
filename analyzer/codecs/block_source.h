// Sources of log bytes, read one block after another. Every way of getting at a log's text is a
// block_source: a stretch of a stored log (a file, or a block of memory in tests), a decoder of
// compressed data read from another source, a read-ahead thread in front of any source. The
// line reader (line_buffer.h) and the log reader (log_reader.h) see only this interface, so a
// new codec or a new kind of input is a new function returning a block_source.
#ifndef ANALYZER_CODECS_BLOCK_SOURCE_H_
#define ANALYZER_CODECS_BLOCK_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/platform/platform.h"

struct block_source {
  // Copies the next bytes of the source, at most `size` (> 0), into `into`. Returns how many
  // (> 0), 0 once the source has ended (and on every later call), or -1 with *error set to a
  // message made by read_error_text (read_error.h). A source may give fewer bytes than asked
  // for before its end.
  std::function<int64_t(char* into, size_t size, std::string* error)> read;
  // How many bytes of the stored log the source has consumed so far (for a decoder, compressed
  // bytes): the progress of a read. Called from the thread that calls `read`.
  std::function<uint64_t()> consumed;
};

// A log as stored, which can be read from any offset, by several threads at once.
struct stored_log {
  uint64_t size = 0;  // taken once: the log is read up to this size
  // A source of the bytes [begin, end) of the log, begin <= end <= size. A log that ends
  // before `end` (a file truncated while it is read) makes the source fail with
  // read_fault::shrank, never end early. Safe to call from several threads at once.
  std::function<block_source(uint64_t begin, uint64_t end)> stretch;
};

// The log file `file`, up to the size taken when it was opened. `file` must stay open as long
// as the stored_log and its sources are used.
stored_log file_log(const log_file& file);

// A log held in memory, for tests and fuzz targets: `bytes` must outlive the stored_log and
// its sources. Setting the result's size beyond bytes.size() stands for a file that became
// shorter after it was opened.
stored_log memory_log(std::string_view bytes);

// Reads `inner` on a thread of its own, one block of `block_size` bytes ahead of the caller,
// so that a costly source (a decoder) works while the caller handles the previous block. The
// thread ends when the last copy of the returned source is destroyed; `inner` is not called
// again after it ended or failed.
block_source read_ahead_source(block_source inner, size_t block_size);

// A block_source over `state`, an object with `int64_t read(char* into, size_t size,
// std::string* error)` and `uint64_t consumed()` as block_source describes them. The copies of
// the source share the object; it is destroyed with the last of them. This is how a decoder or
// any source with state of its own is made.
template <typename State>
block_source shared_block_source(std::shared_ptr<State> state) {
  block_source source;
  source.read = [state](char* into, size_t size, std::string* error) {
    return state->read(into, size, error);
  };
  source.consumed = [state] { return state->consumed(); };
  return source;
}

// Reads from `source` until `size` bytes are in `into` or the source ends. Returns the number
// read, or -1 with *error as the source set it.
int64_t read_full(const block_source& source, char* into, size_t size, std::string* error);

#endif  // ANALYZER_CODECS_BLOCK_SOURCE_H_
