// The statistics gathered from a stretch of log lines, and their merging. Each reading thread
// fills its own log_tally from one contiguous stretch of the log; the tallies are then merged
// in log order, so the result is the same whatever the number of threads.
#ifndef ANALYZER_TALLY_TALLY_H_
#define ANALYZER_TALLY_TALLY_H_

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/formats/log_formats.h"
#include "analyzer/formats/log_line.h"
#include "analyzer/tally/string_table.h"

// How many unreadable line numbers the report names.
inline constexpr size_t k_unreadable_shown = 10;

struct url_stats {
  uint64_t hits = 0;
  uint64_t bytes = 0;
};

// What the cache estimate needs of a URL, kept beside its url_stats (see cache_of) only when
// the estimate is asked for: a 304 to a GET is worth the size of the URL's latest full (200)
// response to a GET before it, or, when there was none yet, of its next one.
struct url_cache {
  uint64_t pending_304 = 0;  // 304s with no full response before them (yet)
  uint64_t first_full = 0;
  uint64_t last_full = 0;
  uint64_t has_full = 0;  // 0 or 1
  uint64_t saved_bytes = 0;
};

// The cache figures of a URL of a table made with them (tally_config::want_cache).
inline url_cache* cache_of(url_stats* u) { return static_cast<url_cache*>(extra_of(u)); }
inline const url_cache* cache_of(const url_stats* u) {
  return static_cast<const url_cache*>(extra_of(u));
}

struct host_stats {
  uint64_t hits = 0;
  uint64_t bytes = 0;
};

struct bucket_hits {
  int64_t bucket = 0;
  uint64_t hits = 0;
  bool operator==(const bucket_hits&) const = default;
};

// Hits per bucket of `grain` local seconds (bucket b covers [b*grain, (b+1)*grain)), as a
// list of the buckets that have hits: memory follows those, whatever the span of the log.
// The list is a series of runs, each sorted by bucket. Log lines come nearly in time order: a
// hit lands in the bucket of the line before, in a new bucket after the last, or a little
// before it (a server writes a request's start time when it ends), and the run is kept sorted
// in all three cases. A line further back in time (logs of several periods one after the
// other) starts a new run; the runs are merged into one when the list has doubled since it was
// last one run, so that it never holds more than twice the buckets with hits (and a few
// thousand rows more), and by sort_buckets.
struct bucket_counts {
  int64_t grain = 1;
  std::vector<bucket_hits> rows;
  std::vector<size_t> run_starts;  // where each run but the first starts; empty: one run
  // After a merge of several threads' counts: more sorted rows, each list after the one before
  // and after `rows` in bucket order (moved, not copied, into place). Never empty lists.
  std::vector<std::vector<bucket_hits>> more;
  size_t merged_rows = 0;  // rows when the runs were last merged into one
  // The bucket of the latest hit, so that most hits need no division and no search.
  bool has_recent = false;
  int64_t recent_start = 0;  // local seconds
  size_t recent_row = 0;
};

// Adds `hits` hits at bucket `bucket` (and makes it the recent one).
void add_to_bucket(bucket_counts* counts, int64_t bucket, uint64_t hits);

// Merges the runs of *counts into one, sorted, each bucket once.
void sort_buckets(bucket_counts* counts);

// The non-empty buckets as (bucket, hits), sorted by bucket.
std::vector<std::pair<int64_t, uint64_t>> nonzero_buckets(const bucket_counts& counts);

// Calls f(bucket, hits) for each non-empty bucket, in bucket order (from a sorted copy when
// the counts are in several runs: the reader sorts them once before a report is made).
template <typename F>
void for_each_bucket(const bucket_counts& counts, F&& f) {
  if (!counts.run_starts.empty()) {
    for (const auto& [bucket, hits] : nonzero_buckets(counts)) f(bucket, hits);
    return;
  }
  for (const bucket_hits& row : counts.rows) f(row.bucket, row.hits);
  for (const auto& rows : counts.more)
    for (const bucket_hits& row : rows) f(row.bucket, row.hits);
}

