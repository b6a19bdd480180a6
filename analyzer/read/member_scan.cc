#include "analyzer/read/member_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "analyzer/platform/parallel_for.h"
#include "analyzer/read/parallel_stretches.h"
#include "analyzer/read/text_stretch.h"

namespace {

// Stored bytes looked through after each evenly spaced offset for a member's start, read in
// windows of k_window: members of bgzip (at most 64 KB each) or of logs compressed in pieces
// are found, and a log of one member costs a look at a few MB on each thread.
constexpr size_t k_look_for_member = 4u << 20;
constexpr size_t k_window = 256u << 10;
// Text decoded from a look-alike header before it is taken for a member's start without its
// end, its checksum checked, being reached (a stretch that ends anywhere but at the start of the
// next is found out later all the same).
constexpr uint64_t k_trial_text = 8u << 20;

// True when the bytes of `log` from `at` on decode as a member: up to its end, checksum and
// length checked, or without a fault for k_trial_text bytes of text.
bool decodes_from(const stored_log& log, uint64_t at, const inflate_backend& backend) {
  inflater z;
  std::string error;
  if (!open_inflater(backend, &z, &error)) return false;
  const block_source stored = log.stretch(at, log.size);
  std::vector<char> input(16u << 10), out(64u << 10);
  std::string_view in;
  uint64_t text = 0;
  bool ok = false;
  while (text < k_trial_text) {
    if (in.empty()) {
      const int64_t got = stored.read(input.data(), input.size(), &error);
      if (got <= 0) break;
      in = std::string_view(input.data(), static_cast<size_t>(got));
    }
    size_t produced = 0;
    const inflate_status status = inflate_some(&z, &in, out.data(), out.size(), &produced, &error);
    text += produced;
    if (status == inflate_status::failed) break;
    if (status == inflate_status::member_end || text >= k_trial_text) {
      ok = true;
      break;
    }
  }
  close_inflater(&z);
  return ok;
}

// The first member start at or after `from` and before `to`, found in windows; k_none when
// there is none (or a read fails: the read of the whole stream will report it).
constexpr uint64_t k_none = UINT64_MAX;

uint64_t find_member_start(const stored_log& log, std::string_view magic,
                           const inflate_backend& backend, uint64_t from, uint64_t to) {
  std::vector<char> window(k_window + magic.size() - 1);
  for (uint64_t at = from; at < to; at += k_window) {
    const uint64_t end = std::min<uint64_t>(log.size, at + window.size());
    std::string error;
    const int64_t got = read_full(log.stretch(at, end), window.data(), end - at, &error);
    if (got < 0) return k_none;
    const std::string_view seen(window.data(), static_cast<size_t>(got));
    for (size_t i = seen.find(magic); i != std::string_view::npos && i < k_window;
         i = seen.find(magic, i + 1)) {
      if (at + i >= to) return k_none;
      if (decodes_from(log, at + i, backend)) return at + i;
    }
  }
  return k_none;
}

// Where the stretches begin: 0, then near each of count - 1 evenly spaced offsets the first
// member start found after it (looked for on threads of their own); the size of the log ends
// the list. The first window after each offset is looked at first: in a log of one member (the
// gzip tool's) nothing is found there and the search ends, at little cost; where something is,
// the rest of k_look_for_member is looked through after the offsets still without a cut.
std::vector<uint64_t> find_cuts(const stored_log& log, std::string_view magic,
                                const inflate_backend& backend, size_t count) {
  std::vector<uint64_t> found(count, k_none);
  found[0] = 0;
  const auto look = [&](uint64_t skip, uint64_t length) {
    struct search {
      size_t k;
      uint64_t from, to;
    };
    std::vector<search> searches;
    for (size_t k = 1; k < count; ++k) {
      if (found[k] != k_none) continue;
      const uint64_t next = log.size / count * (k + 1);
      const uint64_t from = std::min(next, log.size / count * k + skip);
      const uint64_t to = std::min(next, from + length);
      if (from < to) searches.push_back({k, from, to});
    }
    parallel_for(searches.size(), searches.size(), [&](size_t i) {
      const search& s = searches[i];
      found[s.k] = find_member_start(log, magic, backend, s.from, s.to);
    });
  };
  look(0, k_window);
  bool any = false;
  for (size_t k = 1; k < count; ++k) any = any || found[k] != k_none;
  if (any) look(k_window, k_look_for_member - k_window);
  std::vector<uint64_t> cuts;
  for (uint64_t c : found)
    if (c != k_none && (cuts.empty() || c > cuts.back())) cuts.push_back(c);
  cuts.push_back(log.size);
  return cuts;
}

}  // namespace

member_scan_result scan_members(const stored_log& log, std::string_view magic,
                                const inflate_backend& backend, const read_plan& plan,
                                log_reading* reading, std::string* error) {
  const uint64_t min_stretch = std::max<uint64_t>(plan.tuning.min_stretch / 8, 1);
  const size_t wanted =
      static_cast<size_t>(std::min<uint64_t>(plan.threads, log.size / min_stretch));
  if (wanted < 2) return member_scan_result::not_split;
  const std::vector<uint64_t> cuts = find_cuts(log, magic, backend, wanted);
  if (cuts.size() < 3) return member_scan_result::not_split;  // one stretch: nothing to split

  // The zone and the layout every stretch but the first starts under: those of the first
  // block of text, as for a plain log.
  const size_t block = plan.tuning.block;
  tally_config config;
  w3c_layout guess;
  if (!first_block_setup(inflating_source(log.stretch(0, log.size), log.size, backend), plan, block,
                         &config, &guess))
    return member_scan_result::not_split;

  const size_t count = cuts.size() - 1;
  std::vector<text_stretch> stretches(count);
  read_guard* const guard = plan.guard;
  // What the stretches' tables are charged to the guard is given back once the read is over
  // (then nobody holds them, or the caller counts them).
  struct charges_given_back {
    std::vector<text_stretch>& stretches;
    read_guard* guard;
    ~charges_given_back() {
      for (text_stretch& s : stretches) release_read_guard(guard, &s.account);
    }
  } given_back{stretches, guard};
  std::atomic<uint64_t> done{0};
  run_stretches(
      count,
      [&](size_t k) {
        scan_text_stretch(
            inflating_source(log.stretch(cuts[k], cuts[k + 1]), cuts[k + 1] - cuts[k], backend),
            config, block, guess, k == 0, k + 1 == count, &done, guard, &stretches[k]);
      },
      done, log.size, plan.progress);

  if (guard != nullptr && guard->stop.load() != 0) {
    *error = read_guard_message(*guard, stretches[0].split.before);
    return member_scan_result::failed;
  }
  if (!join_text_stretches(&stretches, config, plan.threads, reading))
    return member_scan_result::not_split;
  if (plan.progress) plan.progress(log.size, log.size);
  return member_scan_result::done;
}
