#include "analyzer/read/log_reader.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "analyzer/codecs/embedded_members.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/platform/parallel_for.h"
#include "analyzer/read/directive_split.h"
#include "analyzer/read/line_buffer.h"
#include "analyzer/read/member_scan.h"
#include "analyzer/read/member_split.h"
#include "analyzer/read/parallel_stretches.h"
#include "analyzer/read/stream_scan.h"
#include "analyzer/read/zone_search.h"

namespace {

// The size of one block for reading `bytes`: a small log (as most are, when the CGI program
// runs the analyzer on a site's own log) needs no 4 MB buffer. Buffers grow for long lines.
size_t block_for(const reader_tuning& tuning, uint64_t bytes) {
  return static_cast<size_t>(std::min<uint64_t>(
      tuning.block, std::max<uint64_t>(bytes, std::min<size_t>(tuning.block, 4096))));
}

// What one thread gathers from its stretch of a plain log.
struct stretch_result {
  directive_split split;    // its lines
  uint64_t first_line = 0;  // offset of the first line of the stretch
  // Offset where split.before ends (the directive, a member, or the stretch's end).
  uint64_t before_end = 0;
  // Where a compressed member begins at a line start (embedded_members.h): the stretch's
  // plain text ends there, and read_plain reads on from there.
  uint64_t member_at = UINT64_MAX;
  // This stretch's share of the guard's count of table bytes, given back once its tallies
  // are merged.
  guard_account account;
};

// What the threads of one plain read share.
struct plain_read {
  const stored_log& log;
  const read_plan& plan;
  size_t block;
  tally_config config;
  std::atomic<uint64_t> done{0};  // bytes read, for the progress
};

// Reads the lines of read->log that begin in [begin, end) into *out, starting under `layout`,
// and adds the bytes read to *done. A line begins at offset 0 or just after a '\n'; the last
// line may run past `end`.
bool scan_stretch(const plain_read& read, uint64_t begin, uint64_t end, const w3c_layout& layout,
                  std::atomic<uint64_t>* done, stretch_result* out, std::string* error) {
  read_guard* const guard = read.plan.guard;
  start_directive_split(read.config, layout, &out->split);
  out->first_line = begin;
  out->before_end = end;
  bool first_seen = false;
  const auto see_line_at = [&](uint64_t offset) {
    if (!first_seen) out->first_line = offset;
    first_seen = true;
  };

  line_reading how;
  how.block = read.block;
  // Unless the stretch starts the log, the byte before it tells whether a line begins at
  // `begin`: read from there and drop everything up to the first line end.
  how.first_offset = begin == 0 ? 0 : begin - 1;
  how.drop_first_line = begin != 0;
  how.lines_before = end;
  line_sink sink;
  sink.lines = [&](std::string_view text, uint64_t offset) {
    see_line_at(offset);
    done->fetch_add(text.size(), std::memory_order_relaxed);
    const size_t member = find_embedded_member(text);
    const bool at_member = member != std::string_view::npos;
    if (at_member) {
      text = text.substr(0, member);
      out->member_at = offset + member;
      if (!out->split.saw_directive) out->before_end = out->member_at;
    }
    if (text.empty()) return !at_member;
    const size_t d = scan_split_lines(text, read.config, &out->split);
    if (d != std::string_view::npos) out->before_end = offset + d;
    return check_read_guard(guard, &out->account, split_table_bytes(out->split)) && !at_member;
  };
  sink.overlong = [&](uint64_t offset) {
    see_line_at(offset);
    count_split_overlong(&out->split);
  };
  if (!read_lines(read.log.stretch(how.first_offset, read.log.size), how, sink, error))
    return false;
  if (guard != nullptr && guard->stop.load() != 0) {
    const log_tally& before = out->split.before;
    const log_tally& after = out->split.after;
    *error = read_guard_message(
        *guard, tally_table_bytes(after) > tally_table_bytes(before) ? after : before);
    return false;
  }
  return true;
}

// Reads the rest of a plain log from `at`, where a compressed member begins at a line start,
// into *tally: each member inflated in its place, plain text after it read as it is.
bool read_from_member(const plain_read& read, uint64_t at, const w3c_layout& layout,
                      log_tally* tally, std::string* error) {
  read_guard* const guard = read.plan.guard;
  init_tally(read.config, tally);
  scan_state state;
  state.layout = layout;
  guard_account account;
  const auto scan = [&](std::string_view lines, uint64_t) {
    scan_lines(lines, read.config, &state, tally);
    return check_read_guard(guard, &account, tally_table_bytes(*tally));
  };
  const auto overlong = [&](uint64_t) { count_overlong_line(tally); };
  const bool ok = read_lines(embedded_members_source(read.log, at), {.block = read.block},
                             {.lines = scan, .overlong = overlong}, error);
  release_read_guard(guard, &account);
  if (!ok) return false;
  if (guard != nullptr && guard->stop.load() != 0) {
    *error = read_guard_message(*guard, *tally);
    return false;
  }
  return true;
}

// Reads the log in stretches, one a thread, each but the first under `guess`, into *results.
// A compressed member inside the log ends its plain text: the stretches after the one that
// met it read compressed bytes as text, and are dropped (they stay in *results, charged to the
// guard, until the read ends). *kept gets the number of stretches kept, *member_stretch the
// one that met a member (results->size() when none did). False with the error of the first
// kept stretch that failed.
bool read_stretches(plain_read* read, const w3c_layout& guess, std::vector<stretch_result>* results,
                    size_t* kept, size_t* member_stretch, std::string* error) {
  const uint64_t size = read->log.size;
  const uint64_t min_stretch = std::max<uint64_t>(read->plan.tuning.min_stretch, 1);
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(read->plan.threads, size / min_stretch + 1));
  std::vector<uint64_t> bounds(count + 1);
  for (size_t k = 0; k <= count; ++k) bounds[k] = size / count * k + size % count * k / count;
  *results = std::vector<stretch_result>(count);
  std::vector<std::string> errors(count);
  std::vector<char> ok(count, 0);
  run_stretches(
      count,
      [&](size_t k) {
        ok[k] = scan_stretch(*read, bounds[k], bounds[k + 1], k == 0 ? w3c_layout{} : guess,
                             &read->done, &(*results)[k], &errors[k]);
      },
      read->done, size, read->plan.progress);
  *member_stretch = count;
  for (size_t k = 0; k < count && *member_stretch == count; ++k)
    if (ok[k] && (*results)[k].member_at != UINT64_MAX) *member_stretch = k;
  *kept = *member_stretch < count ? *member_stretch + 1 : count;
  for (size_t k = 0; k < *kept; ++k) {
    if (!ok[k]) {
      *error = errors[k];
      return false;
    }
  }
  return true;
}

