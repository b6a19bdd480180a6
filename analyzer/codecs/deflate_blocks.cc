#include "analyzer/codecs/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Bits read from the low bit of each byte up, never past the end: a read that would go there
// marks the reader and gives zeros.
class bit_reader {
 public:
  bit_reader(const uint8_t* data, size_t size, uint64_t at)
      : data_(data), size_(size), byte_(static_cast<size_t>(at / 8)) {
    const unsigned skip = static_cast<unsigned>(at % 8);
    fill();
    if (have_ >= skip) {
      bits_ >>= skip;
      have_ -= skip;
    } else {
      ran_out_ = true;
    }
  }

  // The next n bits (n <= 16), the first of them the lowest.
  uint32_t take(unsigned n) {
    if (have_ < n) fill();
    if (have_ < n) {
      ran_out_ = true;
      have_ = 0;
      return 0;
    }
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    have_ -= n;
    return v;
  }

  // The next n bits without taking them; beyond the end they read as zeros.
  uint32_t peek(unsigned n) {
    if (have_ < n) fill();
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
  }
  unsigned available() const { return have_; }
  bool ran_out() const { return ran_out_; }

 private:
  void fill() {
    while (have_ <= 56 && byte_ < size_) {
      bits_ |= uint64_t{data_[byte_++]} << have_;
      have_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t byte_;
  uint64_t bits_ = 0;
  unsigned have_ = 0;
  bool ran_out_ = false;
};

enum class code_shape { complete, incomplete, oversubscribed };

// What the code lengths lengths[0, count) (0: symbol unused) make, up to max_bits bits.
code_shape shape_of(const uint8_t* lengths, size_t count, unsigned max_bits) {
  std::array<int, 16> per_length{};
  for (size_t i = 0; i < count; ++i) ++per_length[lengths[i]];
  int left = 1;
  for (unsigned bits = 1; bits <= max_bits; ++bits) {
    left = left * 2 - per_length[bits];
    if (left < 0) return code_shape::oversubscribed;
  }
  return left == 0 ? code_shape::complete : code_shape::incomplete;
}

// The order in which a header gives the lengths of the code-length code.
constexpr uint8_t k_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// A decoding table of a code of at most 7 bits: entry (next 7 bits) -> symbol + (bits << 8).
bool code_table(const uint8_t* lengths, std::array<uint16_t, 128>* table) {
  std::array<int, 8> per_length{};
  for (int s = 0; s < 19; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  std::array<int, 8> next{};
  int code = 0;
  for (int bits = 1; bits <= 7; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < 19; ++s) {
    const int bits = lengths[s];
    if (bits == 0) continue;
    // Deflate sends a code's bits from its highest down: the table is indexed by them reversed.
    const int c = next[bits]++;
    int reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((c >> b) & 1) << (bits - 1 - b);
    for (int fill = reversed; fill < 128; fill += 1 << bits)
      (*table)[fill] = static_cast<uint16_t>(s | (bits << 8));
  }
  return true;
}

}  // namespace

bool dynamic_block_header_at(const uint8_t* data, size_t size, uint64_t at) {
  if (at >= uint64_t{size} * 8) return false;
  bit_reader in(data, size, at);
  // BFINAL 0, BTYPE 2 (dynamic): the three first bits are 0, 0, 1.
  if (in.take(3) != 4) return false;
  const unsigned literal_codes = in.take(5) + 257;
  const unsigned distance_codes = in.take(5) + 1;
  const unsigned length_codes = in.take(4) + 4;
  if (literal_codes > 286 || distance_codes > 30) return false;
  uint8_t code_lengths[19] = {};
  for (unsigned i = 0; i < length_codes; ++i)
    code_lengths[k_length_order[i]] = static_cast<uint8_t>(in.take(3));
  if (in.ran_out() || shape_of(code_lengths, 19, 7) != code_shape::complete) return false;
  std::array<uint16_t, 128> table{};
  code_table(code_lengths, &table);

  uint8_t lengths[286 + 30] = {};
  const unsigned total = literal_codes + distance_codes;
  for (unsigned n = 0; n < total;) {
    const uint16_t entry = table[in.peek(7)];
    const unsigned bits = entry >> 8;
    if (bits > in.available()) return false;
    in.take(bits);
    const unsigned symbol = entry & 0xff;
    if (symbol < 16) {
      lengths[n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    unsigned repeat = 0;
    uint8_t value = 0;
    if (symbol == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (in.ran_out() || n + repeat > total) return false;
    for (unsigned r = 0; r < repeat; ++r) lengths[n++] = value;
  }
  if (in.ran_out() || lengths[256] == 0) return false;
  if (shape_of(lengths, literal_codes, 15) != code_shape::complete) return false;
  // A distance code may be empty (a block of literals only) or a single code of one bit.
  const uint8_t* distances = lengths + literal_codes;
  unsigned used = 0;
  for (unsigned i = 0; i < distance_codes; ++i) used += distances[i] != 0;
  switch (shape_of(distances, distance_codes, 15)) {
    case code_shape::complete:
      return true;
    case code_shape::oversubscribed:
      return false;
    case code_shape::incomplete:
      break;
  }
  if (used == 0) return true;
  for (unsigned i = 0; i < distance_codes; ++i)
    if (distances[i] != 0) return used == 1 && distances[i] == 1;
  return false;
}

namespace {

// 64 bits of data from bit `at` on, zeros past the end.
uint64_t bits_at(const uint8_t* data, size_t size, uint64_t at) {
  const size_t byte = static_cast<size_t>(at / 8);
  uint64_t v = 0;
  if (byte + 8 <= size) {
    std::memcpy(&v, data + byte, 8);
  } else {
    for (size_t i = byte; i < size; ++i) v |= uint64_t{data[i]} << (8 * (i - byte));
  }
  return v >> (at % 8);
}

// The sum of 2^(8 - length) over two code lengths of 3 bits each (0: no code): 256 for a
// complete code.
constexpr std::array<uint16_t, 64> k_pair_kraft = [] {
  std::array<uint16_t, 64> t{};
  for (unsigned v = 0; v < 64; ++v) {
    const unsigned a = v & 7, b = v >> 3;
    t[v] = static_cast<uint16_t>((a != 0 ? 256u >> a : 0) + (b != 0 ? 256u >> b : 0));
  }
  return t;
}();

}  // namespace

uint64_t find_dynamic_block(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
  static_assert(std::endian::native == std::endian::little, "bits_at reads words as they lie");
  const uint64_t end = std::min<uint64_t>(to, uint64_t{size} * 8);
  // 40 positions a word: bit i of `maybe` says a header may begin at bit i, by its block type
  // (bits 0, 0, 1) and its counts of codes in range (HLIT and HDIST below 30: not all of their
  // four high bits set). bits_at gives at least 57 bits, the 17 of this much of a header after
  // each position.
  constexpr unsigned k_per_word = 40;
  for (uint64_t at = from; at < end; at += k_per_word) {
    const uint64_t w = bits_at(data, size, at);
    uint64_t maybe = ~w & ~(w >> 1) & (w >> 2) & ~(w >> 4 & w >> 5 & w >> 6 & w >> 7) &
                     ~(w >> 9 & w >> 10 & w >> 11 & w >> 12);
    maybe &= (uint64_t{1} << std::min<uint64_t>(k_per_word, end - at)) - 1;
    for (; maybe != 0; maybe &= maybe - 1) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(maybe));
      // Then a code-length code that is complete, from the next word; then the whole header.
      const unsigned length_codes = static_cast<unsigned>((w >> (i + 13)) & 15) + 4;
      const uint64_t lengths =
          bits_at(data, size, at + i + 17) & ((uint64_t{1} << (3 * length_codes)) - 1);
      // Kraft's sum of the 19 lengths at most, two at a time and without a branch.
      unsigned kraft = 0;
      for (unsigned pair = 0; pair < 10; ++pair)
        kraft += k_pair_kraft[(lengths >> (6 * pair)) & 63];
      if (kraft == 256 && dynamic_block_header_at(data, size, at + i)) return at + i;
    }
  }
  return k_no_block;
}
