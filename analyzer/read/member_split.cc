#include "analyzer/read/member_split.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "analyzer/codecs/deflate_blocks.h"
#include "analyzer/codecs/gzip_header.h"
#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/span_inflate.h"
#include "analyzer/platform/parallel_for.h"
#include "analyzer/read/parallel_stretches.h"
#include "analyzer/read/text_stretch.h"

namespace {

// Stored bytes read past a stretch's end when looking for a block start in it: a header that
// begins there may run on (a dynamic header takes at most about 600 bytes).
constexpr size_t k_header_room = 1024;
// Text a block start found by its header must decode to before a thread takes it.
constexpr size_t k_trial_text = 64u << 10;
// Text a stretch may decode to: ISA-L counts what a decoder wrote in 32 bits, and zlib's
// crc32_combine takes the length as a long. A stretch of 2 MB holds about 12 MB of a log's
// text.
constexpr size_t k_most_text = (size_t{1} << 31) - 1;
// Stretches one may run through (those after it with no block start found): a run of stored
// blocks, or a log of text after the member, whose stored bytes would otherwise all be read
// into one buffer.
constexpr uint64_t k_most_stretches_spanned = 16;
// The gzip trailer: CRC-32 and length of the text, 4 bytes each, low byte first.
constexpr size_t k_trailer = 8;

uint32_t little_endian_32(const span_bytes& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// One stretch: where it begins in the deflate data, what its text gave.
struct stretch {
  std::once_flag found_once;
  uint64_t begin = k_no_block;  // a bit of the file, k_no_block: no block start in the stretch
  // The stored bytes it decodes, the bits of them where its blocks begin and end, the text
  // just before it: what a second read of its text needs.
  uint64_t from = 0, to = 0;
  uint64_t span_begin = 0, span_end = 0;
  bool last = false;
  std::string window;
  bool read = false;  // its text was read (it is one of the stretches of the text)
  uint32_t crc = 0;
  uint64_t text_size = 0;
  text_stretch text;
};

// A source that passes on the text of `inner` and takes its checksum and length.
struct checksummed {
  block_source inner;
  uint32_t crc = 0;
  uint64_t size = 0;

  int64_t read(char* into, size_t n, std::string* error) {
    const int64_t got = inner.read(into, n, error);
    if (got > 0) {
      crc = span_crc32(crc, std::string_view(into, static_cast<size_t>(got)));
      size += static_cast<uint64_t>(got);
    }
    return got;
  }
  uint64_t consumed() const { return inner.consumed(); }
};

// What a thread keeps from one stretch to the next: its buffers.
struct split_worker {
  span_bytes stored;
  inflated_span span;
};

class member_splitter {
 public:
  member_splitter(const stored_log& log, uint64_t deflate_at, uint64_t stretch_size, size_t count,
                  const tally_config& config, size_t block, const w3c_layout& guess,
                  read_guard* guard)
      : log_(log),
        deflate_at_(deflate_at),
        stretch_size_(stretch_size),
        stretches_(count),
        windows_(count),
        window_ready_(count, 0),
        config_(config),
        block_(block),
        guess_(guess),
        guard_(guard),
        joiner_(config, guard),
        ready_to_join_(count, 0) {}

  // What the stretches not joined still have charged to the guard is given back with them.
  ~member_splitter() {
    for (stretch& s : stretches_) release_read_guard(guard_, &s.text.account);
  }
  member_splitter(const member_splitter&) = delete;
  member_splitter& operator=(const member_splitter&) = delete;

  // Makes sure first, on one thread while the others begin, that the member ends just before
  // its trailer at the end of the file: decodes one of the last two stretches (the later with
  // a block start) to the end of the stream, the window unknown. A log that goes on after the
  // member in plain text (`cat access.log.2.gz access.log.1`) is then given up on at once, not
  // after the whole member has been read.
  void check_the_end(split_worker* w) {
    const size_t count = stretches_.size();
    size_t k = count - 1;
    if (begin_of(k) == k_no_block) --k;
    if (begin_of(k) == k_no_block) return fail();
    stretch probe;
    probe.from = begin_of(k) / 8;
    probe.to = log_.size;
    if (!read_stored(probe, &w->stored)) return fail();
    std::string why;
    if (!inflate_span_tail(reinterpret_cast<const uint8_t*>(w->stored.data()), w->stored.size(),
                           begin_of(k) - probe.from * 8, k_to_last_block, k == 0, k_most_text,
                           &w->span, &why) ||
        w->span.end_byte + k_trailer != w->stored.size())
      fail();
  }

  // Reads stretch k on this thread (stretches are taken in order: k - 1 is taken already).
  void run(size_t k, split_worker* w) {
    if (failed_.load() || (guard_ != nullptr && guard_->stop.load() != 0)) return fail();
    stretch& s = stretches_[k];
    const uint64_t begin = begin_of(k);
    if (begin == k_no_block) {
      // The stretch before runs through this one: the window passes on unchanged.
      std::string before;
      if (!window_before(k, &before)) return;
      publish(k, std::move(before));
      return join_ready(k);
    }
    size_t next = k + 1;
    while (next < stretches_.size() && begin_of(next) == k_no_block) ++next;
    const bool last = next == stretches_.size();
    const uint64_t end = last ? k_to_last_block : begin_of(next);

    s.from = begin / 8;
    s.to = last ? log_.size : (end + 7) / 8;
    if (s.to - s.from > k_most_stretches_spanned * stretch_size_ + k_header_room) return fail();
    s.span_begin = begin - s.from * 8;
    s.span_end = last ? k_to_last_block : end - s.from * 8;
    s.last = last;
    if (!read_stored(s, &w->stored)) return fail();
    const span_bytes& stored = w->stored;
    const auto* data = reinterpret_cast<const uint8_t*>(stored.data());
    // First only what the next stretch needs: the last 32 KB, with the copies from before the
    // stretch marked.
    inflated_span& span = w->span;
    std::string why;
    if (!inflate_span_tail(data, stored.size(), s.span_begin, s.span_end, k == 0, k_most_text,
                           &span, &why))
      return fail();
    if (last) {
      // The member's trailer, and the end of the file just after it.
      if (span.end_byte + k_trailer != stored.size()) return fail();
      trailer_crc_ = little_endian_32(stored, stored.size() - k_trailer);
      trailer_size_ = little_endian_32(stored, stored.size() - 4);
    }
    s.text_size = span.text_size;
    if (!window_before(k, &s.window)) return;
    if (!resolve_span(&span, s.window)) return fail();
    publish(k, window_after(s.window, std::string_view(span.text.data(), span.text.size())));
    // Then the text, decoded again after the window now known, read as it comes.
    if (!read_text(&s, stored, k == 0, guess_, &done_, &s.text)) return fail();
    s.read = true;
    join_ready(k);
  }

  bool failed() const { return failed_.load(); }
  // A stretch was misread: no more should be begun until those read are read again.
  bool paused() const { return paused_.load(); }
  // What was joined so far, for the guard's message.
  const log_tally& joined() const { return joiner_.tally(); }
  std::atomic<uint64_t>& done() { return done_; }

  // Once the stretches begun have run: reads again, on up to `threads` threads, those whose
  // lines were read under a W3C layout other than the one in force there (a directive changed
  // it), joins every stretch that has run, and has stretches begun from now on read under the
  // layout in force at the end of the last. False when that fails.
  bool read_misread_again(unsigned threads) {
    if (failed_.load()) return false;
    if (!misread_) return true;
    size_t ran = next_join_;
    while (ran < stretches_.size() && ready_to_join_[ran] != 0) ++ran;
    std::vector<size_t> again;
    std::vector<w3c_layout> layout_at(stretches_.size());
    const text_stretch* before = nullptr;
    w3c_layout at_end;
    for (size_t k = next_join_; k < ran; ++k) {
      stretch& s = stretches_[k];
      if (!s.read) continue;
      layout_at[k] = before == nullptr ? joiner_.layout_at(s.text)
                                       : layout_after_cut(at_end, before->tail, s.text);
      if (misread_before(s.text.split, layout_at[k])) again.push_back(k);
      at_end = layout_after(s.text.split, layout_at[k]);
      before = &s.text;
    }
    std::atomic<uint64_t> ignored{0};
    std::atomic<bool> ok{true};
    parallel_for(again.size(), threads, [&](size_t i) {
      stretch& s = stretches_[again[i]];
      text_stretch fresh;
      span_bytes stored;
      if (!read_stored(s, &stored) ||
          !read_text(&s, stored, false, layout_at[again[i]], &ignored, &fresh))
        ok.store(false);
      release_read_guard(guard_, &s.text.account);
      s.text = std::move(fresh);
    });
    if (!ok.load()) return false;
    for (; next_join_ < ran; ++next_join_)
      if (join(&stretches_[next_join_]) != join_result::joined) return false;
    misread_ = false;
    paused_.store(false);
    guess_ = joiner_.layout();
    return true;
  }

  // The joined tally of the whole text into *reading, once every stretch has run and been
  // joined; false when the text is not that of the member (its checksum or length is not the
  // trailer's) or the stretches could not be joined.
  bool finish(log_reading* reading) {
    if (failed_.load() || next_join_ != stretches_.size()) return false;
    if (crc_ != trailer_crc_ || static_cast<uint32_t>(text_size_) != trailer_size_) return false;
    return joiner_.finish(reading);
  }

 private:
  // The first block start in stretch k (the deflate data's start for the first), found once.
  uint64_t begin_of(size_t k) {
    stretch& s = stretches_[k];
    std::call_once(s.found_once, [&] {
      if (k == 0) {
        s.begin = deflate_at_ * 8;
        return;
      }
      const uint64_t from = deflate_at_ + stretch_size_ * k;
      const uint64_t to = std::min(log_.size, from + stretch_size_);
      const uint64_t read_to = std::min(log_.size, to + k_header_room);
      std::string stored(static_cast<size_t>(read_to - from), '\0');
      std::string error;
      if (read_full(log_.stretch(from, read_to), stored.data(), stored.size(), &error) !=
          static_cast<int64_t>(stored.size()))
        return;
      const auto* data = reinterpret_cast<const uint8_t*>(stored.data());
      for (uint64_t at = 0;; ++at) {
        at = find_dynamic_block(data, stored.size(), at, (to - from) * 8);
        if (at == k_no_block) return;
        if (span_decodes(data, stored.size(), at, k_trial_text)) {
          s.begin = from * 8 + at;
          return;
        }
      }
    });
    return s.begin;
  }

  // The window before stretch k, once the stretch before has given it; false when the read
  // failed meanwhile.
  bool window_before(size_t k, std::string* window) {
    if (k == 0) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return window_ready_[k - 1] != 0 || failed_.load(); });
    if (failed_.load()) return false;
    *window = std::move(windows_[k - 1]);
    return true;
  }

