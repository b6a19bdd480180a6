#include "analyzer/read/stream_scan.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "analyzer/formats/log_line.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/platform/parallel_for.h"
#include "analyzer/read/directive_split.h"
#include "analyzer/read/line_buffer.h"
#include "analyzer/read/zone_search.h"
#include "analyzer/tally/tally.h"

namespace {

// Bytes of a buffer beyond a block, for the unfinished line carried over from the one before.
constexpr size_t k_carry_room = 64u << 10;

// A buffer of the pool, the whole lines of it handed to a worker, and what the worker made of
// them.
struct text_block {
  std::vector<char> data;
  size_t begin = 0, end = 0;     // the lines: data[begin, end)
  uint64_t index = 0;            // place in the log
  uint64_t overlong_before = 0;  // lines longer than k_max_line dropped just before these
  int32_t zone = 0;              // zone offset for the time buckets
  // The lines, split at the first "#Fields:" directive as the stretches of a plain log are:
  // those before it were scanned under a guessed layout.
  directive_split split;
  size_t before_end = 0;  // in data: where the lines of split.before end
};

class stream_pipeline {
 public:
  stream_pipeline(const analyze_options& options, unsigned max_workers, size_t buffer_size,
                  read_guard* guard)
      : max_workers_(max_workers),
        pool_size_(max_workers + 2),
        buffer_size_(buffer_size),
        guard_(guard) {
    config_ = make_tally_config(options);
    init_tally(config_, &total_);
  }

  ~stream_pipeline() {
    close();
    join();
    for (text_block* b : all_) delete b;
  }

  // Ends the workers once every block handed on is scanned and merged.
  void join() { workers_.join(); }

  // The producer's side. Waits for a free buffer; null once the read was stopped.
  text_block* acquire() {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    for (;;) {
      if (stopped_) return nullptr;
      if (!free_.empty()) {
        text_block* b = free_.back();
        free_.pop_back();
        return b;
      }
      if (all_.size() < pool_size_) {
        all_.push_back(new text_block);
        all_.back()->data.resize(buffer_size_);
        return all_.back();
      }
      buffer_free_.wait(lock);
    }
  }

  void give_back(text_block* b) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    free_.push_back(b);
    buffer_free_.notify_one();
  }

  // Hands `b` to the workers. They start one at a time, as long as blocks are left waiting
  // for one: a worker costs its thread's start and some memory, and the decoding thread runs
  // fastest with no more threads beside it than it keeps busy (two or three, with every item).
  void dispatch(text_block* b) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(b);
    work_ready_.notify_one();
    if (workers_.size() == 0 || (queue_.size() > 1 && workers_.size() < max_workers_))
      workers_.start([this] {
        add_buffer();
        work();
      });
  }

  // No more blocks will come.
  void close() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    closing_ = true;
    work_ready_.notify_all();
  }

  // Everything stops at the next block: a failed read or a limit passed.
  void stop() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopped_ = true;
    work_ready_.notify_all();
    buffer_free_.notify_all();
  }

  bool stopped() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    return stopped_;
  }

  // The layout lines of blocks after the first are scanned under until merges know better.
  void set_first_guess(const w3c_layout& layout) {
    std::lock_guard<std::mutex> lock(merge_mutex_);
    published_layout_ = layout;
  }

  // A worker brings a buffer of its own to the pool: its pages are touched (the vector zeroes
  // them) on the worker's thread, not on the decoding one, which has no time to spare.
  void add_buffer() {
    auto b = std::make_unique<text_block>();
    b->data.resize(buffer_size_);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (all_.size() >= pool_size_) return;
    all_.push_back(b.release());
    free_.push_back(all_.back());
    buffer_free_.notify_one();
  }

  // A worker's loop.
  void work() {
    for (;;) {
      text_block* b = nullptr;
      {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        work_ready_.wait(lock, [&] { return stopped_ || closing_ || !queue_.empty(); });
        if (stopped_ || queue_.empty()) return;
        b = queue_.front();
        queue_.pop_front();
      }
      w3c_layout guess;
      if (b->index > 0) {
        std::lock_guard<std::mutex> lock(merge_mutex_);
        guess = published_layout_;
      }
      scan_block(b, guess);
      finish(b);
    }
  }

  log_tally& total() { return total_; }
  bool guard_stopped() const { return guard_stopped_; }

 private:
  void scan_block(text_block* b, const w3c_layout& guess) {
    tally_config config = config_;
    config.zone_offset = b->zone;
    start_directive_split(config, guess, &b->split);
    for (uint64_t k = 0; k < b->overlong_before; ++k) count_split_overlong(&b->split);
    const std::string_view text(b->data.data() + b->begin, b->end - b->begin);
    const size_t d = scan_split_lines(text, config, &b->split);
    b->before_end = d == std::string_view::npos ? b->end : b->begin + d;
  }

  // Hands a scanned block to the merge. The thread that finds no merge going on merges every
  // block that is next in log order, this one and those that finished before it.
  void finish(text_block* b) {
    std::unique_lock<std::mutex> lock(merge_mutex_);
    finished_[b->index] = b;
    if (merging_) return;
    merging_ = true;
    for (;;) {
      auto next = finished_.find(next_merge_);
      if (next == finished_.end()) break;
      text_block* m = next->second;
      finished_.erase(next);
      // After its merge the block is back in the pool, and may be filled again at once.
      const bool saw_directive = m->split.saw_directive;
      lock.unlock();
      merge_block(m);
      lock.lock();
      ++next_merge_;
      if (saw_directive) published_layout_ = merged_layout_;
    }
    merging_ = false;
  }

  // Only one thread at a time merges (merging_), so total_ and merged_layout_ are its own.
  void merge_block(text_block* b) {
    if (misread_before(b->split, merged_layout_)) {
      tally_config config = config_;
      config.zone_offset = b->zone;
      read_before_again(std::string_view(b->data.data() + b->begin, b->before_end - b->begin),
                        config, merged_layout_, b->overlong_before, &b->split);
    }
    merge_tally(&total_, &b->split.before);
    merge_tally(&total_, &b->split.after);
    merged_layout_ = layout_after(b->split, merged_layout_);
    b->split.before = log_tally{};
    b->split.after = log_tally{};
    if (!check_read_guard(guard_, &account_, tally_table_bytes(total_))) {
      guard_stopped_ = true;
      stop();
    }
    give_back(b);
  }

  // Gives back what the merged total charged to the guard: the caller counts it from here.
 public:
  void release_guard() { release_read_guard(guard_, &account_); }

 private:
  const size_t max_workers_;
  const size_t pool_size_;
  const size_t buffer_size_;
  read_guard* const guard_;
  thread_group workers_;  // started and joined by the decoding thread
  tally_config config_;

  std::mutex queue_mutex_;  // guards what follows up to merge_mutex_
  std::condition_variable work_ready_;
  std::condition_variable buffer_free_;
  std::deque<text_block*> queue_;
  std::vector<text_block*> free_;
  std::vector<text_block*> all_;
  bool closing_ = false;
  bool stopped_ = false;

  std::mutex merge_mutex_;  // guards what follows up to the merger's own state
  std::map<uint64_t, text_block*> finished_;
  uint64_t next_merge_ = 0;
  bool merging_ = false;
  w3c_layout published_layout_;

  // The merger's own.
  log_tally total_;
  w3c_layout merged_layout_;
  guard_account account_;
  bool guard_stopped_ = false;
};

}  // namespace

