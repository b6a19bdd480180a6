#include "analyzer/member_split.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "analyzer/deflate_blocks.h"
#include "analyzer/gzip_source.h"
#include "analyzer/parallel_parts.h"
#include "analyzer/span_inflate.h"
#include "analyzer/text_stretch.h"

namespace {

// Stored bytes read past a stretch's end when looking for a block start in it: a header that
// begins there may run on (a dynamic header takes at most about 600 bytes).
constexpr size_t k_header_room = 1024;
// Text a block start found by its header must decode to before a thread takes it.
constexpr size_t k_trial_text = 64u << 10;
// Text a stretch may decode to, per stored byte, before the member is read as one stream
// instead: logs compress to a tenth or less, a log of near-identical lines much further, and
// each thread holds two decodes of its stretch.
constexpr uint64_t k_most_text_per_byte = 32;
// The gzip trailer: CRC-32 and length of the text, 4 bytes each, low byte first.
constexpr size_t k_trailer = 8;

// The offset of the deflate data of a gzip member that begins with `head`, or 0 when its header
// is not whole in `head` or sets flags that no version of the format defines.
size_t deflate_start(std::string_view head) {
  const auto* h = reinterpret_cast<const uint8_t*>(head.data());
  const size_t size = head.size();
  if (size < 10 || h[0] != 0x1f || h[1] != 0x8b || h[2] != 8 || (h[3] & 0xe0) != 0) return 0;
  const uint8_t flags = h[3];
  size_t at = 10;
  if ((flags & 0x04) != 0) {  // FEXTRA: a length, then that many bytes
    if (at + 2 > size) return 0;
    at += 2 + (h[at] | size_t{h[at + 1]} << 8);
  }
  for (const uint8_t field : {uint8_t{0x08}, uint8_t{0x10}}) {  // FNAME, FCOMMENT: to a zero byte
    if ((flags & field) == 0) continue;
    if (at >= size) return 0;
    const void* zero = std::memchr(h + at, 0, size - at);
    if (zero == nullptr) return 0;
    at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - h) + 1;
  }
  if ((flags & 0x02) != 0) at += 2;  // FHCRC
  return at < size ? at : 0;
}

