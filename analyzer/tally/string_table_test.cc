#include "analyzer/tally/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, int> contents(const string_table<int>& table) {
  std::map<std::string, int> out;
  for_each_entry(table, [&](std::string_view key, int value) {
    EXPECT_TRUE(out.emplace(std::string(key), value).second) << "twice: " << key;
  });
  return out;
}

std::vector<std::string> some_keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("/page/" + std::to_string(i * 7919 % 100003));
  keys.push_back("");
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  keys.push_back(std::string(200, 'x'));  // a length of two bytes
  keys.push_back(std::string(3u << 20, 'k'));
  return keys;
}

TEST(StringTable, FindsWhatItHoldsThroughGrowth) {
  string_table<int> table;
  table.extra = 24;
  const std::vector<std::string> keys = some_keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string copy = keys[i];  // the table must keep its own copy
    int* v = find_or_insert(&table, copy, hash_bytes(copy));
    EXPECT_EQ(*v, 0);
    const char* extra = static_cast<const char*>(extra_of(v));
    EXPECT_EQ(std::string(24, '\0'), std::string(extra, 24));
    *v = static_cast<int>(i) + 1;
    std::memset(extra_of(v), 0x55, 24);
    copy.assign(copy.size(), '#');
  }
  ASSERT_EQ(table_size(table), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    int* v = find_or_insert(&table, keys[i], hash_bytes(keys[i]));
    EXPECT_EQ(*v, static_cast<int>(i) + 1);
    EXPECT_EQ(static_cast<const char*>(extra_of(v))[23], 0x55);
  }
  EXPECT_EQ(table_size(table), keys.size());
  const std::map<std::string, int> held = contents(table);
  ASSERT_EQ(held.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(held.at(keys[i]), static_cast<int>(i) + 1);
  // The keys themselves and something for each beside them, but not much more.
  uint64_t key_bytes = 0;
  for (const std::string& k : keys) key_bytes += k.size();
  EXPECT_GE(table_bytes(table), key_bytes + keys.size() * 32);
  EXPECT_LE(table_bytes(table), key_bytes * 3 / 2 + keys.size() * 100 + (64u << 10));
}

// Merging every shard gives the union, the earlier value first for the keys in both, and
// leaves the merged-from table empty.
TEST(StringTable, MergesShardByShard) {
  const std::vector<std::string> keys = some_keys();
  string_table<int> a, b;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i % 3 != 2) *find_or_insert(&a, keys[i], hash_bytes(keys[i])) = static_cast<int>(i);
    if (i % 3 != 0) *find_or_insert(&b, keys[i], hash_bytes(keys[i])) = 100000;
  }
  const uint64_t b_bytes = table_bytes(b);
  prepare_merge(&a);
  uint64_t bytes = 0, added = 0;
  for (size_t s = 0; s < k_table_shards; ++s)
    merge_shard(
        &a, &b, s, [](int* into, const int* from) { *into = *into * 2 + *from; }, &bytes, &added);
  a.bytes += bytes;
  a.size += added;
  const std::map<std::string, int> held = contents(a);
  ASSERT_EQ(held.size(), keys.size());
  EXPECT_EQ(table_size(a), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const int expected = i % 3 == 0   ? static_cast<int>(i)
                         : i % 3 == 2 ? 100000
                                      : static_cast<int>(i) * 2 + 100000;
    EXPECT_EQ(held.at(keys[i]), expected) << i;
  }
  EXPECT_TRUE(contents(b).empty());
  EXPECT_GE(bytes, b_bytes / 3);
}

// A table that takes in many tables of mostly the same keys (a reader merging each block's
// tally into the whole) keeps about one record per key, not one per merged table.
TEST(StringTable, MergingTheSameKeysAgainDoesNotGrow) {
  const std::vector<std::string> keys = some_keys();
  string_table<int> whole;
  uint64_t bytes = 0, added = 0;
  for (int round = 0; round < 50; ++round) {
    string_table<int> part;
    for (size_t i = 0; i < keys.size() - 1; ++i) {  // not the 3 MB key
      if ((i + static_cast<size_t>(round)) % 10 != 0)
        *find_or_insert(&part, keys[i], hash_bytes(keys[i])) = 1;
    }
    prepare_merge(&whole);
    for (size_t s = 0; s < k_table_shards; ++s)
      merge_shard(
          &whole, &part, s, [](int* into, const int* from) { *into += *from; }, &bytes, &added);
  }
  whole.bytes += bytes;
  whole.size += added;
  string_table<int> once;
  for (size_t i = 0; i < keys.size() - 1; ++i)
    *find_or_insert(&once, keys[i], hash_bytes(keys[i])) = 1;
  EXPECT_EQ(table_size(once), table_size(whole));
  EXPECT_LE(table_bytes(whole), 3 * table_bytes(once));
  // Merged tables that promise new keys and then bring none: the slots made for them are
  // given back.
  string_table<int> first, repeat;
  for (size_t i = 0; i < keys.size() - 1; ++i) {
    *find_or_insert(i % 2 == 0 ? &first : &repeat, keys[i], hash_bytes(keys[i])) = 1;
  }
  string_table<int> merged;
  prepare_merge(&merged);
  uint64_t merged_bytes = 0, merged_keys = 0;
  for (size_t s = 0; s < k_table_shards; ++s) {
    merge_shard(
        &merged, &first, s, [](int* into, const int* from) { *into += *from; }, &merged_bytes,
        &merged_keys);
    // The second is all new and says forty tables of as many keys are to come.
    merge_shard(
        &merged, &repeat, s, [](int* into, const int* from) { *into += *from; }, &merged_bytes,
        &merged_keys, 40 * (keys.size() / k_table_shards + 1));
    finish_merged_shard(&merged, s, &merged_bytes);
  }
  merged.bytes += merged_bytes;
  merged.size += merged_keys;
  EXPECT_EQ(table_size(once), table_size(merged));
  EXPECT_LE(table_bytes(merged), 2 * table_bytes(once));
  const std::map<std::string, int> held = contents(whole);
  EXPECT_EQ(45, held.at(keys[0]));  // in 45 of the 50 parts
}

TEST(StringTable, HashDependsOnEveryByte) {
  const std::string base = "/some/url/of/a/certain/length";
  for (size_t i = 0; i < base.size(); ++i) {
    std::string other = base;
    other[i] ^= 1;
    EXPECT_NE(hash_bytes(base), hash_bytes(other)) << i;
  }
  EXPECT_NE(hash_bytes("ab"), hash_bytes(std::string("ab\0", 3)));
}

}  // namespace
