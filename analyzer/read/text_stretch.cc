#include "analyzer/read/text_stretch.h"

#include <cstring>
#include <memory>
#include <utility>

#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/read/line_buffer.h"
#include "analyzer/read/zone_search.h"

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
      const size_t n =
          nl != nullptr ? static_cast<size_t>(nl - into) + 1 : static_cast<size_t>(got);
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

bool first_block_setup(const block_source& text, const read_plan& plan, size_t block,
                       tally_config* config, w3c_layout* guess) {
  *config = make_tally_config(*plan.options);
  std::vector<char> first(block);
  std::string ignored;
  const int64_t got = read_full(text, first.data(), first.size(), &ignored);
  if (got <= 0) return false;
  std::string_view seen(first.data(), static_cast<size_t>(got));
  if (static_cast<size_t>(got) == first.size()) seen = seen.substr(0, after_last_line_end(seen));
  zone_search search;
  if (!look_for_zone(seen, &search) && !plan.bucket_zone) return false;
  config->zone_offset = bucket_zone_of(plan, search);
  *guess = search.layout;
  return true;
}

namespace {

// Reads the whole lines of one stretch, as they come, into its tallies.
class stretch_lines {
 public:
  stretch_lines(const tally_config& config, const w3c_layout& guess, bool first, bool last,
                read_guard* guard, text_stretch* s)
      : config_(config), last_(last), guard_(guard), s_(s) {
    start_directive_split(config, first ? w3c_layout{} : guess, &s->split);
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
    scan_split_lines(lines, config_, &s_->split);
    return check_read_guard(guard_, &s_->account, split_table_bytes(s_->split));
  }

  void overlong() {
    overlong_last_ = true;
    count_split_overlong(&s_->split);
  }

  void finish(bool ok) {
    s_->ok = ok;
    s_->overlong_at_end = overlong_last_;
  }

 private:
  const tally_config& config_;
  const bool last_;
  read_guard* const guard_;
  text_stretch* const s_;
  bool overlong_last_ = false;
};

}  // namespace

void scan_text_stretch(const block_source& text, const tally_config& config, size_t block,
                       const w3c_layout& guess, bool first, bool last, std::atomic<uint64_t>* done,
                       read_guard* guard, text_stretch* s) {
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

void scan_text_stretch(std::string_view text, const tally_config& config, const w3c_layout& guess,
                       bool first, bool last, read_guard* guard, text_stretch* s) {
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

namespace {

// The first checks of joining `next` after `before`: both were read whole.
bool joinable(const text_stretch* before, const text_stretch& next) {
  if (!next.ok || next.overlong_at_end) return false;
  return before == nullptr ||
         (next.head_whole && next.head.size() + before->tail.size() <= k_max_line);
}

// The line over the cut between the stretch whose tail is `tail` and `next` read into *into
// under *layout, which then becomes the layout in force after `next`.
void read_across(const std::string& tail, const text_stretch& next, const tally_config& config,
                 w3c_layout* layout, log_tally* into) {
  scan_state state;
  state.layout = *layout;
  scan_lines(tail + next.head, config, &state, into);
  *layout = layout_after(next.split, state.layout);
}

}  // namespace

w3c_layout layout_after_cut(const w3c_layout& before, const std::string& tail,
                            const text_stretch& next) {
  w3c_layout layout = before;
  find_last_layout(tail + next.head, &layout);
  return layout;
}

bool join_text_stretches(std::vector<text_stretch>* stretches, const tally_config& config,
                         unsigned threads, log_reading* reading) {
  std::vector<text_stretch>& all = *stretches;
  const size_t count = all.size();
  for (size_t k = 0; k < count; ++k)
    if (!joinable(k == 0 ? nullptr : &all[k - 1], all[k])) return false;
  // The lines over the cuts first (the layout in force at each cut depends only on the
  // stretches' directives), then every tally merged at once.
  std::vector<log_tally> across(count);
  std::vector<log_tally*> later{&all[0].split.after};
  w3c_layout layout = layout_after(all[0].split, w3c_layout{});
  for (size_t k = 1; k < count; ++k) {
    // Lines read under a layout other than the one in force there: read as one stream.
    if (misread_before(all[k].split, layout_after_cut(layout, all[k - 1].tail, all[k])))
      return false;
    init_tally(config, &across[k]);
    read_across(all[k - 1].tail, all[k], config, &layout, &across[k]);
    later.push_back(&across[k]);
    later.push_back(&all[k].split.before);
    later.push_back(&all[k].split.after);
  }
  reading->tally = std::move(all[0].split.before);
  merge_tallies(&reading->tally, later, threads);
  reading->zone_offset = config.zone_offset;
  return true;
}

stretch_joiner::stretch_joiner(const tally_config& config, read_guard* guard)
    : config_(config), guard_(guard) {
  init_tally(config, &total_);
}

// The joined tables are charged while the read goes on; after it, the caller's (a file's tally
// merged into a set's) or nobody's.
stretch_joiner::~stretch_joiner() { release_read_guard(guard_, &account_); }

w3c_layout stretch_joiner::layout_at(const text_stretch& next) const {
  return any_ ? layout_after_cut(layout_, last_.tail, next) : w3c_layout{};
}

join_result stretch_joiner::add(text_stretch* next) {
  if (!ok_) return join_result::failed;
  if (!joinable(any_ ? &last_ : nullptr, *next)) {
    ok_ = false;
    return join_result::failed;
  }
  if (misread_before(next->split, layout_at(*next))) return join_result::misread;
  if (!any_) {
    layout_ = layout_after(next->split, w3c_layout{});
  } else {
    // The line over the cut goes straight into the total: it follows all of it.
    read_across(last_.tail, *next, config_, &layout_, &total_);
  }
  merge_tally(&total_, &next->split.before);
  // Without a directive, `after` holds nothing.
  if (next->split.saw_directive) merge_tally(&total_, &next->split.after);
  release_read_guard(guard_, &next->account);
  any_ = true;
  // What the next join needs of this stretch; its tallies are in the total now.
  last_.tail = std::move(next->tail);
  next->split.before = log_tally{};
  next->split.after = log_tally{};
  next->head = std::string();
  if (!check_read_guard(guard_, &account_, tally_table_bytes(total_))) {
    ok_ = false;
    return join_result::failed;
  }
  return join_result::joined;
}

bool stretch_joiner::finish(log_reading* reading) {
  release_read_guard(guard_, &account_);
  if (!ok_ || !any_) return false;
  finish_tally(&total_);
  reading->tally = std::move(total_);
  reading->zone_offset = config_.zone_offset;
  return true;
}
