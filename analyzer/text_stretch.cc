#include "analyzer/text_stretch.h"

#include <cstring>
#include <memory>
#include <utility>

#include "analyzer/line_buffer.h"

namespace {

// Index just past the last '\n' of `text`, 0 when there is none.
size_t after_last_line_end(std::string_view text) {
  const size_t nl = text.rfind('\n');
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// A source that passes on the text of `inner` and keeps its first line (for a stretch whose
// first line began in the stretch before), and adds the stored bytes consumed to *done.
struct head_keeper {
  block_source inner;
  text_stretch* s;
  bool keep_head;
  std::atomic<uint64_t>* done;
  uint64_t counted = 0;

  int64_t read(char* into, size_t size, std::string* error) {
    const int64_t got = inner.read(into, size, error);
    if (got > 0 && keep_head && !s->head_whole && s->head.size() <= k_max_line) {
      const char* nl = static_cast<const char*>(std::memchr(into, '\n', static_cast<size_t>(got)));
      const size_t n = nl != nullptr ? static_cast<size_t>(nl - into) + 1 : static_cast<size_t>(got);
      s->head.append(into, n);
      s->head_whole = nl != nullptr;
    }
    if (done != nullptr) {
      const uint64_t now = inner.consumed();
      done->fetch_add(now - counted, std::memory_order_relaxed);
      counted = now;
    }
    return got;
  }
  uint64_t consumed() const { return inner.consumed(); }
};

}  // namespace

bool first_block_setup(const block_source& text, const analyze_options& options, size_t block,
                       const std::optional<int32_t>& bucket_zone, tally_config* config,
                       w3c_layout* guess) {
  *config = make_tally_config(options);
  *guess = w3c_layout{};
  std::vector<char> first(block);
  std::string ignored;
  const int64_t got = read_full(text, first.data(), first.size(), &ignored);
  if (got <= 0) return false;
  std::string_view seen(first.data(), static_cast<size_t>(got));
  if (static_cast<size_t>(got) == first.size()) seen = seen.substr(0, after_last_line_end(seen));
  if (!first_zone_offset(seen, w3c_layout{}, &config->zone_offset) && !bucket_zone) return false;
  if (bucket_zone) config->zone_offset = *bucket_zone;
  find_last_layout(seen, guess);
  return true;
}

namespace {

// Reads the whole lines of one stretch, as they come, into its tallies.
class stretch_lines {
 public:
  stretch_lines(const tally_config& config, const w3c_layout& guess, bool first, bool last,
                read_guard* guard, text_stretch* s)
      : config_(config), last_(last), guard_(guard), s_(s) {
    init_tally(config, &s->before);
    init_tally(config, &s->after);
    if (!first) state_.layout = guess;
  }

  // Whole lines (never empty); the last stretch's last line may lack its '\n'. False when the
  // guard stops the read.
  bool lines(std::string_view lines) {
    overlong_last_ = false;
    if (!last_ && lines.back() != '\n') {
      // The stretch's unfinished last line: it goes on in the next stretch.
      const size_t cut = after_last_line_end(lines);
      s_->tail.assign(lines.substr(cut));
      lines = lines.substr(0, cut);
    }
    if (!s_->saw_directive) {
      const size_t d = find_fields_directive(lines);
      if (d == std::string_view::npos) {
        scan_lines(lines, config_, &state_, &s_->before);
        return check_read_guard(guard_, &account_, tally_table_bytes(s_->before));
      }
      scan_lines(lines.substr(0, d), config_, &state_, &s_->before);
      s_->saw_directive = true;
      lines.remove_prefix(d);
    }
    scan_lines(lines, config_, &state_, &s_->after);
    return check_read_guard(guard_, &account_,
                            tally_table_bytes(s_->before) + tally_table_bytes(s_->after));
  }

  void overlong() {
    overlong_last_ = true;
    count_overlong_line(s_->saw_directive ? &s_->after : &s_->before);
  }

  void finish(bool ok) {
    s_->ok = ok;
    s_->overlong_at_end = overlong_last_;
    s_->end_layout = state_.layout;
  }

 private:
  const tally_config& config_;
  const bool last_;
  read_guard* const guard_;
  text_stretch* const s_;
  scan_state state_;
  guard_account account_;
  bool overlong_last_ = false;
};

}  // namespace

void scan_text_stretch(const block_source& text, const tally_config& config, size_t block,
                       const w3c_layout& guess, bool first, bool last,
                       std::atomic<uint64_t>* done, read_guard* guard, text_stretch* s) {
  stretch_lines reader(config, guess, first, last, guard, s);
  const block_source source =
      shared_block_source(std::make_shared<head_keeper>(head_keeper{text, s, !first, done}));
  line_reading how;
  how.block = block;
  how.drop_first_line = !first;
  line_sink sink;
  sink.lines = [&](std::string_view lines, uint64_t) { return reader.lines(lines); };
  sink.overlong = [&](uint64_t) { reader.overlong(); };
  reader.finish(read_lines(source, how, sink, &s->error));
}

void scan_text_stretch(std::string_view text, const tally_config& config,
                       const w3c_layout& guess, bool first, bool last, read_guard* guard,
                       text_stretch* s) {
  stretch_lines reader(config, guess, first, last, guard, s);
  if (!first) {
    const size_t nl = text.find('\n');
    s->head_whole = nl != std::string_view::npos;
    s->head.assign(text.substr(0, s->head_whole ? nl + 1 : text.size()));
    text.remove_prefix(s->head.size());
  }
  // scan_lines counts a line too long to read as unreadable, as the block reader does.
  bool ok = true;
  if (!text.empty()) ok = reader.lines(text);
  if (!last && s->tail.size() > k_max_line) reader.overlong();
  reader.finish(ok);
}

bool join_text_stretches(std::vector<text_stretch>* stretches, const tally_config& config,
                         const w3c_layout& guess, unsigned threads, log_reading* reading) {
  std::vector<text_stretch>& parts = *stretches;
  const size_t count = parts.size();
  for (size_t k = 0; k < count; ++k) {
    const text_stretch& p = parts[k];
    if (!p.ok || p.overlong_at_end) return false;
    if (k > 0 && (!p.head_whole || p.head.size() + parts[k - 1].tail.size() > k_max_line))
      return false;
  }
  // The lines over the cuts first (the layout in force at each cut depends only on the
  // stretches' directives), then every tally merged at once.
  std::vector<log_tally> across(count);
  std::vector<log_tally*> later{&parts[0].after};
  w3c_layout layout = parts[0].saw_directive ? parts[0].end_layout : w3c_layout{};
  for (size_t k = 1; k < count; ++k) {
    // The line over the cut, put together from both stretches.
    const std::string line = parts[k - 1].tail + parts[k].head;
    init_tally(config, &across[k]);
    scan_state state;
    state.layout = layout;
    scan_lines(line, config, &state, &across[k]);
    layout = state.layout;
    // Lines read under a layout other than the one in force there: read as one stream.
    if (!(layout == guess) && parts[k].before.lines > 0) return false;
    later.push_back(&across[k]);
    later.push_back(&parts[k].before);
    later.push_back(&parts[k].after);
    if (parts[k].saw_directive) layout = parts[k].end_layout;
  }
  reading->tally = std::move(parts[0].before);
  merge_tallies(&reading->tally, later, threads);
  reading->zone_offset = config.zone_offset;
  return true;
}