  void publish(size_t k, std::string window) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      windows_[k] = std::move(window);
      window_ready_[k] = 1;
    }
    ready_.notify_all();
  }

  // Stretch s's stored bytes into *stored.
  bool read_stored(const stretch& s, span_bytes* stored) const {
    stored->resize(static_cast<size_t>(s.to - s.from));
    std::string error;
    return read_full(log_.stretch(s.from, s.to), stored->data(), stored->size(), &error) ==
           static_cast<int64_t>(stored->size());
  }

  // Reads the text of stretch *s (its stored bytes in `stored`) into *out, its lines from the
  // start under `layout`, and takes its checksum. False when it does not decode to the text
  // its first decode gave.
  bool read_text(stretch* s, const span_bytes& stored, bool first, const w3c_layout& layout,
                 std::atomic<uint64_t>* done, text_stretch* out) {
    const auto text = std::make_shared<checksummed>(
        checksummed{span_text_source(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                                     s->span_begin, s->span_end, s->window, k_most_text)});
    scan_text_stretch(shared_block_source(text), config_, block_, layout, first, s->last, done,
                      guard_, out);
    if (!out->ok || text->size != s->text_size) return false;
    s->crc = text->crc;
    return true;
  }

  // Joins stretch s (next in log order) and counts its text into the member's checksum.
  join_result join(stretch* s) {
    if (!s->read) return join_result::joined;
    const join_result result = joiner_.add(&s->text);
    if (result == join_result::joined) {
      crc_ = static_cast<uint32_t>(crc32_combine(crc_, s->crc, static_cast<z_off_t>(s->text_size)));
      text_size_ += s->text_size;
      s->window = std::string();  // only stretches not joined are read again
    }
    return result;
  }

  // Marks stretch k run and joins every stretch ready in log order, on the thread that finds
  // no join going on (the others go on reading). A stretch misread stops the joins: it and
  // those after it are joined once all have run (read_misread_again).
  void join_ready(size_t k) {
    std::unique_lock<std::mutex> lock(join_mutex_);
    ready_to_join_[k] = 1;
    if (joining_ || misread_) return;
    joining_ = true;
    while (next_join_ < stretches_.size() && ready_to_join_[next_join_] != 0) {
      stretch& s = stretches_[next_join_];
      lock.unlock();
      const join_result result = join(&s);
      lock.lock();
      if (result == join_result::misread) {
        misread_ = true;
        paused_.store(true);
        break;
      }
      if (result == join_result::failed) {
        joining_ = false;
        lock.unlock();
        return fail();
      }
      ++next_join_;
    }
    joining_ = false;
  }

  void fail() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_.store(true);
    }
    ready_.notify_all();
  }

  const stored_log& log_;
  const uint64_t deflate_at_;
  const uint64_t stretch_size_;
  std::vector<stretch> stretches_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> windows_;  // guarded by mutex_
  std::vector<char> window_ready_;    // guarded by mutex_
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> done_{0};
  const tally_config& config_;
  const size_t block_;
  w3c_layout guess_;  // what stretches begun now are read under (changed between rounds only)
  read_guard* const guard_;
  uint32_t trailer_crc_ = 0;  // written by the last stretch's thread before run_stretches ends
  uint32_t trailer_size_ = 0;
  std::mutex join_mutex_;
  stretch_joiner joiner_;  // used by the joining thread alone
  uint32_t crc_ = 0;       // of the text joined so far (the joining thread's)
  uint64_t text_size_ = 0;
  std::vector<char> ready_to_join_;  // guarded by join_mutex_
  size_t next_join_ = 0;             // guarded by join_mutex_
  bool joining_ = false;             // guarded by join_mutex_
  bool misread_ = false;             // guarded by join_mutex_
  std::atomic<bool> paused_{false};
};

}  // namespace

