#include "analyzer/read/log_reader.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "analyzer/codecs/embedded_members.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/read/line_buffer.h"
#include "analyzer/read/member_scan.h"
#include "analyzer/read/member_split.h"
#include "analyzer/read/parallel_parts.h"
#include "analyzer/read/stream_scan.h"

namespace {

// The size of one block for reading `bytes`: a small log (as most are, when the CGI program
// runs the analyzer on a site's own log) needs no 4 MB buffer. Buffers grow for long lines.
size_t block_for(const reader_tuning& tuning, uint64_t bytes) {
  return static_cast<size_t>(std::min<uint64_t>(
      tuning.block, std::max<uint64_t>(bytes, std::min<size_t>(tuning.block, 4096))));
}

// What one thread gathers from its stretch of the log. Its lines are split in two tallies at
// the first "#Fields:" directive of the stretch: the lines before it were read under a layout
// guessed at the start, and are read again should the guess turn out wrong.
struct range_result {
  log_tally before;  // lines before the first directive
  log_tally after;   // the directive and every line after it
  bool saw_directive = false;
  uint64_t first_line = 0;  // offset of the first line of the stretch
  uint64_t before_end = 0;  // offset where `before` ends (the directive, or the stretch's end)
  w3c_layout end_layout;    // layout in force after the stretch, when saw_directive
  // Where a compressed member begins at a line start (embedded_members.h): the stretch's
  // plain text ends there, and read_plain reads on from there.
  uint64_t member_at = UINT64_MAX;
  // This stretch's share of the guard's count of table bytes, given back once its tallies
  // are merged.
  guard_account account;
};

// Reads the lines of `log` that begin in [begin, end) into *out, starting under `layout`.
// A line begins at offset 0 or just after a '\n'; the last line may run past `end`.
bool scan_range(const stored_log& log, uint64_t begin, uint64_t end, size_t block,
                const tally_config& config, const w3c_layout& layout, std::atomic<uint64_t>* done,
                read_guard* guard, range_result* out, std::string* error) {
  init_tally(config, &out->before);
  init_tally(config, &out->after);
  out->first_line = begin;
  out->before_end = end;
  scan_state state;
  state.layout = layout;
  bool first_seen = false;
  const auto see_line_at = [&](uint64_t offset) {
    if (!first_seen) out->first_line = offset;
    first_seen = true;
  };

  line_reading how;
  how.block = block;
  // Unless the stretch starts the log, the byte before it tells whether a line begins at
  // `begin`: read from there and drop everything up to the first line end.
  how.first_offset = begin == 0 ? 0 : begin - 1;
  how.drop_first_line = begin != 0;
  how.lines_before = end;
  line_sink sink;
  guard_account& account = out->account;
  sink.lines = [&](std::string_view text, uint64_t offset) {
    see_line_at(offset);
    done->fetch_add(text.size(), std::memory_order_relaxed);
    const size_t member = find_embedded_member(text);
    const bool at_member = member != std::string_view::npos;
    if (at_member) {
      text = text.substr(0, member);
      out->member_at = offset + member;
      if (!out->saw_directive) out->before_end = out->member_at;
    }
    if (text.empty()) return !at_member;
    if (!out->saw_directive) {
      const size_t d = find_fields_directive(text);
      if (d == std::string_view::npos) {
        scan_lines(text, config, &state, &out->before);
        return check_read_guard(guard, &account, tally_table_bytes(out->before)) && !at_member;
      }
      scan_lines(text.substr(0, d), config, &state, &out->before);
      out->saw_directive = true;
      out->before_end = offset + d;
      text.remove_prefix(d);
    }
    scan_lines(text, config, &state, &out->after);
    return check_read_guard(guard, &account,
                            tally_table_bytes(out->before) + tally_table_bytes(out->after)) &&
           !at_member;
  };
  sink.overlong = [&](uint64_t offset) {
    see_line_at(offset);
    count_overlong_line(out->saw_directive ? &out->after : &out->before);
  };
  if (!read_lines(log.stretch(how.first_offset, log.size), how, sink, error)) return false;
  if (guard != nullptr && guard->stop.load() != 0) {
    *error = read_guard_message(
        *guard,
        tally_table_bytes(out->after) > tally_table_bytes(out->before) ? out->after : out->before);
    return false;
  }
  out->end_layout = state.layout;
  return true;
}

// Reads the rest of a plain log from `at`, where a compressed member begins at a line start,
// into *tally: each member inflated in its place, plain text after it read as it is.
bool read_from_member(const stored_log& log, uint64_t at, size_t block, const tally_config& config,
                      const w3c_layout& layout, read_guard* guard, log_tally* tally,
                      std::string* error) {
  init_tally(config, tally);
  scan_state state;
  state.layout = layout;
  guard_account account;
  const auto scan = [&](std::string_view lines, uint64_t) {
    scan_lines(lines, config, &state, tally);
    return check_read_guard(guard, &account, tally_table_bytes(*tally));
  };
  const auto overlong = [&](uint64_t) { count_overlong_line(tally); };
  const bool read = read_lines(embedded_members_source(log, at), {.block = block},
                               {.lines = scan, .overlong = overlong}, error);
  release_read_guard(guard, &account);
  if (!read) return false;
  if (guard != nullptr && guard->stop.load() != 0) {
    *error = read_guard_message(*guard, *tally);
    return false;
  }
  return true;
}

// Finds the zone offset of the log's first line with a time (reading as far as it takes,
// which is nearly always the first line) and the layout in force after the first block, the
// guess every stretch but the first starts with.
bool find_zone_and_layout(const stored_log& log, size_t block, int32_t* zone, w3c_layout* guess,
                          std::string* error) {
  w3c_layout layout;
  bool first_block = true;
  const auto look = [&](std::string_view text, uint64_t) {
    const bool found = first_zone_offset(text, layout, zone);
    find_last_layout(text, &layout);
    if (first_block) *guess = layout;
    first_block = false;
    return !found;
  };
  return read_lines(log.stretch(0, log.size), {.block = block}, {.lines = look}, error);
}

bool read_plain(const stored_log& log, const std::optional<int32_t>& bucket_zone,
                const analyze_options& options, unsigned threads, const reader_tuning& tuning,
                const progress_function& progress, read_guard* guard, log_reading* reading,
                std::string* error) {
  tally_config config = make_tally_config(options);
  const size_t block = block_for(tuning, log.size);
  w3c_layout guess;
  if (!find_zone_and_layout(log, block, &reading->zone_offset, &guess, error)) return false;
  if (bucket_zone) reading->zone_offset = *bucket_zone;
  config.zone_offset = reading->zone_offset;

  const uint64_t size = log.size;
  const uint64_t min_part = std::max<uint64_t>(tuning.min_part, 1);
  size_t parts = static_cast<size_t>(std::min<uint64_t>(threads, size / min_part + 1));
  std::vector<uint64_t> bounds(parts + 1);
  for (size_t k = 0; k <= parts; ++k) bounds[k] = size / parts * k + size % parts * k / parts;
  std::vector<range_result> results(parts);
  std::vector<std::string> errors(parts);
  std::vector<char> ok(parts, 0);
  std::atomic<uint64_t> done{0};
  const w3c_layout none;
  const auto run_part = [&](size_t k) {
    ok[k] = scan_range(log, bounds[k], bounds[k + 1], block, config, k == 0 ? none : guess, &done,
                       guard, &results[k], &errors[k]);
  };
  run_parts(parts, run_part, done, size, progress);
  // A compressed member inside the log ends its plain text: the stretches after the one
  // that met it read compressed bytes as text, and are dropped. The rest is read after.
  size_t member_part = parts;
  for (size_t k = 0; k < parts && member_part == parts; ++k)
    if (ok[k] && results[k].member_at != UINT64_MAX) member_part = k;
  if (member_part < parts) parts = member_part + 1;
  for (size_t k = 0; k < parts; ++k) {
    if (!ok[k]) {
      *error = errors[k];
      return false;
    }
  }
  // Check each stretch's guessed starting layout against the one really in force there (the
  // layout after the last directive of the stretches before it), and read again, under the
  // right one and all at once, the lines before its first directive where they differ.
  std::vector<w3c_layout> in_force(parts);
  for (size_t k = 1; k < parts; ++k)
    in_force[k] = results[k - 1].saw_directive ? results[k - 1].end_layout : in_force[k - 1];
  std::vector<size_t> again;
  for (size_t k = 1; k < parts; ++k)
    if (!(guess == in_force[k])) again.push_back(k);
  if (!again.empty()) {
    std::vector<range_result> redone(again.size());
    std::vector<std::thread> pool;
    for (size_t i = 0; i < again.size(); ++i) {
      pool.emplace_back([&, i] {
        const range_result& r = results[again[i]];
        std::atomic<uint64_t> ignored{0};
        ok[again[i]] =
            scan_range(log, r.first_line, r.before_end, block, config, in_force[again[i]], &ignored,
                       guard, &redone[i], &errors[again[i]]);
      });
    }
    for (std::thread& t : pool) t.join();
    for (size_t i = 0; i < again.size(); ++i) {
      if (!ok[again[i]]) {
        *error = errors[again[i]];
        return false;
      }
      results[again[i]].before = std::move(redone[i].before);
      release_read_guard(guard, &redone[i].account);
    }
  }
  reading->tally = std::move(results[0].before);
  std::vector<log_tally*> later{&results[0].after};
  for (size_t k = 1; k < parts; ++k) {
    later.push_back(&results[k].before);
    later.push_back(&results[k].after);
  }
  log_tally rest;  // what follows a compressed member inside the log
  if (member_part < results.size()) {
    const range_result& last = results[member_part];
    const w3c_layout& layout = last.saw_directive ? last.end_layout
                               : member_part == 0 ? none
                                                  : in_force[member_part];
    if (!read_from_member(log, last.member_at, block, config, layout, guard, &rest, error))
      return false;
    later.push_back(&rest);
  }
  merge_tallies(&reading->tally, later, threads);
  for (range_result& r : results) release_read_guard(guard, &r.account);
  if (progress) progress(size, size);
  return true;
}

bool read_any_log(const stored_log& log, const std::optional<int32_t>& bucket_zone,
                  const analyze_options& options, unsigned threads, const reader_tuning& tuning,
                  const progress_function& progress, log_reading* reading, std::string* error,
                  read_guard* guard) {
  if (threads == 0) threads = 1;
  *reading = log_reading{};
  reading->file_bytes = log.size;
  char head[k_codec_magic_bytes];
  const int64_t got = read_full(log.stretch(0, std::min<uint64_t>(log.size, sizeof head)), head,
                                sizeof head, error);
  if (got < 0) return false;
  const log_codec* codec = find_log_codec(std::string_view(head, static_cast<size_t>(got)));
  if (codec == nullptr)
    return read_plain(log, bucket_zone, options, threads, tuning, progress, guard, reading, error);
  reading->compressed = true;
  reading->compression = codec->name;
  if (codec->member_backend != nullptr && threads > 1) {
    // A log of many members: each thread decodes and reads the members of a stretch.
    switch (scan_members(log, codec->magic, *codec->member_backend(), options, threads, tuning,
                         progress, guard, reading, error, bucket_zone)) {
      case member_scan_result::done:
        return true;
      case member_scan_result::failed:
        return false;
      case member_scan_result::not_split:
        break;
    }
  }
  if (codec->name == "gzip" && threads >= k_split_threads) {
    // A log of one member, as the gzip tool writes: cut at deflate blocks, each stretch
    // inflated on a thread of its own.
    switch (scan_split_member(log, options, threads, tuning, progress, guard, reading, error,
                              bucket_zone)) {
      case member_scan_result::done:
        return true;
      case member_scan_result::failed:
        return false;
      case member_scan_result::not_split:
        break;
    }
  }
  // Decoding is sequential, and reading the lines takes about twice as long: this thread
  // decodes and others read the lines, a block each at a time (at least one other, as with
  // -j 1 before). Blocks of decoded text: a log compresses to a tenth or less.
  const size_t block = block_for(tuning, log.size * 16);
  const unsigned workers = log.size * 16 <= block ? 1 : std::max(1u, threads - 1);
  // A gzip log may go on in plain text after its members (`cat access.log.2.gz access.log.1`,
  // the set joined oldest first): it is read as a plain log that begins with a member.
  const block_source text = codec->name == "gzip"
                                ? embedded_members_source(log, 0, true)
                                : codec->decode(log.stretch(0, log.size), log.size);
  return scan_decoded_stream(text, block, log.size, options, workers, progress, guard, reading,
                             error, bucket_zone);
}

}  // namespace

bool read_stored_log(const stored_log& log, const analyze_options& options, unsigned threads,
                     const reader_tuning& tuning, const progress_function& progress,
                     log_reading* reading, std::string* error, read_guard* guard) {
  return read_any_log(log, std::nullopt, options, threads, tuning, progress, reading, error, guard);
}

bool read_stored_log_in_zone(const stored_log& log, int32_t bucket_zone,
                             const analyze_options& options, unsigned threads,
                             const reader_tuning& tuning, const progress_function& progress,
                             log_reading* reading, std::string* error, read_guard* guard) {
  return read_any_log(log, bucket_zone, options, threads, tuning, progress, reading, error, guard);
}

bool read_log_file(const log_file& file, const analyze_options& options, unsigned threads,
                   const progress_function& progress, log_reading* reading, std::string* error,
                   read_guard* guard) {
  return read_stored_log(file_log(file), options, threads, reader_tuning{}, progress, reading,
                         error, guard);
}

bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error) {
  log_file file;
  if (!open_log_file(path, &file, error)) return false;
  const bool ok = read_log_file(file, options, threads, progress, reading, error);
  close_log_file(&file);
  return ok;
}

void release_log_reading(log_reading* reading) { *reading = log_reading{}; }
