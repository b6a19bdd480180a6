#include "analyzer/tally/tally.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "analyzer/formats/civil_time.h"
#include "analyzer/platform/parallel_for.h"

namespace {

// Lines up to this many buckets back from the last are put in their place in the run; a hit
// further back starts a new run.
constexpr size_t k_reorder_window = 16;

// Runs are not merged before the list holds this many rows.
constexpr size_t k_min_merge_rows = 4096;

// A parsed record waiting in a batch, with the hashes of its keys.
struct pending_record {
  log_record record;
  uint64_t url_hash = 0;
  uint64_t host_hash = 0;
};

// Records are added in batches: parsing a batch first and prefetching the table slots and
// entries its keys will touch lets the cache misses of the lookups overlap instead of coming
// one after the other. The records are still added in log order.
constexpr size_t k_batch = 16;

inline void add_record(const tally_config& config, const pending_record& p, log_tally* t) {
  const log_record& r = p.record;
  ++t->requests;
  t->bytes += r.bytes;
  switch (r.status) {
    case 302:
      ++t->status_302;
      break;
    case 304:
      ++t->status_304;
      break;
    case 404:
      ++t->status_404;
      break;
    case 500:
      ++t->status_500;
      break;
    default:
      break;
  }
  ++t->by_format[static_cast<int>(r.format)];
  t->sized_requests += r.has_bytes;
  const bool get = r.method.size() == 3 && std::memcmp(r.method.data(), "GET", 3) == 0;
  const bool get_full = get && r.status == 200;
  const bool get_304 = get && r.status == 304;
  t->get_full += get_full;
  t->get_304 += get_304;
  if (config.want_urls) {
    url_stats* u = find_or_insert(&t->urls, r.url, p.url_hash);
    ++u->hits;
    u->bytes += r.bytes;
    if (config.want_cache && (get_full || get_304)) {
      url_cache* c = cache_of(u);
      if (get_full) {
        if (c->has_full == 0) {
          c->has_full = 1;
          c->first_full = r.bytes;
        }
        c->last_full = r.bytes;
      } else if (c->has_full != 0) {
        c->saved_bytes += c->last_full;
      } else {
        ++c->pending_304;
      }
    }
  }
  if (config.want_hosts) {
    host_stats* h = find_or_insert(&t->hosts, r.host, p.host_hash);
    ++h->hits;
    h->bytes += r.bytes;
  }
  if (r.has_time) {
    const int64_t utc = r.local_seconds - r.offset_seconds;
    if (!t->has_time) {
      t->has_time = true;
      t->first_utc = t->last_utc = utc;
    } else {
      t->first_utc = std::min(t->first_utc, utc);
      t->last_utc = std::max(t->last_utc, utc);
    }
    ++t->timed_requests;
    const int64_t local = utc + config.zone_offset;
    for (bucket_counts& b : t->times) {
      if (b.has_recent && local >= b.recent_start && local - b.recent_start < b.grain) {
        ++b.rows[b.recent_row].hits;
      } else {
        const int64_t bucket = floor_div(local, b.grain);
        add_to_bucket(&b, bucket, 1);
        b.recent_start = bucket * b.grain;
      }
    }
  }
}

inline void add_unreadable(log_tally* t) {
  ++t->unreadable;
  if (t->unreadable_lines.size() < k_unreadable_shown) t->unreadable_lines.push_back(t->lines);
}

// Reads lines into a tally, a batch of records at a time.
class line_scanner {
 public:
  line_scanner(const tally_config& config, scan_state* state, log_tally* tally)
      : config_(config), state_(state), t_(tally) {}
  ~line_scanner() { flush(); }

  // Reads one line (without its '\n').
  void scan(std::string_view line) {
    ++t_->lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    if (line.size() > k_max_line) {
      add_unreadable(t_);
      return;
    }
    pending_record& p = batch_[count_];
    const line_kind kind = read_log_line(line, state_, &p.record);
    if (kind != line_kind::request) {
      if (kind == line_kind::unreadable)
        add_unreadable(t_);
      else
        t_->not_requests += kind == line_kind::not_request;
      return;
    }
    if (config_.want_urls) {
      p.url_hash = hash_bytes(p.record.url);
      prefetch_slot(t_->urls, p.url_hash);
    }
    if (config_.want_hosts) {
      p.host_hash = hash_bytes(p.record.host);
      prefetch_slot(t_->hosts, p.host_hash);
    }
    if (++count_ == k_batch) flush();
  }

