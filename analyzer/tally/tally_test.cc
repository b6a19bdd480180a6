#include "analyzer/tally/tally.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analyzer/options/tally_config.h"

namespace {

analyze_options every_item() {
  analyze_options o;
  o.counts = "hnrfeuokc";
  o.times = {{'s', 7, 7}, {'m', 5, 300}, {'h', 7, 25200}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

std::string ncsa(const std::string& host, const std::string& time, const std::string& request,
                 int status, const std::string& bytes) {
  return host + " - - [" + time + " +0100] \"" + request + "\" " + std::to_string(status) + " " +
         bytes + " \"-\" \"UA\"\n";
}

TEST(Tally, ConfigFollowsTheItems) {
  const tally_config c = make_tally_config(every_item());
  EXPECT_TRUE(c.want_urls);
  EXPECT_TRUE(c.want_hosts);
  // Grains divide both the width and a day, so buckets can be laid out from midnight.
  EXPECT_EQ(c.time_grains, (std::vector<int64_t>{1, 300, 3600}));
  analyze_options o;
  o.counts = "hk";
  const tally_config none = make_tally_config(o);
  EXPECT_FALSE(none.want_urls);
  EXPECT_FALSE(none.want_hosts);
  o.counts = "c";  // the cache estimate needs each URL's answers
  EXPECT_TRUE(make_tally_config(o).want_urls);
}

TEST(Tally, CacheEstimateUsesTheLatestFullAnswer) {
  const std::string t = "01/Jan/2024:00:00:0";
  const std::string log = ncsa("a", t + "1", "GET /x HTTP/1.1", 304, "-") +  // before any 200
                          ncsa("a", t + "2", "GET /x HTTP/1.1", 200, "100") +
                          ncsa("b", t + "3", "GET /x HTTP/1.1", 304, "0") +  // worth 100
                          ncsa("b", t + "4", "GET /x HTTP/1.1", 200, "300") +
                          ncsa("c", t + "5", "GET /x HTTP/1.1", 304, "0") +   // worth 300
                          ncsa("c", t + "6", "HEAD /x HTTP/1.1", 304, "0") +  // not a GET
                          ncsa("c", t + "7", "GET /y HTTP/1.1", 304, "0");    // never full
  tally_config config = make_tally_config(every_item());
  log_tally tally;
  init_tally(config, &tally);
  scan_state state;
  scan_lines(log, config, &state, &tally);
  EXPECT_EQ(tally.requests, 7u);
  EXPECT_EQ(tally.get_304, 4u);
  EXPECT_EQ(tally.get_full, 2u);
  EXPECT_EQ(tally.status_304, 5u);
  std::map<std::string, url_cache> urls;
  for_each_entry(tally.urls, [&](std::string_view key, const url_stats& u) {
    urls[std::string(key)] = *cache_of(&u);
  });
  EXPECT_EQ(urls["/x"].saved_bytes, 400u);
  EXPECT_EQ(urls["/x"].pending_304, 1u);  // valued at the first full answer, 100, later
  EXPECT_EQ(urls["/x"].first_full, 100u);
  EXPECT_EQ(urls["/x"].last_full, 300u);
  EXPECT_EQ(urls["/y"].pending_304, 1u);
  EXPECT_EQ(urls["/y"].has_full, 0u);
}

// Tallying a text in one go and in two stretches merged must agree, wherever it is split.
TEST(Tally, MergingStretchesGivesTheWholeTally) {
  const std::string w3c =
      "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n"
      "2024-01-01 10:00:00 h1 GET /w 200 10\n"
      "2024-01-01 10:00:01 h1 GET /w 304 0\n"
      "junk\n"
      "#Fields: c-ip cs-uri-stem sc-status\n"
      "h2 /v 404\n";
  const char* times[] = {"01/Jan/2024:09:00:00", "01/Jan/2024:09:00:05", "01/Jan/2024:16:30:00",
                         "02/Jan/2024:01:00:00"};
  std::string log = ncsa("h9", "01/Jan/2024:08:59:59", "GET /n0 HTTP/1.0", 200, "7") + "bad line\n";
  for (int i = 0; i < 4; ++i) {
    log +=
        ncsa("h" + std::to_string(i % 2), times[i], "GET /n" + std::to_string(i % 3) + " HTTP/1.0",
             i % 2 ? 304 : 200, std::to_string(100 * i));
  }
  log += w3c;
  const tally_config config = make_tally_config(every_item());
  log_tally whole;
  init_tally(config, &whole);
  scan_state state;
  scan_lines(log, config, &state, &whole);
  ASSERT_EQ(whole.requests, 8u);
  ASSERT_EQ(whole.unreadable, 2u);
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    if (cut > 0 && log[cut - 1] != '\n') continue;
    log_tally a, b;
    init_tally(config, &a);
    init_tally(config, &b);
    scan_state sa, sb;
    scan_lines(std::string_view(log).substr(0, cut), config, &sa, &a);
    sb.layout = sa.layout;  // the second stretch starts under the layout in force
    scan_lines(std::string_view(log).substr(cut), config, &sb, &b);
    merge_tally(&a, &b);
    EXPECT_EQ(a.lines, whole.lines) << cut;
    EXPECT_EQ(a.requests, whole.requests) << cut;
    EXPECT_EQ(a.unreadable_lines, whole.unreadable_lines) << cut;
    EXPECT_EQ(a.bytes, whole.bytes) << cut;
    EXPECT_EQ(a.first_utc, whole.first_utc) << cut;
    EXPECT_EQ(a.last_utc, whole.last_utc) << cut;
    ASSERT_EQ(table_size(a.urls), table_size(whole.urls)) << cut;
    for_each_entry(whole.urls, [&](std::string_view key, const url_stats& w) {
      const url_stats* u = find_or_insert(&a.urls, key, hash_bytes(key));
      EXPECT_EQ(u->hits, w.hits) << cut << key;
      const url_cache* uc = cache_of(u);
      const url_cache* wc = cache_of(&w);
      EXPECT_EQ(uc->saved_bytes + uc->pending_304 * uc->first_full,
                wc->saved_bytes + wc->pending_304 * wc->first_full)
          << cut << key;
    });
    for (size_t i = 0; i < whole.times.size(); ++i)
      EXPECT_EQ(nonzero_buckets(a.times[i]), nonzero_buckets(whole.times[i])) << cut;
  }
}

// Buckets in any order and at any distance come out sorted, each once, whether added one by
// one (in place, as a new run, merged when the list has doubled) or merged from stretches.
TEST(Tally, BucketsInAnyOrder) {
  using rows = std::vector<std::pair<int64_t, uint64_t>>;
  struct {
    const char* label;
    std::vector<int64_t> buckets;
  } cases[] = {
      {"in order", {1, 1, 2, 5, 5, 9}},
      {"a little back", {10, 12, 11, 13, 9, 13, 12}},
      {"far back", {100, 101, 102, 1, 2, 3, 101, 50}},
      {"huge span", {-7, int64_t{1} << 40, 5, -(int64_t{1} << 40), 5}},
  };
  for (const auto& c : cases) {
    std::map<int64_t, uint64_t> expected;
    for (int64_t b : c.buckets) ++expected[b];
    const rows want(expected.begin(), expected.end());
    bucket_counts one;
    for (int64_t b : c.buckets) add_to_bucket(&one, b, 1);
    EXPECT_EQ(want, nonzero_buckets(one)) << c.label;
    sort_buckets(&one);
    EXPECT_TRUE(one.run_starts.empty()) << c.label;
    EXPECT_EQ(want, nonzero_buckets(one)) << c.label;
  }
  // Periods one after the other, each going back over the last: the list never holds more
  // than twice the buckets with hits (and the few thousand rows before the first merge).
  bucket_counts periods;
  std::map<int64_t, uint64_t> expected;
  for (int period = 0; period < 8; ++period) {
    for (int64_t b = period * 1000; b < period * 1000 + 40000; b += 3) {
      add_to_bucket(&periods, b, 2);
      expected[b] += 2;
      ASSERT_LE(periods.rows.size(), 2 * expected.size() + 4096);
    }
  }
  sort_buckets(&periods);
  EXPECT_EQ(rows(expected.begin(), expected.end()), nonzero_buckets(periods));
}

// The table size a memory budget is checked against grows with the distinct keys and buckets
// a log holds, not with its lines, and follows the keys into a merged tally.
TEST(Tally, TableBytesFollowDistinctKeys) {
  const tally_config config = make_tally_config(every_item());
  const auto tally_of = [&](const std::string& log, log_tally* t) {
    init_tally(config, t);
    scan_state state;
    scan_lines(log, config, &state, t);
  };
  std::string same, distinct;
  for (int i = 0; i < 20000; ++i) {
    same += ncsa("h", "01/Jan/2024:00:00:00", "GET /same HTTP/1.0", 200, "1");
    distinct += ncsa("h" + std::to_string(i), "01/Jan/2024:00:00:00",
                     "GET /page/" + std::to_string(i) + " HTTP/1.0", 200, "1");
  }
  log_tally one, a, b;
  tally_of(ncsa("h", "01/Jan/2024:00:00:00", "GET /same HTTP/1.0", 200, "1"), &one);
  tally_of(same, &a);
  tally_of(distinct, &b);
  EXPECT_EQ(tally_table_bytes(one), tally_table_bytes(a));
  // 20000 URLs of about 10 bytes and 20000 hosts of about 5: at least their keys.
  EXPECT_GT(tally_table_bytes(b), 20000u * 15);
  EXPECT_LT(tally_table_bytes(b), 20000u * 400);
  const tally_table_parts parts = tally_table_bytes_by_part(b);
  EXPECT_EQ(tally_table_bytes(b), parts.urls + parts.hosts + parts.buckets);
  EXPECT_GT(parts.urls, 20000u * 10);
  EXPECT_GT(parts.hosts, 20000u * 5);
  EXPECT_LT(parts.buckets, 4096u);
  const uint64_t before = tally_table_bytes(a) + tally_table_bytes(b);
  merge_tally(&a, &b);
  EXPECT_GE(tally_table_bytes(a), tally_table_bytes(b) + 20000u * 15);
  EXPECT_LE(tally_table_bytes(a), 2 * before);
}

}  // namespace