// The first and last non-empty buckets; false when there is none.
bool bucket_range(const bucket_counts& counts, int64_t* first, int64_t* last);

// What a tally has to gather; fixed before the scan from the options
// (options/tally_config.h).
struct tally_config {
  bool want_urls = false;
  bool want_cache = false;  // the cache estimate, which needs more of each URL
  bool want_hosts = false;
  std::vector<int64_t> time_grains;  // one per time item, in option order
  int32_t zone_offset = 0;           // zone in which time buckets are laid out
};

struct log_tally {
  uint64_t lines = 0;
  uint64_t requests = 0;
  uint64_t unreadable = 0;
  std::vector<uint64_t> unreadable_lines;  // first few, numbered from 1 within this tally
  uint64_t status_304 = 0, status_302 = 0, status_404 = 0, status_500 = 0;
  uint64_t bytes = 0;
  uint64_t get_full = 0, get_304 = 0;            // GETs answered 200 and 304
  uint64_t by_format[k_line_format_count] = {};  // records per line_format
  uint64_t sized_requests = 0;                   // requests of a format that carries a byte count
  uint64_t not_requests = 0;  // entries that are no request (line_kind::not_request)
  bool has_time = false;
  int64_t first_utc = 0, last_utc = 0;  // earliest and latest instant (UTC seconds)
  uint64_t timed_requests = 0;
  string_table<url_stats> urls;  // with a url_cache each when the config wants the cache
  string_table<host_stats> hosts;
  std::vector<bucket_counts> times;  // one per time item
  // The threads the read was allowed: work on the finished tally (choosing the report's lists
  // among millions of keys) may use as many.
  unsigned threads = 1;
};

// Whether any line of the tally was read as a log entry (a request or an entry that is no
// request): false for a log of which every non-empty line is unreadable, true for an empty one.
inline bool any_line_readable(const log_tally& t) {
  return t.requests > 0 || t.not_requests > 0 || t.unreadable == 0;
}

// Prepares an empty tally for `config`.
void init_tally(const tally_config& config, log_tally* tally);

// The bytes held by the tables of *tally that grow with what the log holds: the distinct URLs
// and hosts with their keys, and the time buckets. Constant time, so that a reading loop may
// check it against a budget as often as it likes.
uint64_t tally_table_bytes(const log_tally& tally);

// tally_table_bytes by table (URLs and hosts with their keys); the parts add up to it.
struct tally_table_parts {
  uint64_t urls = 0;
  uint64_t hosts = 0;
  uint64_t buckets = 0;
};
tally_table_parts tally_table_bytes_by_part(const log_tally& tally);

// Reads every line of `text` (lines end at '\n'; a final line may lack it; a '\r' before the
// '\n' is dropped) into *tally. Lines starting with '#' are W3C directives.
void scan_lines(std::string_view text, const tally_config& config, scan_state* state,
                log_tally* tally);

// Counts one line of more than k_max_line bytes as unreadable (the compressed-log reader skips
// such lines itself).
void count_overlong_line(log_tally* tally);

// Adds `later`, which read the lines just after those of *into, to *into, and empties the
// tables of `later`. Leaves the time buckets of *into in runs (see finish_tally).
void merge_tally(log_tally* into, log_tally* later);

// Adds the tallies `later` (in log order, each having read the lines just after those of the
// one before, the first just after *into) to *into, merging the tables shard by shard on up to
// `threads` threads, and finishes *into. The result is the same whatever `threads` is.
void merge_tallies(log_tally* into, const std::vector<log_tally*>& later, unsigned threads);

// Gets a tally that no more lines will be added to ready for a report: sorts its time buckets.
void finish_tally(log_tally* tally);

#endif  // ANALYZER_TALLY_TALLY_H_