  void flush() {
    // Slots were prefetched while the batch was parsed; now the records they name.
    if (config_.want_urls)
      for (size_t i = 0; i < count_; ++i) prefetch_record(t_->urls, batch_[i].url_hash);
    if (config_.want_hosts)
      for (size_t i = 0; i < count_; ++i) prefetch_record(t_->hosts, batch_[i].host_hash);
    for (size_t i = 0; i < count_; ++i) add_record(config_, batch_[i], t_);
    count_ = 0;
  }

 private:
  const tally_config& config_;
  scan_state* state_;
  log_tally* t_;
  pending_record batch_[k_batch];
  size_t count_ = 0;
};

}  // namespace

namespace {

// A sorted run of rows, in some bucket_counts.
struct row_run {
  const bucket_hits* begin;
  const bucket_hits* end;
};

bool bucket_before(const bucket_hits& a, const bucket_hits& b) { return a.bucket < b.bucket; }

// The runs of c, in order.
void append_runs(const bucket_counts& c, std::vector<row_run>* runs) {
  const bucket_hits* rows = c.rows.data();
  size_t from = 0;
  for (size_t k = 0; k <= c.run_starts.size(); ++k) {
    const size_t to = k < c.run_starts.size() ? c.run_starts[k] : c.rows.size();
    if (to > from) runs->push_back({rows + from, rows + to});
    from = to;
  }
  for (const auto& more : c.more) runs->push_back({more.data(), more.data() + more.size()});
}

// Puts the rows of c.more at the end of c.rows.
void flatten(bucket_counts* c) {
  for (auto& more : c->more) c->rows.insert(c->rows.end(), more.begin(), more.end());
  c->more.clear();
}

// Sorts *rows, whose sorted runs start at `starts` (the first at 0), and keeps each bucket
// once: neighbouring runs merged pairwise, level by level, so that each row moves once a level,
// through one buffer (twice the rows at most).
void merge_in_place(std::vector<bucket_hits>* rows, std::vector<size_t> starts) {
  std::vector<bucket_hits> buffer(starts.size() > 1 ? rows->size() : 0);
  while (starts.size() > 1) {
    std::vector<size_t> next;
    const auto at = [&](size_t k) {
      return k < starts.size() ? rows->begin() + static_cast<std::ptrdiff_t>(starts[k])
                               : rows->end();
    };
    for (size_t k = 0; k < starts.size(); k += 2) {
      std::merge(at(k), at(k + 1), at(k + 1), at(k + 2), buffer.begin() + (at(k) - rows->begin()),
                 bucket_before);
      next.push_back(starts[k]);
    }
    rows->swap(buffer);
    starts.swap(next);
  }
  buffer = {};
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); ++i) {
    bucket_hits& row = (*rows)[i];
    if (kept > 0 && (*rows)[kept - 1].bucket == row.bucket)
      (*rows)[kept - 1].hits += row.hits;
    else
      (*rows)[kept++] = row;
  }
  rows->resize(kept);
}

// The rows of `runs` in *out, sorted, each bucket once.
void merge_runs(const std::vector<row_run>& runs, std::vector<bucket_hits>* out) {
  std::vector<bucket_hits> rows;
  std::vector<size_t> starts;
  for (const row_run& r : runs) {
    starts.push_back(rows.size());
    rows.insert(rows.end(), r.begin, r.end);
  }
  merge_in_place(&rows, std::move(starts));
  *out = std::move(rows);
}

}  // namespace

void add_to_bucket(bucket_counts* c, int64_t b, uint64_t hits) {
  if (!c->more.empty()) flatten(c);
  std::vector<bucket_hits>& rows = c->rows;
  const size_t n = rows.size();
  const size_t run = c->run_starts.empty() ? 0 : c->run_starts.back();
  c->has_recent = true;
  size_t at = n;  // where the new row goes
  if (n > 0 && b <= rows[n - 1].bucket) {
    // Back through the last rows of the last run to the place of b.
    const size_t floor = n - std::min(n - run, k_reorder_window);
    while (at > floor && rows[at - 1].bucket > b) --at;
    if (at > floor && rows[at - 1].bucket == b) {
      rows[at - 1].hits += hits;
      c->recent_row = at - 1;
      return;
    }
    if (at == floor && floor != run) {
      at = n;
      c->run_starts.push_back(n);
    }
  }
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), {b, hits});
  c->recent_row = at;
  // A bucket of an earlier run may come again in a later one: merge before the copies add up.
  if (!c->run_starts.empty() && rows.size() >= 2 * c->merged_rows + k_min_merge_rows)
    sort_buckets(c);
}