uint32_t little_endian_32(const span_bytes& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// One stretch: where it begins in the deflate data, what its text gave.
struct stretch {
  std::once_flag found_once;
  uint64_t begin = k_no_block;  // a bit of the file, k_no_block: no block start in the stretch
  bool read = false;            // its text was read (it is one of the stretches of the text)
  uint32_t crc = 0;
  uint64_t text_size = 0;
  text_stretch text;
};

// What a thread keeps from one stretch to the next: its buffers.
struct split_worker {
  span_bytes stored;
  inflated_span span;
};

class member_splitter {
 public:
  member_splitter(const stored_log& log, uint64_t deflate_at, uint64_t stretch_size, size_t count,
                  const tally_config& config, const w3c_layout& guess, read_guard* guard)
      : log_(log), deflate_at_(deflate_at), stretch_size_(stretch_size), stretches_(count),
        windows_(count), window_ready_(count, 0), config_(config), guess_(guess),
        guard_(guard) {}

  // Reads stretch k on this thread (stretches are taken in order: k - 1 is taken already).
  void run(size_t k, split_worker* w) {
    if (failed_.load() || (guard_ != nullptr && guard_->stop.load() != 0)) return fail();
    stretch& s = stretches_[k];
    const uint64_t begin = begin_of(k);
    if (begin == k_no_block) {
      // The stretch before runs through this one: the window passes on unchanged.
      std::string before;
      if (!window_before(k, &before)) return;
      return publish(k, std::move(before));
    }
    size_t next = k + 1;
    while (next < stretches_.size() && begin_of(next) == k_no_block) ++next;
    const bool last = next == stretches_.size();
    const uint64_t end = last ? k_to_last_block : begin_of(next);

    const uint64_t from = begin / 8;
    const uint64_t to = last ? log_.size : (end + 7) / 8;
    span_bytes& stored = w->stored;
    stored.resize(static_cast<size_t>(to - from));
    std::string error;
    if (read_full(log_.stretch(from, to), stored.data(), stored.size(), &error) !=
        static_cast<int64_t>(stored.size()))
      return fail();
    inflated_span& span = w->span;
    std::string why;
    const auto* data = reinterpret_cast<const uint8_t*>(stored.data());
    if (!inflate_span(data, stored.size(), begin - from * 8,
                      last ? k_to_last_block : end - from * 8, k == 0,
                      static_cast<size_t>(stored.size() * k_most_text_per_byte), &span, &why))
      return fail();
    if (last) {
      // The member's trailer, and the end of the file just after it.
      if (span.end_byte + k_trailer != stored.size()) return fail();
      trailer_crc_ = little_endian_32(stored, stored.size() - k_trailer);
      trailer_size_ = little_endian_32(stored, stored.size() - 4);
    }
    std::string before;
    if (!window_before(k, &before)) return;
    // The last 32 KB first, so that the next stretch can go on.
    const std::string_view text(span.text.data(), span.text.size());
    const size_t tail = text.size() - std::min(text.size(), k_deflate_window);
    if (!resolve_span(&span, before, tail, text.size())) return fail();
    publish(k, window_after(before, text));
    if (!resolve_span(&span, before, 0, tail)) return fail();

    s.crc = span_crc32(0, text);
    s.text_size = text.size();
    scan_text_stretch(text, config_, guess_, k == 0, last, guard_, &s.text);
    s.read = true;
    done_.fetch_add(to - from, std::memory_order_relaxed);
  }

  bool failed() const { return failed_.load(); }
  // What the first stretch read counted, for the guard's message.
  const log_tally& first_tally() const { return stretches_[0].text.before; }
  std::atomic<uint64_t>& done() { return done_; }

  // The stretches read, in order, once every stretch has run; false when their text is not
  // that of the member (its checksum or length is not the trailer's).
  bool take_stretches(std::vector<text_stretch>* out) {
    uint32_t crc = 0;
    uint64_t size = 0;
    for (stretch& s : stretches_) {
      if (!s.read) continue;
      crc = static_cast<uint32_t>(
          crc32_combine(crc, s.crc, static_cast<z_off_t>(s.text_size)));
      size += s.text_size;
      out->push_back(std::move(s.text));
    }
    return !out->empty() && crc == trailer_crc_ && static_cast<uint32_t>(size) == trailer_size_;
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
  const w3c_layout& guess_;
  read_guard* const guard_;
  uint32_t trailer_crc_ = 0;  // written by the last stretch's thread before run_parts ends
  uint32_t trailer_size_ = 0;
};

}  // namespace

member_scan_result scan_split_member(const stored_log& log, const analyze_options& options,
                                     unsigned threads, const reader_tuning& tuning,
                                     const progress_function& progress, read_guard* guard,
                                     log_reading* reading, std::string* error,
                                     const std::optional<int32_t>& bucket_zone,
                                     uint64_t stretch) {
  if (!span_inflate_supported() || threads < 2) return member_scan_result::not_split;
  stretch = std::max<uint64_t>(stretch, 64u << 10);
  // At least two stretches a thread, where the log is large enough for that.
  const uint64_t size = std::max<uint64_t>(64u << 10, std::min(stretch, log.size / (2 * threads)));
  std::string head(static_cast<size_t>(std::min<uint64_t>(log.size, 64u << 10)), '\0');
  std::string ignored;
  if (read_full(log.stretch(0, head.size()), head.data(), head.size(), &ignored) !=
      static_cast<int64_t>(head.size()))
    return member_scan_result::not_split;
  const size_t deflate_at = deflate_start(head);
  if (deflate_at == 0 || log.size <= deflate_at + k_trailer) return member_scan_result::not_split;
  const size_t count = static_cast<size_t>((log.size - deflate_at - k_trailer + size - 1) / size);
  if (count < 2) return member_scan_result::not_split;

  tally_config config;
  w3c_layout guess;
  if (!first_block_setup(
          inflating_source(log.stretch(0, log.size), log.size, *gzip_backends().front()),
          options, tuning.block, bucket_zone, &config, &guess))
    return member_scan_result::not_split;

  member_splitter splitter(log, deflate_at, size, count, config, guess, guard);
  std::atomic<size_t> next{0};
  const size_t workers = std::min<size_t>(threads, count);
  run_parts(
      workers,
      [&](size_t) {
        split_worker worker;
        for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1))
          splitter.run(k, &worker);
      },
      splitter.done(), log.size, progress);

  if (guard != nullptr && guard->stop.load() != 0) {
    *error = read_guard_message(*guard, splitter.first_tally());
    return member_scan_result::failed;
  }
  if (splitter.failed()) return member_scan_result::not_split;
  std::vector<text_stretch> stretches;
  if (!splitter.take_stretches(&stretches)) return member_scan_result::not_split;
  if (!join_text_stretches(&stretches, config, guess, threads, reading))
    return member_scan_result::not_split;
  if (progress) progress(log.size, log.size);
  return member_scan_result::done;
}
