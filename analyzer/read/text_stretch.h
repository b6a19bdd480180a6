// Reading a compressed log's text in stretches, each on a thread of its own, and putting the
// stretches' tallies together into the report of the whole text: what reading a log of many
// members (member_scan.h) and reading one member on several threads (member_split.h) share.
//
// A stretch begins and ends anywhere in a line. Each stretch but the first keeps its text up
// to its first '\n' (the end of a line the stretch before began) and each but the last its
// text after its last '\n'; the line over each cut is put together from both sides, and the
// tallies are merged in log order, so the report is that of one stream. What a stretch reader
// cannot read as such (a line that spans a whole stretch, a W3C layout that changes inside the
// log, ...) makes join_text_stretches give up: the caller then reads the log as one stream.
#ifndef ANALYZER_READ_TEXT_STRETCH_H_
#define ANALYZER_READ_TEXT_STRETCH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/codecs/block_source.h"
#include "analyzer/formats/log_line.h"
#include "analyzer/options/options.h"
#include "analyzer/read/directive_split.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"
#include "analyzer/tally/tally.h"

// What one stretch's text held.
struct text_stretch {
  directive_split split;    // its lines, split at the first directive as for a plain stretch
  std::string head;         // every stretch but the first: its text up to and with the first '\n'
  bool head_whole = false;  // the head found its '\n'
  std::string tail;         // every stretch but the last: its text after the last '\n'
  bool overlong_at_end = false;  // its text ended inside a line too long to keep
  bool ok = false;
  std::string error;
  guard_account account;  // what its tallies are charged to the guard
};

// The tally configuration and the W3C layout every stretch but the first starts under, from
// the first block (`block` bytes) of `text`, the log's text from its start: its zone (or the
// plan's bucket zone) and its last layout. False when the block gives no zone and the plan
// sets none.
bool first_block_setup(const block_source& text, const read_plan& plan, size_t block,
                       tally_config* config, w3c_layout* guess);

// Reads the stretch whose text is `text` into *s, in blocks of `block` bytes: its lines under
// `guess` (every stretch but the first), its head and tail as the header says (`first`, `last`:
// the stretch is the first or the last one). Adds the stored bytes `text` consumes to *done
// when it is set. Checks *guard as a plain read does.
void scan_text_stretch(const block_source& text, const tally_config& config, size_t block,
                       const w3c_layout& guess, bool first, bool last, std::atomic<uint64_t>* done,
                       read_guard* guard, text_stretch* s);

// The same for a stretch whose whole text is in memory.
void scan_text_stretch(std::string_view text, const tally_config& config, const w3c_layout& guess,
                       bool first, bool last, read_guard* guard, text_stretch* s);

// The layout in force at the start of the lines of `next` (after the line over the cut, which
// may be a directive), when `before` was in force at the end of the stretch whose unfinished
// last line is `tail`. Directives are read the same whatever the layout, so this holds before
// the stretches are joined, as a stretch read under a wrong layout is read again.
w3c_layout layout_after_cut(const w3c_layout& before, const std::string& tail,
                            const text_stretch& next);

// Puts the stretches together (in log order) into reading->tally, merging on up to `threads`
// threads. False when they cannot be (a stretch read under a layout other than the one in
// force there among them): the log is then read as one stream. `stretches` is left in an
// unspecified state.
bool join_text_stretches(std::vector<text_stretch>* stretches, const tally_config& config,
                         unsigned threads, log_reading* reading);

enum class join_result {
  joined,
  misread,  // read under a layout other than the one in force at its start: nothing was done
  failed,   // the stretches cannot be joined (for good), or the guard stopped the read
};

// The same, one stretch at a time as each is read (in log order), so that only the stretches
// not yet joined are held: the joined tally is charged to the guard, each stretch's charge
// given back as it is joined.
class stretch_joiner {
 public:
  stretch_joiner(const tally_config& config, read_guard* guard);
  ~stretch_joiner();
  stretch_joiner(const stretch_joiner&) = delete;
  stretch_joiner& operator=(const stretch_joiner&) = delete;

  // Joins `next` (read just after the stretch joined before) and empties its tallies; when it
  // was misread (misread_before), it may be read again under layout_at(next) and added again.
  join_result add(text_stretch* next);

  // The layout in force at the start of the lines of `next`, after what was joined so far.
  w3c_layout layout_at(const text_stretch& next) const;

  // The joined tally into reading->tally (its charge to the guard given back, as after any
  // read); false when the stretches could not be joined or none was added.
  bool finish(log_reading* reading);

  // The tally joined so far, and the layout in force at its end.
  const log_tally& tally() const { return total_; }
  const w3c_layout& layout() const { return layout_; }

 private:
  const tally_config& config_;
  read_guard* const guard_;
  log_tally total_;
  guard_account account_;
  text_stretch last_;  // of the last stretch joined, its tail
  w3c_layout layout_;  // in force after the last stretch joined
  bool any_ = false;
  bool ok_ = true;
};

#endif  // ANALYZER_READ_TEXT_STRETCH_H_