void sort_buckets(bucket_counts* c) {
  c->has_recent = false;
  if (c->run_starts.empty()) return;  // `more` is in order after one run
  flatten(c);
  std::vector<size_t> starts{0};
  starts.insert(starts.end(), c->run_starts.begin(), c->run_starts.end());
  merge_in_place(&c->rows, std::move(starts));
  c->rows.shrink_to_fit();
  c->run_starts.clear();
  c->merged_rows = c->rows.size();
}

std::vector<std::pair<int64_t, uint64_t>> nonzero_buckets(const bucket_counts& c) {
  std::vector<row_run> runs;
  append_runs(c, &runs);
  std::vector<bucket_hits> sorted;
  merge_runs(runs, &sorted);
  std::vector<std::pair<int64_t, uint64_t>> out;
  out.reserve(sorted.size());
  for (const bucket_hits& row : sorted) out.emplace_back(row.bucket, row.hits);
  return out;
}

bool bucket_range(const bucket_counts& c, int64_t* first, int64_t* last) {
  if (!c.run_starts.empty()) {
    const auto rows = nonzero_buckets(c);
    *first = rows.front().first;
    *last = rows.back().first;
    return true;
  }
  if (c.rows.empty() && c.more.empty()) return false;
  *first = c.rows.empty() ? c.more.front().front().bucket : c.rows.front().bucket;
  *last = c.more.empty() ? c.rows.back().bucket : c.more.back().back().bucket;
  return true;
}

void init_tally(const tally_config& config, log_tally* tally) {
  tally->urls.extra = config.want_cache ? sizeof(url_cache) : 0;
  tally->times.assign(config.time_grains.size(), bucket_counts{});
  for (size_t i = 0; i < config.time_grains.size(); ++i)
    tally->times[i].grain = config.time_grains[i];
}

tally_table_parts tally_table_bytes_by_part(const log_tally& tally) {
  tally_table_parts parts;
  parts.urls = table_bytes(tally.urls);
  parts.hosts = table_bytes(tally.hosts);
  for (const bucket_counts& b : tally.times) {
    parts.buckets +=
        b.rows.capacity() * sizeof(bucket_hits) + b.run_starts.capacity() * sizeof(size_t);
    for (const auto& more : b.more) parts.buckets += more.capacity() * sizeof(bucket_hits);
  }
  return parts;
}

uint64_t tally_table_bytes(const log_tally& tally) {
  const tally_table_parts parts = tally_table_bytes_by_part(tally);
  return parts.urls + parts.hosts + parts.buckets;
}

void scan_lines(std::string_view text, const tally_config& config, scan_state* state,
                log_tally* tally) {
  line_scanner scanner(config, state, tally);
  for_each_line(text, [&](std::string_view line) {
    scanner.scan(line);
    return true;
  });
}

void count_overlong_line(log_tally* tally) {
  ++tally->lines;
  add_unreadable(tally);
}