// Checks each kept stretch's guessed starting layout against the one really in force there
// (the layout after the last directive of the stretches before it), and reads again, under
// the right one and all at once, the lines before its first directive where they differ.
// *in_force gets the layout in force at the start of each kept stretch.
bool read_misread_again(const plain_read& read, size_t kept, std::vector<stretch_result>* results,
                        std::vector<w3c_layout>* in_force, std::string* error) {
  std::vector<stretch_result>& r = *results;
  *in_force = std::vector<w3c_layout>(kept);
  for (size_t k = 1; k < kept; ++k)
    (*in_force)[k] = layout_after(r[k - 1].split, (*in_force)[k - 1]);
  std::vector<size_t> again;
  for (size_t k = 1; k < kept; ++k)
    if (misread_before(r[k].split, (*in_force)[k])) again.push_back(k);
  std::vector<stretch_result> redone(again.size());
  std::vector<std::string> errors(again.size());
  std::vector<char> ok(again.size(), 0);
  parallel_for(again.size(), again.size(), [&](size_t i) {
    const stretch_result& first = r[again[i]];
    std::atomic<uint64_t> ignored{0};
    ok[i] = scan_stretch(read, first.first_line, first.before_end, (*in_force)[again[i]], &ignored,
                         &redone[i], &errors[i]);
  });
  for (size_t i = 0; i < again.size(); ++i) {
    if (!ok[i]) {
      *error = errors[i];
      return false;
    }
    r[again[i]].split.before = std::move(redone[i].split.before);
    release_read_guard(read.plan.guard, &redone[i].account);
  }
  return true;
}