bool scan_decoded_stream(const block_source& text, uint64_t total, size_t block, unsigned workers,
                         const read_plan& plan, log_reading* reading, std::string* error) {
  if (workers == 0) workers = 1;
  // Buffers with room for a block and the unfinished line carried before it (longer lines grow
  // one); the pool holds two beside one per worker: one being filled, one waiting for its merge.
  stream_pipeline pipeline(*plan.options, workers, block + k_carry_room, plan.guard);

  bool ok = true;
  std::vector<char> carry;  // an unfinished line, carried to the next block
  line_carry carrying;      // whether an overlong line is being dropped (line_buffer.h)
  uint64_t overlong = 0;    // overlong lines dropped since the last block handed on
  // The zone, and the layout in force, followed until the zone is known.
  zone_search search;
  int32_t zone = 0;
  uint64_t index = 0;
  for (;;) {
    text_block* b = pipeline.acquire();
    if (b == nullptr) break;  // stopped by the guard
    const size_t held = carry.size();
    if (b->data.size() < held + block) b->data.resize(held + block);
    if (held > 0) std::memcpy(b->data.data(), carry.data(), held);
    size_t filled = held;
    bool at_end = false;
    while (filled < held + block) {
      const int64_t got = text.read(b->data.data() + filled, held + block - filled, error);
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) {
        at_end = true;
        break;
      }
      filled += static_cast<size_t>(got);
    }
    if (!ok) {
      pipeline.give_back(b);
      break;
    }
    const line_span span = find_whole_lines(&carrying, b->data.data(), filled, at_end);
    const size_t start = span.start, stop = span.stop;
    if (span.overlong) {
      carry.clear();  // counted below, after the lines before it
    } else {
      carry.assign(b->data.data() + stop, b->data.data() + filled);
    }
    if (stop > start) {
      const std::string_view lines(b->data.data() + start, stop - start);
      // Until a line with a time is met no bucket is filled, so the zone may be settled late;
      // the blocks before it have no time to lay out.
      look_for_zone(lines, &search);
      zone = bucket_zone_of(plan, search);
      if (index == 0) pipeline.set_first_guess(search.layout);
      b->begin = start;
      b->end = stop;
      b->index = index++;
      b->overlong_before = overlong;
      b->zone = zone;
      overlong = 0;
      pipeline.dispatch(b);
      if (plan.progress) plan.progress(text.consumed(), total);
    } else {
      pipeline.give_back(b);
    }
    if (at_end) break;
    if (span.overlong) ++overlong;
  }
  if (ok && overlong > 0) {
    // Overlong lines at the very end: an empty block counts them, in their place.
    text_block* b = pipeline.acquire();
    if (b != nullptr) {
      b->begin = b->end = 0;
      b->index = index++;
      b->overlong_before = overlong;
      b->zone = zone;
      pipeline.dispatch(b);
    }
  }
  if (!ok) pipeline.stop();
  pipeline.close();
  pipeline.join();
  if (pipeline.guard_stopped()) {
    *error = read_guard_message(*plan.guard, pipeline.total());
    return false;
  }
  if (!ok) return false;
  finish_tally(&pipeline.total());
  pipeline.release_guard();
  reading->tally = std::move(pipeline.total());
  reading->zone_offset = bucket_zone_of(plan, search);
  return true;
}