member_scan_result scan_split_member(const stored_log& log, const read_plan& plan,
                                     log_reading* reading, std::string* error, uint64_t stretch) {
  const unsigned threads = plan.threads;
  if (threads < 2) return member_scan_result::not_split;
  stretch = std::max<uint64_t>(stretch, 64u << 10);
  std::string head(static_cast<size_t>(std::min<uint64_t>(log.size, 64u << 10)), '\0');
  std::string ignored;
  if (read_full(log.stretch(0, head.size()), head.data(), head.size(), &ignored) !=
      static_cast<int64_t>(head.size()))
    return member_scan_result::not_split;
  // A header that fills all of `head` leaves no deflate data to cut.
  const gzip_header header = read_gzip_header(head);
  const size_t deflate_at =
      header.fault == gzip_header_fault::none && header.length < head.size() ? header.length : 0;
  if (deflate_at == 0 || log.size <= deflate_at + k_trailer) return member_scan_result::not_split;
  // Stretches of about `stretch` bytes, as many as make whole rounds of the threads (so that
  // none is left to read alone at the end), and at least two a thread where the log is large
  // enough for that.
  const uint64_t data = log.size - deflate_at - k_trailer;
  const uint64_t rounds = std::max<uint64_t>(2, (data / stretch + threads - 1) / threads);
  const uint64_t size = std::max<uint64_t>(64u << 10, data / (rounds * threads) + 1);
  const size_t count = static_cast<size_t>((data + size - 1) / size);
  if (count < 2) return member_scan_result::not_split;

  tally_config config;
  w3c_layout guess;
  if (!first_block_setup(
          inflating_source(log.stretch(0, log.size), log.size, *gzip_backends().front()), plan,
          plan.tuning.block, &config, &guess))
    return member_scan_result::not_split;

  // Text is read in blocks of 1 MB at most, about what the cache next to a core holds: 4 %
  // faster than 256 KB on the benchmark's log, and a stretch's 12 MB are read in a dozen.
  const size_t block = std::min<size_t>(plan.tuning.block, 1u << 20);
  read_guard* const guard = plan.guard;
  member_splitter splitter(log, deflate_at, size, count, config, block, guess, guard);
  // Rounds of all threads taking the stretches in order; a round ends early when a stretch
  // was read under a W3C layout a directive had changed, and those read are read again.
  std::atomic<size_t> next{0};
  const size_t workers = std::min<size_t>(threads, count);
  for (bool first_round = true;; first_round = false) {
    run_stretches(
        workers,
        [&](size_t worker_index) {
          split_worker worker;
          if (first_round && worker_index == 0) splitter.check_the_end(&worker);
          while (!splitter.paused()) {
            const size_t k = next.fetch_add(1);
            if (k >= count) break;
            splitter.run(k, &worker);
          }
        },
        splitter.done(), log.size, plan.progress);
    const bool again_ok = splitter.read_misread_again(threads);
    if (guard != nullptr && guard->stop.load() != 0) {
      *error = read_guard_message(*guard, splitter.joined());
      return member_scan_result::failed;
    }
    if (!again_ok) return member_scan_result::not_split;
    if (next.load() >= count) break;
  }
  if (!splitter.finish(reading)) return member_scan_result::not_split;
  if (plan.progress) plan.progress(log.size, log.size);
  return member_scan_result::done;
}
