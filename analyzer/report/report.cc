#include "analyzer/report/report.h"

#include <algorithm>
#include <vector>

#include "analyzer/formats/civil_time.h"
#include "analyzer/formats/log_formats.h"
#include "analyzer/options/count_kind.h"
#include "analyzer/options/list_kind.h"
#include "analyzer/platform/parallel_for.h"

namespace {

// Timelines with more buckets than this are drawn with several buckets to a bar.
constexpr uint64_t k_max_bars = 120;
constexpr size_t k_busiest_shown = 10;

double ratio(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Below this many keys a list is chosen on one thread: starting threads would cost more.
constexpr uint64_t k_parallel_list_keys = uint64_t{1} << 18;

template <typename Table>
void fill_list(const Table& table, const list_item& item, uint64_t requests, uint64_t max_rows,
               unsigned threads, list_report* out) {
  out->item = item;
  out->distinct = table_size(table);
  struct entry {
    std::string_view key;
    uint64_t hits, bytes;
  };
  const auto before = [](const entry& a, const entry& b) {
    if (a.hits != b.hits) return a.hits > b.hits;
    return a.key < b.key;
  };
  // A top list keeps only its best rows so far, as a heap whose front is the worst of them:
  // a table of millions of keys needs no copy. So does a "more than" list under the site's cap
  // on rows, which also counts the rows it leaves out.
  const bool top = !item.more_than;
  const bool bounded = top || max_rows != 0;
  size_t most =
      static_cast<size_t>(top ? std::min<uint64_t>(item.number, table_size(table)) : max_rows);
  if (max_rows != 0 && max_rows < most) most = static_cast<size_t>(max_rows);
  struct choice {
    std::vector<entry> chosen;
    uint64_t matching = 0;  // of a "more than" list: every key above the bound
  };
  const auto choose = [&](size_t first_shard, size_t last_shard, choice* c) {
    for_each_entry_in_shards(table, first_shard, last_shard,
                             [&](std::string_view key, const auto& value) {
                               const entry e{key, value.hits, value.bytes};
                               if (!top) {
                                 if (value.hits <= item.number) return;
                                 ++c->matching;
                               }
                               std::vector<entry>& chosen = c->chosen;
                               if (!bounded) {
                                 chosen.push_back(e);
                               } else if (chosen.size() < most) {
                                 chosen.push_back(e);
                                 std::push_heap(chosen.begin(), chosen.end(), before);
                               } else if (most > 0 && before(e, chosen.front())) {
                                 std::pop_heap(chosen.begin(), chosen.end(), before);
                                 chosen.back() = e;
                                 std::push_heap(chosen.begin(), chosen.end(), before);
                               }
                             });
  };
  // On a table of millions of keys (as many as the read had threads) each thread chooses
  // among the keys of some shards; the best of all are among the best of each.
  const size_t parts =
      table_size(table) < k_parallel_list_keys ? 1 : std::clamp<size_t>(threads, 1, 16);
  std::vector<choice> choices(parts);
  parallel_for(parts, parts, [&](size_t w) {
    choose(k_table_shards * w / parts, k_table_shards * (w + 1) / parts, &choices[w]);
  });
  std::vector<entry> chosen = std::move(choices[0].chosen);
  uint64_t matching = choices[0].matching;
  for (size_t w = 1; w < parts; ++w) {
    chosen.insert(chosen.end(), choices[w].chosen.begin(), choices[w].chosen.end());
    matching += choices[w].matching;
  }
  std::sort(chosen.begin(), chosen.end(), before);
  if (bounded && chosen.size() > most) chosen.resize(most);
  const size_t keep = chosen.size();
  const uint64_t wanted = top ? std::min<uint64_t>(item.number, table_size(table)) : matching;
  out->rows_left_out = wanted - keep;
  for (size_t i = 0; i < keep; ++i) {
    list_row row;
    row.rank = i + 1;
    row.hits = chosen[i].hits;
    row.share = ratio(row.hits, requests);
    row.bytes = chosen[i].bytes;
    row.name = chosen[i].key;
    out->rows.push_back(row);
  }
}

// Works out one time statistic in one pass over the gathered grains, in time order, keeping
// only the ten busiest buckets and the bars: a long log in buckets of a second has millions.
time_report build_time(const time_item& item, const bucket_counts& counts, int64_t origin,
                       uint64_t timed_requests) {
  time_report t;
  t.item = item;
  const int64_t w = item.width_seconds;
  const auto index_of = [&](int64_t grain_bucket) {
    return floor_div(grain_bucket * counts.grain - origin, w);
  };
  int64_t first = 0, last = 0;
  if (!bucket_range(counts, &first, &last)) return t;
  first = index_of(first);
  last = index_of(last);
  t.buckets = static_cast<uint64_t>(last - first + 1);
  t.first_start = origin + first * w;
  t.mean = static_cast<double>(timed_requests) / static_cast<double>(t.buckets);
  t.bar_buckets = (t.buckets + k_max_bars - 1) / k_max_bars;
  t.bars.assign(static_cast<size_t>((t.buckets + t.bar_buckets - 1) / t.bar_buckets), 0);
  const auto busier = [](const bucket_row& a, const bucket_row& b) {
    return a.hits != b.hits ? a.hits > b.hits : a.start < b.start;
  };
  const auto finish_bucket = [&](int64_t index, uint64_t hits) {
    t.bars[static_cast<size_t>(static_cast<uint64_t>(index - first) / t.bar_buckets)] += hits;
    const bucket_row row{origin + index * w, hits};
    if (t.busiest.size() == k_busiest_shown && !busier(row, t.busiest.back())) return;
    if (t.busiest.size() == k_busiest_shown) t.busiest.pop_back();
    t.busiest.insert(std::upper_bound(t.busiest.begin(), t.busiest.end(), row, busier), row);
  };
  int64_t current = first;
  uint64_t hits_in_current = 0;
  for_each_bucket(counts, [&](int64_t g, uint64_t hits) {
    const int64_t index = index_of(g);
    if (index != current) {
      if (hits_in_current > 0) finish_bucket(current, hits_in_current);
      current = index;
      hits_in_current = 0;
    }
    hits_in_current += hits;
  });
  finish_bucket(current, hits_in_current);
  t.peak = t.busiest.front();
  return t;
}

}  // namespace

report_data build_report(const analyze_options& options, const log_reading& reading) {
  const log_tally& t = reading.tally;
  report_data r;
  r.log_name = options.input;
  r.title =
      options.has_server_name && !options.server_name.empty() ? options.server_name : options.input;
  r.compressed = reading.compressed;
  r.compression = reading.compression;
  r.lines = t.lines;
  r.requests = t.requests;
  r.unreadable = t.unreadable;
  r.unreadable_lines = t.unreadable_lines;
  std::string mix;
  for (int i = 0; i < k_line_format_count; ++i) {
    if (t.by_format[i] == 0) continue;
    if (!mix.empty()) mix += " and ";
    mix += format_name(static_cast<line_format>(i));
  }
  r.format = mix.empty() ? "no readable request" : mix;
  uint64_t zoned = 0, zoneless = 0;
  for (int i = 0; i < k_line_format_count; ++i)
    (format_has_zone(static_cast<line_format>(i)) ? zoned : zoneless) += t.by_format[i];
  r.local_time = zoneless > 0 && zoned == 0;
  r.partly_local_time = zoneless > 0 && zoned > 0;
  r.bytes_in_log = t.requests == 0 || t.sized_requests > 0;
  r.has_time = t.has_time;
  r.zone_offset = reading.zone_offset;
  r.first_time = t.first_utc + reading.zone_offset;
  r.last_time = t.last_utc + reading.zone_offset;

  for (char letter : options.counts) {
    const count_kind* kind = find_count_kind(letter);
    if (kind == nullptr) continue;
    count_row c;
    c.letter = letter;
    c.value = kind->value(t);
    c.has_share = kind->share_of != nullptr;
    if (c.has_share) c.share = ratio(c.value, kind->share_of(t));
    if (letter == 'c') {
      r.cache_get_answered = t.get_full + t.get_304;
      for_each_entry(t.urls, [&](std::string_view, const url_stats& u) {
        const url_cache* cache = cache_of(&u);
        r.cache_saved_bytes += cache->saved_bytes + cache->pending_304 * cache->first_full;
      });
    }
    r.counts.push_back(c);
  }

  // Buckets are laid out from the local midnight before the earliest request.
  const int64_t origin = floor_div(r.first_time, 86400) * 86400;
  for (size_t i = 0; i < options.times.size(); ++i) {
    if (!t.has_time || i >= t.times.size()) {
      time_report empty;
      empty.item = options.times[i];
      r.times.push_back(empty);
    } else {
      r.times.push_back(build_time(options.times[i], t.times[i], origin, t.timed_requests));
    }
  }
  for (const list_item& item : options.lists) {
    list_report l;
    if (list_kind_of(item.kind).subject == list_subject::urls)
      fill_list(t.urls, item, t.requests, options.max_list_rows, t.threads, &l);
    else
      fill_list(t.hosts, item, t.requests, options.max_list_rows, t.threads, &l);
    r.lists.push_back(std::move(l));
  }
  return r;
}
