// The lines of a thread's stretch of a log, split at the stretch's first "#Fields:" directive.
//
// Every stretch but the first begins under a W3C layout guessed before the threads start (that
// of the log's first block: a layout seldom changes inside a log). Only the lines before the
// stretch's first directive can have been misread by a wrong guess, since a directive sets the
// layout itself; so they are tallied apart, and read again under the right layout once the
// stretches before have said which one is in force at the stretch's start. The plain reader
// (log_reader.h), the stream reader (stream_scan.h) and the compressed stretch readers
// (text_stretch.h) all split and read again this way.
#ifndef ANALYZER_READ_DIRECTIVE_SPLIT_H_
#define ANALYZER_READ_DIRECTIVE_SPLIT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzer/formats/log_formats.h"
#include "analyzer/formats/log_line.h"
#include "analyzer/tally/tally.h"

// Each reading thread writes its own split at every line (its counts, its date cache), and the
// splits of several threads often lie side by side in one vector: on a cache line of its own,
// a split never shares one with another thread's (which cost a fifth of the speed of a plain
// read on 15 threads).
struct alignas(64) directive_split {
  log_tally before;  // the lines before the first directive, read under start_layout
  log_tally after;   // the first directive and every line after it
  bool saw_directive = false;
  w3c_layout start_layout;  // the layout the stretch's lines were read under from its start
  scan_state state;         // carried from one scan to the next; its layout is the one in force
};

// Makes *split empty, its tallies laid out by `config`, its lines to be read under `layout`.
void start_directive_split(const tally_config& config, const w3c_layout& layout,
                           directive_split* split);

// Reads `lines` (whole lines, just after those read into *split before) into split->before up
// to the stretch's first directive and into split->after from it on. Returns the index in
// `lines` of that directive when these lines hold it, std::string_view::npos otherwise.
size_t scan_split_lines(std::string_view lines, const tally_config& config, directive_split* split);

// Counts a line too long to keep, met after those read so far, where it belongs.
void count_split_overlong(directive_split* split);

// The bytes the tables of *split hold (those of `after` once it has lines): what a reader
// charges to the read guard.
uint64_t split_table_bytes(const directive_split& split);

// The layout in force at the end of the stretch of `split`, when `at_start` was in force at
// its start.
w3c_layout layout_after(const directive_split& split, const w3c_layout& at_start);

// True when split->before must be read again: its lines were read under a layout other than
// `in_force`, the one really in force at the stretch's start.
bool misread_before(const directive_split& split, const w3c_layout& in_force);

// Reads `lines`, the text of split->before held in memory, again into a fresh split->before,
// under `in_force`, after `overlong` lines too long to keep that came just before them.
void read_before_again(std::string_view lines, const tally_config& config,
                       const w3c_layout& in_force, uint64_t overlong, directive_split* split);

#endif  // ANALYZER_READ_DIRECTIVE_SPLIT_H_
