#include "analyzer/codecs/block_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/codecs/read_error.h"
#include "analyzer/testing/test_gzip.h"

namespace {

// Everything `source` gives, read `size` bytes at a time; false with *error on a failure.
bool drain(const block_source& source, size_t size, std::string* text, std::string* error) {
  std::vector<char> buffer(size);
  for (;;) {
    const int64_t got = source.read(buffer.data(), size, error);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer.data(), static_cast<size_t>(got));
  }
}

std::string sample_text(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

TEST(BlockSource, MemoryStretchesGiveTheirBytes) {
  const std::string bytes = "0123456789";
  const stored_log log = memory_log(bytes);
  EXPECT_EQ(10u, log.size);
  std::string text, error;
  const block_source source = log.stretch(2, 7);
  ASSERT_TRUE(drain(source, 2, &text, &error)) << error;
  EXPECT_EQ("23456", text);
  EXPECT_EQ(5u, source.consumed());
  EXPECT_EQ(0, source.read(text.data(), 1, &error));  // ended, and stays so
}

TEST(BlockSource, ReadAheadGivesTheSameBytesAndTheSameError) {
  const std::string bytes = sample_text(5000);
  const stored_log log = memory_log(bytes);
  for (size_t block : {size_t{7}, size_t{100}, size_t{4096}, size_t{1} << 20}) {
    for (size_t read_size : {size_t{1}, size_t{33}, size_t{4096}}) {
      std::string text, error;
      ASSERT_TRUE(
          drain(read_ahead_source(log.stretch(0, log.size), block), read_size, &text, &error))
          << error;
      EXPECT_EQ(bytes, text) << block << " " << read_size;
    }
  }
  stored_log shorter = memory_log(bytes);
  shorter.size += 1;
  std::string text, error;
  EXPECT_FALSE(
      drain(read_ahead_source(shorter.stretch(0, shorter.size), 1000), 700, &text, &error));
  EXPECT_EQ(read_error_text(read_fault::shrank), error);
  EXPECT_EQ(bytes, text);
}

TEST(BlockSource, ReadAheadThatIsDroppedEarlyEnds) {
  const std::string bytes = sample_text(5000);
  const stored_log log = memory_log(bytes);
  const block_source source = read_ahead_source(log.stretch(0, log.size), 64);
  char c;
  std::string error;
  EXPECT_EQ(1, source.read(&c, 1, &error));
  // Destroying the source here joins its thread; a hang or a crash fails the test.
}

TEST(GzipSource, InflatesMembersAndRefusesWhatIsCutOrDamaged) {
  const std::string text = sample_text(20000);
  const std::string gz = gzip_text(text);
  const auto inflate_all = [](const std::string& stored, std::string* out, std::string* error) {
    const stored_log log = memory_log(stored);
    return drain(gzip_source(log.stretch(0, log.size), log.size), 1000, out, error);
  };
  std::string out, error;
  ASSERT_TRUE(inflate_all(gz, &out, &error)) << error;
  EXPECT_EQ(text, out);

  const std::string members = gz + gzip_text("tail\n") + std::string(4, '\0');
  out.clear();
  ASSERT_TRUE(inflate_all(members, &out, &error)) << error;
  EXPECT_EQ(text + "tail\n", out);

  out.clear();
  EXPECT_FALSE(inflate_all(gz.substr(0, gz.size() / 2), &out, &error));
  EXPECT_EQ(read_error_text(read_fault::cut_short), error);

  std::string damaged = gz;
  damaged[gz.size() - 6] ^= 0x55;  // the checksum
  out.clear();
  EXPECT_FALSE(inflate_all(damaged, &out, &error));
  EXPECT_EQ(0u, error.find("corrupt compressed data")) << error;
}

TEST(LogCodec, FoundByItsFirstBytes) {
  EXPECT_EQ(nullptr, find_log_codec(""));
  EXPECT_EQ(nullptr, find_log_codec("\x1f"));
  EXPECT_EQ(nullptr, find_log_codec("127.0.0.1 - -"));
  const log_codec* gzip = find_log_codec(gzip_text("x\n").substr(0, k_codec_magic_bytes));
  ASSERT_NE(nullptr, gzip);
  EXPECT_EQ("gzip", gzip->name);
}

TEST(ReadError, OneWordingPerFault) {
  struct wording {
    read_fault fault;
    const char* detail;
    const char* text;
  };
  const wording cases[] = {
      {read_fault::system, "Input/output error", "cannot read: Input/output error"},
      {read_fault::shrank, "", "the file became shorter while it was read"},
      {read_fault::cut_short, "", "compressed data cut short (the file ends in the middle of it)"},
      {read_fault::corrupt, "invalid distance", "corrupt compressed data: invalid distance"},
      {read_fault::corrupt, "", "corrupt compressed data"},
      {read_fault::out_of_memory, "", "cannot read compressed data: out of memory"},
      {read_fault::codec, "", "cannot read compressed data"},
  };
  for (const wording& c : cases) EXPECT_EQ(c.text, read_error_text(c.fault, c.detail)) << c.text;
}

}  // namespace
