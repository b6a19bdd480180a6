// The compressed forms of a log, each read through the codec table: the same text, whole, in
// several streams, cut short, damaged; and a codec this build lacks, refused by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/codecs/read_error.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/read/member_split.h"
#include "analyzer/testing/test_codecs.h"
#include "analyzer/testing/test_plans.h"

namespace {

const char* const k_codecs[] = {"gzip", "zstd", "xz", "bzip2"};

std::string sample_log(int lines, int first = 0) {
  std::string log;
  for (int i = first; i < first + lines; ++i)
    log += "192.0.2." + std::to_string(i % 200) + " - - [05/Jan/2024:10:00:01 +0000] \"GET /p" +
           std::to_string(i % 997) + " HTTP/1.1\" " + (i % 10 == 0 ? "404" : "200") + " " +
           std::to_string(i) + "\n";
  return log;
}

analyze_options some_items() {
  analyze_options o;
  o.counts = "hfuk";
  o.lists = {{'c', true, 0}};
  return o;
}

// Reads `stored` (the bytes of a log) as the analyzer reads a file.
bool read_bytes(const std::string& stored, log_reading* reading, std::string* error) {
  return read_stored_log(memory_log(stored), plan_of(some_items(), 2), reading, error);
}

TEST(CompressedLogs, EachCodecReadsTheTextItHolds) {
  const std::string text = sample_log(3000);
  log_reading plain;
  std::string error;
  ASSERT_TRUE(read_bytes(text, &plain, &error)) << error;
  for (const char* codec : k_codecs) {
    if (!reads_codec(codec)) continue;
    SCOPED_TRACE(codec);
    const std::string stored = compress_text(codec, text);
    ASSERT_FALSE(stored.empty());
    const log_codec* found = find_log_codec(stored.substr(0, k_codec_magic_bytes));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(codec, found->name);
    log_reading r;
    ASSERT_TRUE(read_bytes(stored, &r, &error)) << error;
    EXPECT_TRUE(r.compressed);
    EXPECT_EQ(plain.tally.requests, r.tally.requests);
    EXPECT_EQ(plain.tally.status_404, r.tally.status_404);
    EXPECT_EQ(plain.tally.bytes, r.tally.bytes);
    EXPECT_EQ(table_size(plain.tally.urls), table_size(r.tally.urls));

    // Streams one after the other (cat a.zst b.zst) make one log.
    log_reading two;
    ASSERT_TRUE(read_bytes(stored + compress_text(codec, sample_log(5, 3000)), &two, &error))
        << error;
    EXPECT_EQ(plain.tally.requests + 5, two.tally.requests);
  }
}

TEST(CompressedLogs, CutShortOrDamagedIsAnErrorInEveryCodec) {
  const std::string text = sample_log(3000);
  for (const char* codec : k_codecs) {
    if (!reads_codec(codec)) continue;
    const std::string stored = compress_text(codec, text);
    // Cut anywhere past the magic bytes (the header, the data, the end): refused, never read
    // as a shorter log.
    for (size_t keep : {size_t{10}, size_t{20}, stored.size() / 3, stored.size() / 2,
                        stored.size() - 8, stored.size() - 1}) {
      log_reading r;
      std::string error;
      EXPECT_FALSE(read_bytes(stored.substr(0, keep), &r, &error)) << codec << " cut at " << keep;
      EXPECT_NE(std::string::npos, error.find("compressed data")) << codec << ": " << error;
    }
    // A changed byte in the middle of the data, and bytes after the end that begin no stream
    // (which a gzip log reads as text: a plain log that begins with a member).
    std::string damaged = stored;
    damaged[stored.size() / 2] ^= 0x55;
    std::vector<std::string> bad = {damaged};
    if (std::string_view(codec) != "gzip") bad.push_back(stored + "trailing text\n");
    for (const std::string& b : bad) {
      log_reading r;
      std::string error;
      EXPECT_FALSE(read_bytes(b, &r, &error)) << codec;
      EXPECT_NE(std::string::npos, error.find("compressed data")) << codec << ": " << error;
    }
  }
}

TEST(CompressedLogs, ACodecTheBuildLacksIsRefusedByName) {
  // The magic bytes of each codec, and data that does not matter: a build that lacks the codec
  // refuses it at its first read; one that has it finds the data corrupt or cut short.
  const std::string heads[] = {std::string("\x28\xb5\x2f\xfd", 4) + "0123456789",
                               std::string("\xfd"
                                           "7zXZ\0",
                                           6) +
                                   "0123456789",
                               std::string("BZh91AY&SY") + "0123456789"};
  const char* const names[] = {"zstd", "xz", "bzip2"};
  for (size_t i = 0; i < 3; ++i) {
    const log_codec* found = find_log_codec(heads[i].substr(0, k_codec_magic_bytes));
    ASSERT_NE(nullptr, found) << names[i];
    EXPECT_EQ(names[i], found->name);
    log_reading r;
    std::string error;
    EXPECT_FALSE(read_bytes(heads[i], &r, &error)) << names[i];
    if (reads_codec(names[i])) {
      EXPECT_NE(std::string::npos, error.find("compressed data")) << error;
    } else {
      EXPECT_EQ("is " + std::string(names[i]) +
                    "-compressed, which this build of analyze does not read (it reads " +
                    codecs_read() + ")",
                error);
    }
  }
  EXPECT_EQ(0u, codecs_read().find("gzip"));
}

// What the readers do with a codec's logs beyond decoding them in one stream is what its row
// of the codec table says it can do; these tests hold each row to what it claims.

TEST(CompressedLogs, EachMemberOfACodecReadByMembersBeginsWithItsMagicAndDecodesAlone) {
  // The member reader cuts a log at the codec's magic and hands each piece to the member
  // decoder, which must stop at the member's end.
  const std::string first_text = sample_log(300), second_text = sample_log(200, 300);
  for (const char* name : k_codecs) {
    if (!reads_codec(name)) continue;
    SCOPED_TRACE(name);
    const std::string first = compress_text(name, first_text);
    const std::string second = compress_text(name, second_text);
    const log_codec* codec = find_log_codec(first.substr(0, k_codec_magic_bytes));
    ASSERT_NE(nullptr, codec);
    if (codec->member_backend == nullptr) continue;
    EXPECT_EQ(codec->magic, std::string_view(second).substr(0, codec->magic.size()));
    inflater z;
    std::string error;
    ASSERT_TRUE(open_inflater(*codec->member_backend(), &z, &error)) << error;
    const std::string stored = first + second;
    std::string_view in = stored;
    std::string out(first_text.size() + second_text.size(), '\0');
    size_t produced = 0;
    EXPECT_EQ(inflate_status::member_end,
              inflate_some(&z, &in, out.data(), out.size(), &produced, &error))
        << error;
    EXPECT_EQ(second.size(), in.size());
    EXPECT_EQ(first_text, out.substr(0, produced));
    close_inflater(&z);
  }
}

TEST(CompressedLogs, OneMemberIsReadInStretchesExactlyWhereTheCodecTableSaysItSplits) {
  // Enough text to make stored data of more than two stretches of 64 KB in every codec.
  const std::string text = sample_log(120000);
  log_reading plain;
  std::string error;
  ASSERT_TRUE(read_bytes(text, &plain, &error)) << error;
  for (const char* name : k_codecs) {
    if (!reads_codec(name)) continue;
    SCOPED_TRACE(name);
    const std::string stored = compress_text(name, text);
    ASSERT_GT(stored.size(), 2u * (64u << 10));
    const log_codec* codec = find_log_codec(stored.substr(0, k_codec_magic_bytes));
    ASSERT_NE(nullptr, codec);
    log_reading r;
    const member_scan_result result =
        scan_split_member(memory_log(stored), plan_of(some_items(), 4), &r, &error, 64u << 10);
    EXPECT_EQ(codec->splits_one_member, result == member_scan_result::done) << error;
    if (result == member_scan_result::done) {
      EXPECT_EQ(plain.tally.requests, r.tally.requests);
      EXPECT_EQ(plain.tally.bytes, r.tally.bytes);
    }
  }
}

TEST(CompressedLogs, PlainTextAfterTheMembersIsReadExactlyWhereTheCodecTableSaysSo) {
  const std::string text = sample_log(3000);
  const std::string after = sample_log(7, 3000);
  log_reading plain;
  std::string error;
  ASSERT_TRUE(read_bytes(text + after, &plain, &error)) << error;
  for (const char* name : k_codecs) {
    if (!reads_codec(name)) continue;
    SCOPED_TRACE(name);
    const std::string stored = compress_text(name, text);
    const log_codec* codec = find_log_codec(stored.substr(0, k_codec_magic_bytes));
    ASSERT_NE(nullptr, codec);
    for (const unsigned threads : {1u, 2u, 8u}) {
      log_reading r;
      const bool read =
          read_stored_log(memory_log(stored + after), plan_of(some_items(), threads), &r, &error);
      EXPECT_EQ(codec->decode_with_text != nullptr, read) << threads << " threads: " << error;
      if (read) {
        EXPECT_EQ(plain.tally.requests, r.tally.requests) << threads << " threads";
      }
    }
  }
}

TEST(CompressedLogs, TextThatStartsLikeBzip2IsText) {
  // A host named "BZh9..." is a host: bzip2 needs its block magic after the level digit.
  const std::string text =
      "BZh9.example.com - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 5\n";
  EXPECT_EQ(nullptr, find_log_codec(text.substr(0, k_codec_magic_bytes)));
  log_reading r;
  std::string error;
  ASSERT_TRUE(read_bytes(text, &r, &error)) << error;
  EXPECT_EQ(1u, r.tally.requests);
}

}  // namespace
