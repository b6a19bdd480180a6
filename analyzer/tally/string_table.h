// A hash table from byte strings to small values, made for the hot loop of the analyzer: a
// lookup of a key already present allocates nothing, and a new key is copied once, next to its
// value. Its memory follows the number of distinct keys (about 40 bytes beside each key), and
// the tables that several threads fill can be merged in parallel.
//
// Keys are split by hash into k_table_shards shards, each an open-addressing table of its own
// whose records (the value, then the key) lie in blocks of its own. Merging tables is done
// shard by shard, each shard on whichever thread takes it; growth moves one shard at a time.
#ifndef ANALYZER_TALLY_STRING_TABLE_H_
#define ANALYZER_TALLY_STRING_TABLE_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
#include <type_traits>
#include <vector>

// A seed drawn once per process. Log lines are written by strangers: with a fixed hash, URLs
// could be made in advance to fall into one run of slots and make the analysis of a log
// quadratic. Nothing in a report depends on the seed.
inline const uint64_t k_hash_seed = [] {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}();

namespace string_table_detail {

// The two halves of the 128-bit product of a and b, folded: a strong mix for one multiply.
inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace string_table_detail

// A fast 64-bit hash of a byte string, seeded by k_hash_seed: 16 bytes per multiply.
inline uint64_t hash_bytes(std::string_view s) {
  using string_table_detail::fold_multiply;
  using string_table_detail::load8;
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = k_hash_seed ^ (n * 0xff51afd7ed558ccdull);
  while (n > 16) {
    // Both factors hold the seeded state, so that no chosen input can make one of them 0
    // and wipe out the seed.
    h = fold_multiply(load8(p) ^ h ^ 0xa0761d6478bd642full, load8(p + 8) ^ h);
    p += 16;
    n -= 16;
  }
  // The last 1 to 16 bytes, as two words that may overlap.
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
        (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
        static_cast<unsigned char>(p[n - 1]);
  }
  h = fold_multiply(a ^ h ^ 0xe7037ed1a0b428dbull, b ^ h);
  return fold_multiply(h ^ 0x8ebc6af09c88c6e3ull, s.size() ^ 0x589965cc75374cc3ull);
}

// True when the n bytes at a and b are equal (n may be 0, and the pointers then null).
inline bool same_bytes(const char* a, const char* b, size_t n) {
  using string_table_detail::load8;
  if (n >= 8) {
    // Words, the last one overlapping the one before where n is not a multiple of 8.
    for (; n > 8; a += 8, b += 8, n -= 8)
      if (load8(a) != load8(b)) return false;
    return load8(a + n - 8) == load8(b + n - 8);
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The number of shards of every table: a power of two, chosen by the low bits of the hash.
// Enough that a merge spreads over 16 threads in even parts and that growing one shard moves
// little; few enough that an empty table costs nothing worth counting.
inline constexpr size_t k_table_shards = 256;

// A block of records, in 8-byte words, from malloc. A record is the value (and the table's
// extra bytes), then the key's length times two, plus one for a record that is no longer in
// use, as a little-endian base-128 number, then the key's bytes, padded to a word.
struct record_block {
  uint64_t* words = nullptr;
  size_t used = 0;
  size_t capacity = 0;

  record_block() = default;
  record_block(const record_block&) = delete;
  record_block& operator=(const record_block&) = delete;
  record_block(record_block&& o) noexcept : words(o.words), used(o.used), capacity(o.capacity) {
    o.words = nullptr;
    o.used = o.capacity = 0;
  }
  record_block& operator=(record_block&& o) noexcept {
    if (this != &o) {
      std::free(words);
      words = o.words;
      used = o.used;
      capacity = o.capacity;
      o.words = nullptr;
      o.used = o.capacity = 0;
    }
    return *this;
  }
  ~record_block() { std::free(words); }
};

// One shard: its slots and its record blocks. New keys go into block 0; a merge brings the
// blocks of the merged shard along instead of copying their records.
struct table_shard {
  // 0 for an empty slot, otherwise the high 32 bits of the key's hash, then where its record
  // is, plus 1: the block in the top k_block_bits bits, the word offset in the others. A key's
  // probe starts at the slot given by the top bits of its hash, so that the slots can be laid
  // out again from the slots alone.
  std::vector<uint64_t> slots;
  uint32_t slot_bits = 0;  // log2 of the slot count, 0 before the first key
  uint32_t count = 0;      // keys
  std::vector<record_block> blocks;
};

// A table of distinct keys with a value V each (trivially copyable; value-initialised for a new
// key), followed by `extra` bytes that start as zeros (room some tables need only sometimes).
template <typename V>
struct string_table {
  static_assert(std::is_trivially_copyable_v<V> && alignof(V) <= 8);
  std::vector<table_shard> shards;  // empty until the first key, then k_table_shards
  size_t extra = 0;                 // set before the first key
  uint64_t size = 0;                // keys
  uint64_t bytes = 0;               // of the slots and record blocks held
};

namespace string_table_detail {

inline constexpr uint64_t k_tag_mask = 0xffffffff00000000ull;
inline constexpr int k_block_bits = 6;
inline constexpr int k_offset_bits = 32 - k_block_bits;
inline constexpr size_t k_max_blocks = size_t{1} << k_block_bits;
// 512 MB of records in one block: 128 GB for a table.
inline constexpr size_t k_max_block_words = (size_t{1} << k_offset_bits) - 1;

inline size_t value_words(size_t value_bytes) { return (value_bytes + 7) / 8; }

inline size_t slot_of_tag(uint64_t tag, uint32_t bits) {
  return static_cast<size_t>(tag >> (64 - bits));
}

inline uint64_t* record_of(const table_shard& s, uint64_t slot) {
  const uint32_t ref = static_cast<uint32_t>(slot) - 1;
  return s.blocks[ref >> k_offset_bits].words + (ref & ((uint32_t{1} << k_offset_bits) - 1));
}

inline uint64_t make_slot(uint64_t hash, size_t block, size_t offset) {
  return (hash & k_tag_mask) | ((static_cast<uint64_t>(block) << k_offset_bits) + offset + 1);
}

// The key of the record at `record` (whose value takes `vwords` words), and whether the record
// is no longer in use.
inline std::string_view key_at(const uint64_t* record, size_t vwords, bool* dead = nullptr) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(record + vwords);
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = *p++;
    n |= static_cast<size_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) break;
  }
  if (dead != nullptr) *dead = (n & 1) != 0;
  return std::string_view(reinterpret_cast<const char*>(p), n >> 1);
}

inline void mark_dead(uint64_t* record, size_t vwords) {
  *reinterpret_cast<unsigned char*>(record + vwords) |= 1;
}

// Words of a record with a value of `vwords` words and a key of n bytes.
inline size_t record_words(size_t vwords, size_t n) {
  size_t length_bytes = 1;
  for (size_t v = n >> 6; v != 0; v >>= 7) ++length_bytes;
  return vwords + (length_bytes + n + 7) / 8;
}

// Slot index of `hash` in shard `s`, probing from its start: the slot holding the key, or the
// empty slot where it would go. *found says which. `same(record)` compares the key.
template <typename Same>
inline size_t probe(const table_shard& s, uint64_t hash, Same same, bool* found) {
  const uint64_t tag = hash & k_tag_mask;
  const size_t mask = s.slots.size() - 1;
  size_t i = slot_of_tag(tag, s.slot_bits);
  for (;;) {
    const uint64_t slot = s.slots[i];
    if (slot == 0) {
      *found = false;
      return i;
    }
    if ((slot & k_tag_mask) == tag && same(record_of(s, slot))) {
      *found = true;
      return i;
    }
    i = (i + 1) & mask;
  }
}

// Lays the slots of shard s out again in 2^bits slots (enough for its keys), adding the change
// of size to *bytes.
inline void relayout_slots(table_shard* s, uint32_t bits, uint64_t* bytes) {
  std::vector<uint64_t> slots(size_t{1} << bits, 0);
  const size_t mask = slots.size() - 1;
  for (uint64_t slot : s->slots) {
    if (slot == 0) continue;
    size_t i = slot_of_tag(slot & k_tag_mask, bits);
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  *bytes += slots.size() * sizeof(uint64_t);
  *bytes -= s->slots.size() * sizeof(uint64_t);
  s->slots.swap(slots);
  s->slot_bits = bits;
}

// The fewest slot bits (at least 4) that keep `keys` keys below three quarters full.
inline uint32_t slot_bits_for(size_t keys, uint32_t at_least) {
  uint32_t bits = at_least < 4 ? 4 : at_least;
  while (keys * 4 > (size_t{3} << bits)) ++bits;
  return bits;
}

// Makes room for `more` more keys in shard s: slots below three quarters full.
inline void reserve_slots(table_shard* s, size_t more, uint64_t* bytes) {
  const size_t keys = static_cast<size_t>(s->count) + more;
  if (s->slot_bits != 0 && keys * 4 <= s->slots.size() * 3) return;
  relayout_slots(s, slot_bits_for(keys, s->slot_bits + 1), bytes);
}

inline void reserve_slot(table_shard* s, uint64_t* bytes) { reserve_slots(s, 1, bytes); }

// Lays the slots of shard s out again in fewer when they are less than 3/8 full (as they are
// after growth), so that room made for keys that did not come is given back.
inline void fit_slots(table_shard* s, uint64_t* bytes) {
  if (s->slot_bits <= 4 || (static_cast<size_t>(s->count) + 1) * 8 >= s->slots.size() * 3) return;
  relayout_slots(s, slot_bits_for(static_cast<size_t>(s->count) + 1, 4), bytes);
}

// Makes room for `words` more words in block 0 of shard s, growing it by half.
inline record_block* reserve_words(table_shard* s, size_t words, uint64_t* bytes) {
  if (s->blocks.empty()) s->blocks.emplace_back();
  record_block* b = &s->blocks[0];
  if (b->used + words <= b->capacity) return b;
  if (b->used + words > k_max_block_words) throw std::bad_alloc();
  size_t capacity = b->capacity < 32 ? 32 : b->capacity + b->capacity / 2;
  capacity = std::min(std::max(capacity, b->used + words), k_max_block_words);
  void* grown = std::realloc(b->words, capacity * sizeof(uint64_t));
  if (grown == nullptr) throw std::bad_alloc();
  b->words = static_cast<uint64_t*>(grown);
  *bytes += (capacity - b->capacity) * sizeof(uint64_t);
  b->capacity = capacity;
  return b;
}

// Appends a record for `key` with a value-initialised value to shard s, named by slot i (which
// is empty). Returns the record.
inline uint64_t* append_record(table_shard* s, size_t i, uint64_t hash, std::string_view key,
                               size_t vwords, uint64_t* bytes) {
  const size_t words = record_words(vwords, key.size());
  record_block* b = reserve_words(s, words, bytes);
  uint64_t* record = b->words + b->used;
  std::memset(record, 0, words * sizeof(uint64_t));
  unsigned char* p = reinterpret_cast<unsigned char*>(record + vwords);
  size_t n = key.size() << 1;
  while (n >= 0x80) {
    *p++ = static_cast<unsigned char>(n | 0x80);
    n >>= 7;
  }
  *p++ = static_cast<unsigned char>(n);
  if (!key.empty()) std::memcpy(p, key.data(), key.size());
  s->slots[i] = make_slot(hash, 0, b->used);
  b->used += words;
  ++s->count;
  return record;
}

template <typename V>
inline size_t value_words_of(const string_table<V>& t) {
  return value_words(sizeof(V) + t.extra);
}

inline uint64_t shard_bytes(const table_shard& s) {
  uint64_t bytes = s.slots.capacity() * sizeof(uint64_t);
  for (const record_block& b : s.blocks) bytes += b.capacity * sizeof(uint64_t);
  return bytes;
}

}  // namespace string_table_detail

// The shard of `hash`.
inline size_t shard_of(uint64_t hash) { return static_cast<size_t>(hash) & (k_table_shards - 1); }

// Returns the value of `key` (whose hash_bytes is `hash`), inserting a value-initialised one,
// with its key copied, when it is new. The pointer is valid until the next insertion into the
// table; the `extra` bytes follow it.
template <typename V>
V* find_or_insert(string_table<V>* t, std::string_view key, uint64_t hash) {
  using namespace string_table_detail;
  if (t->shards.empty()) t->shards.resize(k_table_shards);
  table_shard* s = &t->shards[shard_of(hash)];
  const size_t vwords = value_words_of(*t);
  const auto same = [&](const uint64_t* record) {
    const std::string_view k = key_at(record, vwords);
    return k.size() == key.size() && same_bytes(k.data(), key.data(), key.size());
  };
  bool found = false;
  size_t i = s->slot_bits != 0 ? probe(*s, hash, same, &found) : 0;
  if (found) return reinterpret_cast<V*>(record_of(*s, s->slots[i]));
  if (s->slot_bits == 0 || (static_cast<size_t>(s->count) + 1) * 4 > s->slots.size() * 3) {
    reserve_slot(s, &t->bytes);
    i = probe(*s, hash, same, &found);
  }
  uint64_t* record = append_record(s, i, hash, key, vwords, &t->bytes);
  ++t->size;
  return new (record) V{};
}

// The extra bytes of a value in a table made with `extra` set.
template <typename V>
inline void* extra_of(V* value) {
  return reinterpret_cast<char*>(value) + sizeof(V);
}
template <typename V>
inline const void* extra_of(const V* value) {
  return reinterpret_cast<const char*>(value) + sizeof(V);
}

// Hints to the processor that the slot `hash` starts its probe at will be read soon.
template <typename V>
inline void prefetch_slot(const string_table<V>& t, uint64_t hash) {
  if (t.shards.empty()) return;
  const table_shard& s = t.shards[shard_of(hash)];
  if (s.slot_bits != 0)
    __builtin_prefetch(&s.slots[string_table_detail::slot_of_tag(hash, s.slot_bits)]);
}

// Hints that the record of the key that the first slot of `hash` names will be read soon.
template <typename V>
inline void prefetch_record(const string_table<V>& t, uint64_t hash) {
  using namespace string_table_detail;
  if (t.shards.empty()) return;
  const table_shard& s = t.shards[shard_of(hash)];
  if (s.slot_bits == 0) return;
  const uint64_t slot = s.slots[slot_of_tag(hash, s.slot_bits)];
  if (slot != 0 && (slot & k_tag_mask) == (hash & k_tag_mask))
    __builtin_prefetch(record_of(s, slot));
}

// Calls f(key, value) for each key of shards [first, last) of the table (of 0 to
// k_table_shards), shard by shard, so that several threads may each go through some. The order
// depends on the hash seed: callers that show keys sort them. Keys and values stay valid while
// no key is inserted.
template <typename V, typename F>
void for_each_entry_in_shards(const string_table<V>& t, size_t first, size_t last, F&& f) {
  using namespace string_table_detail;
  const size_t vwords = value_words_of(t);
  if (t.shards.empty()) return;
  for (size_t k = first; k < last && k < t.shards.size(); ++k) {
    const table_shard& s = t.shards[k];
    for (const record_block& b : s.blocks) {
      for (size_t w = 0; w < b.used;) {
        const uint64_t* record = b.words + w;
        bool dead;
        const std::string_view key = key_at(record, vwords, &dead);
        if (!dead) f(key, *reinterpret_cast<const V*>(record));
        w += record_words(vwords, key.size());
      }
    }
  }
}

// for_each_entry_in_shards over every shard.
template <typename V, typename F>
void for_each_entry(const string_table<V>& t, F&& f) {
  for_each_entry_in_shards(t, 0, k_table_shards, f);
}

// The number of distinct keys.
template <typename V>
inline uint64_t table_size(const string_table<V>& t) {
  return t.size;
}

// The bytes `t` holds in slots and records (keys included), in constant time.
template <typename V>
inline uint64_t table_bytes(const string_table<V>& t) {
  return t.bytes + t.shards.capacity() * sizeof(table_shard);
}

// Moves the keys of shard `shard` of *from into the same shard of *into (made with the same
// extra bytes), leaving that shard of *from empty. For a key already in *into,
// combine(into_value, from_value) adds the later value to the earlier one; a new key keeps its
// value. The records of new keys are copied, or, when most of the shard's keys are new, not
// even those: its blocks move along. Adds the bytes and keys that *into gains to *bytes and
// *keys (for the caller to add to *into: different shards may be merged at once on different
// threads). `keys_to_come`, the keys of the same shard of further tables to be merged after
// this one, sizes the slots once for as many new keys as this table's share of new keys
// promises, instead of doubling them again and again.
template <typename V, typename Combine>
void merge_shard(string_table<V>* into, string_table<V>* from, size_t shard, Combine combine,
                 uint64_t* bytes, uint64_t* keys, uint64_t keys_to_come = 0) {
  using namespace string_table_detail;
  if (from->shards.empty()) return;
  table_shard* src = &from->shards[shard];
  if (src->count == 0) return;
  table_shard* dst = &into->shards[shard];
  if (dst->count == 0) {
    *bytes += shard_bytes(*src) - shard_bytes(*dst);
    *keys += src->count;
    *dst = std::move(*src);
    *src = table_shard();
    return;
  }
  const size_t vwords = value_words_of(*into);
  // First the keys *into has already: their values are added up.
  thread_local std::vector<uint64_t> fresh;  // the slots of the keys new to *into
  fresh.clear();
  for (uint64_t slot : src->slots) {
    if (slot == 0) continue;
    uint64_t* record = record_of(*src, slot);
    std::string_view key;  // read only for a slot of the same hash: most keys need no look
    bool found;
    const size_t i = probe(
        *dst, slot,
        [&](const uint64_t* r) {
          if (key.data() == nullptr) key = key_at(record, vwords);
          const std::string_view k = key_at(r, vwords);
          return k.size() == key.size() && same_bytes(k.data(), key.data(), key.size());
        },
        &found);
    if (found) {
      combine(reinterpret_cast<V*>(record_of(*dst, dst->slots[i])),
              reinterpret_cast<const V*>(record));
      mark_dead(record, vwords);
    } else {
      fresh.push_back(slot);
    }
  }
  // Then the new ones. When they are most of the shard, its blocks move along (the records of
  // the others stay there, unused); otherwise their records are copied, so that unused records
  // never outweigh the used ones.
  const size_t first = dst->blocks.size();
  const bool move_blocks =
      fresh.size() * 2 >= src->count && first + src->blocks.size() <= k_max_blocks;
  if (move_blocks) {
    for (record_block& b : src->blocks) {
      *bytes += b.capacity * sizeof(uint64_t);
      dst->blocks.push_back(std::move(b));
    }
  }
  reserve_slots(dst, fresh.size() + static_cast<size_t>(keys_to_come * fresh.size() / src->count),
                bytes);
  for (uint64_t slot : fresh) {
    const size_t mask = dst->slots.size() - 1;
    size_t i = slot_of_tag(slot & k_tag_mask, dst->slot_bits);
    while (dst->slots[i] != 0) i = (i + 1) & mask;  // the key is new: an empty slot ends it
    const uint32_t ref = static_cast<uint32_t>(slot) - 1;
    if (move_blocks) {
      dst->slots[i] = make_slot(slot, first + (ref >> k_offset_bits),
                                ref & ((uint32_t{1} << k_offset_bits) - 1));
    } else {
      const uint64_t* record = record_of(*src, slot);
      const size_t words = record_words(vwords, key_at(record, vwords).size());
      record_block* b = reserve_words(dst, words, bytes);
      std::memcpy(b->words + b->used, record, words * sizeof(uint64_t));
      dst->slots[i] = make_slot(slot, 0, b->used);
      b->used += words;
    }
    ++dst->count;
    ++*keys;
  }
  *src = table_shard();
}

// After the last merge_shard into shard `shard` of *into: gives back slots made for keys that
// did not come (adds the change to *bytes, as merge_shard does).
template <typename V>
void finish_merged_shard(string_table<V>* into, size_t shard, uint64_t* bytes) {
  if (!into->shards.empty()) string_table_detail::fit_slots(&into->shards[shard], bytes);
}

// Gets *into ready for merge_shard from tables like it: shards allocated.
template <typename V>
void prepare_merge(string_table<V>* into) {
  if (into->shards.empty()) into->shards.resize(k_table_shards);
}

#endif  // ANALYZER_TALLY_STRING_TABLE_H_
