#include "analyzer/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringTable, FindsWhatItHoldsThroughGrowth) {
  string_table<int> table;
  key_arena arena;
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("/page/" + std::to_string(i * 7919 % 100003));
  keys.push_back("");
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string copy = keys[i];  // the table must keep its own copy
    int* v = find_or_insert(&table, copy, hash_bytes(copy), &arena);
    EXPECT_EQ(*v, 0);
    *v = static_cast<int>(i) + 1;
    copy.assign(copy.size(), '#');
  }
  ASSERT_EQ(table.entries.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.entries[i].key, keys[i]);  // in order of first insertion
    EXPECT_EQ(*find_or_insert(&table, keys[i], hash_bytes(keys[i]), &arena),
              static_cast<int>(i) + 1);
  }
  EXPECT_EQ(table.entries.size(), keys.size());
  EXPECT_LE(table.entries.size() * 2, table.slots.size());
}

TEST(StringTable, LongKeysGetTheirOwnBlock) {
  key_arena arena;
  const std::string big(3u << 20, 'k');
  const std::string_view a = store_key(&arena, "small");
  const std::string_view b = store_key(&arena, big);
  const std::string_view c = store_key(&arena, "after");
  EXPECT_EQ(a, "small");
  EXPECT_EQ(b, big);
  EXPECT_EQ(c, "after");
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