bool read_plain(const stored_log& log, const read_plan& plan, log_reading* reading,
                std::string* error) {
  plain_read read{log, plan, block_for(plan.tuning, log.size), make_tally_config(*plan.options)};
  // The zone of the log's first line with a time (reading as far as it takes, which is nearly
  // always the first line) and the layout in force after the first block, the guess every
  // stretch but the first starts with.
  zone_search search;
  w3c_layout guess;
  if (!search_zone(log.stretch(0, log.size), read.block, UINT64_MAX, &search, &guess, error))
    return false;
  reading->zone_offset = bucket_zone_of(plan, search);
  read.config.zone_offset = reading->zone_offset;

  std::vector<stretch_result> results;
  size_t kept = 0, member_stretch = 0;
  std::vector<w3c_layout> in_force;
  if (!read_stretches(&read, guess, &results, &kept, &member_stretch, error) ||
      !read_misread_again(read, kept, &results, &in_force, error))
    return false;
  reading->tally = std::move(results[0].split.before);
  std::vector<log_tally*> later{&results[0].split.after};
  for (size_t k = 1; k < kept; ++k) {
    later.push_back(&results[k].split.before);
    later.push_back(&results[k].split.after);
  }
  log_tally rest;  // what follows a compressed member inside the log
  if (member_stretch < results.size()) {
    const stretch_result& last = results[member_stretch];
    if (!read_from_member(read, last.member_at, layout_after(last.split, in_force[member_stretch]),
                          &rest, error))
      return false;
    later.push_back(&rest);
  }
  merge_tallies(&reading->tally, later, plan.threads);
  for (stretch_result& r : results) release_read_guard(plan.guard, &r.account);
  if (plan.progress) plan.progress(log.size, log.size);
  return true;
}

bool read_any_log(const stored_log& log, const read_plan& plan, log_reading* reading,
                  std::string* error) {
  *reading = log_reading{};
  reading->file_bytes = log.size;
  char head[k_codec_magic_bytes];
  const int64_t got = read_full(log.stretch(0, std::min<uint64_t>(log.size, sizeof head)), head,
                                sizeof head, error);
  if (got < 0) return false;
  const log_codec* codec = find_log_codec(std::string_view(head, static_cast<size_t>(got)));
  if (codec == nullptr) return read_plain(log, plan, reading, error);
  reading->compressed = true;
  reading->compression = codec->name;
  // The parallel readers the codec allows, each of which gives up on a log it cannot cut.
  member_scan_result result = member_scan_result::not_split;
  if (codec->member_backend != nullptr && plan.threads > 1) {
    // A log of many members: each thread decodes and reads the members of a stretch.
    result = scan_members(log, codec->magic, *codec->member_backend(), plan, reading, error);
  }
  if (result == member_scan_result::not_split && codec->splits_one_member &&
      plan.threads >= k_split_threads) {
    // A log of one member, as the gzip tool writes: cut at deflate blocks, each stretch
    // inflated on a thread of its own.
    result = scan_split_member(log, plan, reading, error);
  }
  if (result != member_scan_result::not_split) return result == member_scan_result::done;
  // Decoding is sequential, and reading the lines takes about twice as long: this thread
  // decodes and others read the lines, a block each at a time (at least one other, as with
  // -j 1 before). Blocks of decoded text: a log compresses to a tenth or less.
  const size_t block = block_for(plan.tuning, log.size * 16);
  const unsigned workers = log.size * 16 <= block ? 1 : std::max(1u, plan.threads - 1);
  // A gzip log may go on in plain text after its members (`cat access.log.2.gz access.log.1`,
  // the set joined oldest first): it is read as a plain log that begins with a member.
  const block_source text = codec->decode_with_text != nullptr
                                ? codec->decode_with_text(log)
                                : codec->decode(log.stretch(0, log.size), log.size);
  return scan_decoded_stream(text, log.size, block, workers, plan, reading, error);
}

}  // namespace

bool read_stored_log(const stored_log& log, const read_plan& plan, log_reading* reading,
                     std::string* error) {
  if (plan.threads != 0) return read_any_log(log, plan, reading, error);
  read_plan one_thread = plan;
  one_thread.threads = 1;
  return read_any_log(log, one_thread, reading, error);
}

bool read_log_file(const log_file& file, const read_plan& plan, log_reading* reading,
                   std::string* error) {
  return read_stored_log(file_log(file), plan, reading, error);
}

bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error) {
  log_file file;
  if (!open_log_file(path, &file, error)) return false;
  read_plan plan;
  plan.options = &options;
  plan.threads = threads;
  plan.progress = progress;
  const bool ok = read_log_file(file, plan, reading, error);
  close_log_file(&file);
  return ok;
}

void release_log_reading(log_reading* reading) { *reading = log_reading{}; }