namespace {

// The counts and first figures of `later` added to *into.
void merge_counts(log_tally* into, const log_tally& later) {
  for (uint64_t n : later.unreadable_lines) {
    if (into->unreadable_lines.size() >= k_unreadable_shown) break;
    into->unreadable_lines.push_back(into->lines + n);
  }
  into->lines += later.lines;
  into->requests += later.requests;
  into->unreadable += later.unreadable;
  into->status_304 += later.status_304;
  into->status_302 += later.status_302;
  into->status_404 += later.status_404;
  into->status_500 += later.status_500;
  into->bytes += later.bytes;
  into->get_full += later.get_full;
  into->get_304 += later.get_304;
  for (int i = 0; i < k_line_format_count; ++i) into->by_format[i] += later.by_format[i];
  into->sized_requests += later.sized_requests;
  into->not_requests += later.not_requests;
  if (later.has_time) {
    if (!into->has_time) {
      into->has_time = true;
      into->first_utc = later.first_utc;
      into->last_utc = later.last_utc;
    } else {
      into->first_utc = std::min(into->first_utc, later.first_utc);
      into->last_utc = std::max(into->last_utc, later.last_utc);
    }
  }
  into->timed_requests += later.timed_requests;
}

// The figures of a URL in a later stretch of the log added to those of an earlier one.
void combine_urls(bool cache, url_stats* u, const url_stats* v) {
  u->hits += v->hits;
  u->bytes += v->bytes;
  if (!cache) return;
  url_cache* a = cache_of(u);
  const url_cache* b = cache_of(v);
  // The later stretch's 304s before its first full answer are worth the earlier one's last.
  if (a->has_full != 0)
    a->saved_bytes += b->pending_304 * a->last_full;
  else
    a->pending_304 += b->pending_304;
  a->saved_bytes += b->saved_bytes;
  if (b->has_full != 0) {
    if (a->has_full == 0) {
      a->has_full = 1;
      a->first_full = b->first_full;
    }
    a->last_full = b->last_full;
  }
}

// Below this many keys in all, the tables are merged on the calling thread: starting threads
// would cost more.
constexpr uint64_t k_parallel_merge_keys = 1u << 16;

// Merges the URL and host tables of `later` (in order) into those of *into, shard by shard.
void merge_tables(log_tally* into, const std::vector<log_tally*>& later, unsigned threads) {
  uint64_t keys = 0;
  for (const log_tally* t : later) keys += table_size(t->urls) + table_size(t->hosts);
  if (keys == 0) return;
  prepare_merge(&into->urls);
  prepare_merge(&into->hosts);
  const bool cache = into->urls.extra != 0;
  if (keys < k_parallel_merge_keys) threads = 1;
  threads = std::max(1u, std::min<unsigned>(threads, k_table_shards));
  struct added {
    uint64_t url_bytes = 0, url_keys = 0, host_bytes = 0, host_keys = 0;
  };
  std::vector<added> adds(k_table_shards);
  const auto merge_shard_of_all = [&](size_t s) {
    // Counted on this thread's stack and stored once: the counters of neighbouring shards
    // share a cache line.
    added a;
    const auto keys_of = [](const auto& table, size_t s) -> uint64_t {
      return table.shards.empty() ? 0 : table.shards[s].count;
    };
    uint64_t urls_to_come = 0, hosts_to_come = 0;
    for (const log_tally* t : later) {
      urls_to_come += keys_of(t->urls, s);
      hosts_to_come += keys_of(t->hosts, s);
    }
    for (log_tally* t : later) {
      urls_to_come -= keys_of(t->urls, s);
      hosts_to_come -= keys_of(t->hosts, s);
      merge_shard(
          &into->urls, &t->urls, s,
          [cache](url_stats* u, const url_stats* v) { combine_urls(cache, u, v); }, &a.url_bytes,
          &a.url_keys, urls_to_come);
      merge_shard(
          &into->hosts, &t->hosts, s,
          [](host_stats* h, const host_stats* v) {
            h->hits += v->hits;
            h->bytes += v->bytes;
          },
          &a.host_bytes, &a.host_keys, hosts_to_come);
    }
    finish_merged_shard(&into->urls, s, &a.url_bytes);
    finish_merged_shard(&into->hosts, s, &a.host_bytes);
    adds[s] = a;
  };
  parallel_for(k_table_shards, threads, merge_shard_of_all);
  for (const added& a : adds) {
    into->urls.bytes += a.url_bytes;
    into->urls.size += a.url_keys;
    into->hosts.bytes += a.host_bytes;
    into->hosts.size += a.host_keys;
  }
  for (log_tally* t : later) {
    t->urls = string_table<url_stats>{};
    t->hosts = string_table<host_stats>{};
  }
}

// Appends the buckets of `later` to *into: as a continuation of its last run when they come
// after it (as the stretches of a log in time order do), otherwise as runs of their own.
void append_buckets(bucket_counts* into, bucket_counts* later) {
  into->has_recent = false;
  flatten(into);
  flatten(later);
  if (later->rows.empty()) return;
  if (into->rows.empty()) {
    into->rows = std::move(later->rows);
    into->run_starts = std::move(later->run_starts);
    into->merged_rows = later->merged_rows;
    later->rows = {};
    later->run_starts = {};
    later->merged_rows = 0;
    return;
  }
  size_t from = 0;
  size_t offset = into->rows.size();
  const int64_t last = into->rows.back().bucket;
  if (later->rows[0].bucket == last) {
    into->rows.back().hits += later->rows[0].hits;
    from = 1;
    --offset;
  } else if (later->rows[0].bucket < last) {
    into->run_starts.push_back(into->rows.size());
  }
  for (size_t start : later->run_starts) into->run_starts.push_back(start + offset);
  into->rows.insert(into->rows.end(), later->rows.begin() + static_cast<std::ptrdiff_t>(from),
                    later->rows.end());
  later->rows = {};
  later->run_starts = {};
  later->merged_rows = 0;
  if (!into->run_starts.empty() && into->rows.size() >= 2 * into->merged_rows + k_min_merge_rows)
    sort_buckets(into);
}

// Below this many rows the runs are merged on the calling thread.
constexpr size_t k_parallel_sort_rows = 1u << 16;

// The buckets of *into and of `later` (in log order) in *into, sorted, on up to `threads`
// threads: the range of buckets is cut at quantiles of a sample of every run, and each thread
// merges the rows of its part. Stretches that follow one another in time are only joined.
void merge_buckets(bucket_counts* into, const std::vector<bucket_counts*>& later,
                   unsigned threads) {
  std::vector<row_run> runs;
  append_runs(*into, &runs);
  for (const bucket_counts* b : later) append_runs(*b, &runs);
  size_t total = 0;
  bool in_order = true;
  for (size_t k = 0; k < runs.size(); ++k) {
    total += static_cast<size_t>(runs[k].end - runs[k].begin);
    if (k > 0 && runs[k].begin->bucket <= runs[k - 1].end[-1].bucket) in_order = false;
  }
  std::vector<bucket_hits> rows;
  std::vector<std::vector<bucket_hits>> more;
  if (in_order) {
    // Each list is sorted, and after the one before: they are moved into place.
    rows = std::move(into->rows);
    more = std::move(into->more);
    for (bucket_counts* b : later) {
      if (!b->rows.empty()) more.push_back(std::move(b->rows));
      for (auto& m : b->more) more.push_back(std::move(m));
    }
    if (rows.empty() && !more.empty()) {
      rows = std::move(more.front());
      more.erase(more.begin());
    }
  } else if (threads <= 1 || total < k_parallel_sort_rows) {
    merge_runs(runs, &rows);
  } else {
    std::vector<int64_t> sample;
    for (const row_run& r : runs) {
      const size_t size = static_cast<size_t>(r.end - r.begin);
      const size_t step = std::max<size_t>(1, size / 64);
      for (size_t i = 0; i < size; i += step) sample.push_back(r.begin[i].bucket);
    }
    std::sort(sample.begin(), sample.end());
    // Part w holds the buckets in [cuts[w - 1], cuts[w]); the first and the last are open.
    std::vector<int64_t> cuts;
    for (unsigned w = 1; w < threads; ++w) {
      const int64_t cut = sample[sample.size() * w / threads];
      if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
    }
    const size_t parts = cuts.size() + 1;
    std::vector<std::vector<bucket_hits>> merged(parts);
    const auto merge_part = [&](size_t w) {
      std::vector<row_run> mine;
      for (const row_run& r : runs) {
        const bucket_hits* from =
            w == 0 ? r.begin
                   : std::lower_bound(r.begin, r.end, bucket_hits{cuts[w - 1], 0}, bucket_before);
        const bucket_hits* to =
            w + 1 == parts
                ? r.end
                : std::lower_bound(r.begin, r.end, bucket_hits{cuts[w], 0}, bucket_before);
        if (to > from) mine.push_back({from, to});
      }
      merge_runs(mine, &merged[w]);
    };
    parallel_for(parts, parts, merge_part);
    rows = std::move(merged[0]);
    for (size_t w = 1; w < parts; ++w)
      if (!merged[w].empty()) more.push_back(std::move(merged[w]));
  }
  for (bucket_counts* b : later) {
    b->rows = {};
    b->run_starts = {};
    b->more = {};
    b->merged_rows = 0;
  }
  into->rows = std::move(rows);
  into->more = std::move(more);
  into->run_starts.clear();
  into->merged_rows = total;
  into->has_recent = false;
}

}  // namespace

void merge_tally(log_tally* into, log_tally* later) {
  merge_counts(into, *later);
  into->threads = std::max(into->threads, later->threads);
  merge_tables(into, {later}, 1);
  for (size_t i = 0; i < into->times.size() && i < later->times.size(); ++i)
    append_buckets(&into->times[i], &later->times[i]);
}

void merge_tallies(log_tally* into, const std::vector<log_tally*>& later, unsigned threads) {
  into->threads = std::max(into->threads, threads);
  for (const log_tally* t : later) merge_counts(into, *t);
  merge_tables(into, later, threads);
  for (size_t i = 0; i < into->times.size(); ++i) {
    std::vector<bucket_counts*> buckets;
    for (log_tally* t : later)
      if (i < t->times.size()) buckets.push_back(&t->times[i]);
    merge_buckets(&into->times[i], buckets, threads);
  }
}

void finish_tally(log_tally* tally) {
  for (bucket_counts& b : tally->times) sort_buckets(&b);
}
