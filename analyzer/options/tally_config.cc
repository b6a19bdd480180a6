#include "analyzer/options/tally_config.h"

#include <cstdint>
#include <numeric>

#include "analyzer/options/list_kind.h"

tally_config make_tally_config(const analyze_options& options) {
  tally_config config;
  config.want_urls = has_count(options, 'u') || has_count(options, 'c');
  config.want_cache = has_count(options, 'c');
  for (const list_item& l : options.lists) {
    const list_subject subject = list_kind_of(l.kind).subject;
    if (subject == list_subject::urls) config.want_urls = true;
    if (subject == list_subject::hosts) config.want_hosts = true;
  }
  if (has_count(options, 'o')) config.want_hosts = true;
  // Buckets are laid out from a local midnight, so each item is gathered in the finest grain
  // that divides both its width and a day; the report then sums grains into buckets.
  for (const time_item& item : options.times)
    config.time_grains.push_back(std::gcd(item.width_seconds, int64_t{86400}));
  return config;
}
