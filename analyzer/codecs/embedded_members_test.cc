#include "analyzer/codecs/embedded_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/codecs/read_error.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"

namespace {

std::string sample_log(int lines, int first = 0) {
  std::string log;
  for (int i = first; i < first + lines; ++i)
    log += "192.0.2." + std::to_string(i % 200) + " - - [05/Jan/2024:1" + std::to_string(i % 10) +
           ":00:01 +0100] \"GET /p" + std::to_string(i % 997) + " HTTP/1.1\" " +
           (i % 10 == 0 ? "404" : "200") + " " + std::to_string(i) + "\n";
  return log;
}

// Everything the source over `stored` from `begin` gives, or false with *error.
bool inflate_in_place(const std::string& stored, uint64_t begin, std::string* text,
                      std::string* error) {
  const stored_log log = memory_log(stored);
  const block_source source = embedded_members_source(log, begin);
  std::vector<char> buffer(777);  // odd reads, so that members and text meet inside one
  for (;;) {
    const int64_t got = source.read(buffer.data(), buffer.size(), error);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer.data(), static_cast<size_t>(got));
  }
}

analyze_options some_items() {
  analyze_options o;
  o.counts = "hfuk";
  o.times = {{'h', 1, 3600}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

TEST(EmbeddedMembers, FoundOnlyAtALineStart) {
  const std::string gz = gzip_text("x\n");
  EXPECT_EQ(0u, find_embedded_member(gz));
  EXPECT_EQ(4u, find_embedded_member("a b\n" + gz));
  EXPECT_EQ(std::string::npos, find_embedded_member("a b " + gz));    // not at a line start
  EXPECT_EQ(std::string::npos, find_embedded_member("a\n\x1f\x8b"));  // no method byte
  EXPECT_EQ(std::string::npos, find_embedded_member("a\n\x1f\x1f\x8b\x07"));
  EXPECT_EQ(6u, find_embedded_member("a\n\x1f\nb\n" + gz));
}

TEST(EmbeddedMembers, EachMemberIsInflatedInItsPlace) {
  const std::string a = sample_log(50), b = sample_log(40, 50), c = sample_log(30, 90);
  // Plain, a member, plain, two members one after the other, the last without a line end.
  const std::string no_end = "tail line without its end";
  const std::string stored = a + gzip_text(b) + c + gzip_text(a) + gzip_text(no_end) + c;
  std::string text, error;
  ASSERT_TRUE(inflate_in_place(stored, 0, &text, &error)) << error;
  EXPECT_EQ(a + b + c + a + no_end + "\n" + c, text);
}

TEST(EmbeddedMembers, ALogThatBeginsWithMembersGoesOnInText) {
  // The set joined oldest first, `cat access.log.2.gz access.log.1 > all.log`, begins with
  // a member: read through the codec table it is one log, the plain text after the members
  // read as text. Members cut inside a line join their texts, as one file's members do.
  const std::string a = sample_log(300), b = sample_log(200, 300), c = sample_log(100, 500);
  const std::string ab = a + b;
  const std::string stored = gzip_text(ab.substr(0, ab.size() / 2)) +
                             gzip_text(ab.substr(ab.size() / 2)) + std::string(4, '\0') + c;
  log_reading expected, r;
  std::string error;
  ASSERT_TRUE(read_stored_log(memory_log(ab + c), plan_of(some_items(), 1), &expected, &error))
      << error;
  // Small stretches, so that the reader tries to read the members on several threads too.
  for (unsigned threads : {1u, 4u}) {
    ASSERT_TRUE(read_stored_log(
        memory_log(stored),
        plan_of(some_items(), threads, reader_tuning{.block = 4096, .min_stretch = 4096}), &r,
        &error))
        << error;
    EXPECT_TRUE(r.compressed);
    EXPECT_EQ(expected.tally.lines, r.tally.lines) << threads;
    EXPECT_EQ(expected.tally.requests, r.tally.requests) << threads;
    EXPECT_EQ(0u, r.tally.unreadable) << threads;
    EXPECT_EQ(expected.tally.bytes, r.tally.bytes) << threads;
  }
}

TEST(EmbeddedMembers, AMagicAcrossTwoReadsOfTheStoredLog) {
  // The stored log is read a megabyte at a time: a member's first bytes may come in one read
  // and the rest in the next.
  const std::string member = gzip_text(sample_log(20));
  for (size_t before_end : {1u, 2u, 3u}) {
    std::string plain(1u << 20, 'x');
    plain.resize(plain.size() - before_end);
    plain.back() = '\n';
    std::string text, error;
    ASSERT_TRUE(inflate_in_place(plain + member + "z\n", 0, &text, &error)) << error;
    EXPECT_EQ(plain + sample_log(20) + "z\n", text) << before_end;
  }
}

TEST(EmbeddedMembers, AMemberCutShortOrDamagedIsAnError) {
  const std::string a = sample_log(50);
  const std::string gz = gzip_text(sample_log(2000));
  std::string text, error;
  EXPECT_FALSE(inflate_in_place(a + gz.substr(0, gz.size() / 2), 0, &text, &error));
  EXPECT_EQ(read_error_text(read_fault::cut_short), error);
  std::string damaged = gz;
  damaged[gz.size() - 6] ^= 0x55;  // the checksum
  text.clear();
  EXPECT_FALSE(inflate_in_place(a + damaged + a, 0, &text, &error));
  EXPECT_EQ(0u, error.find("corrupt compressed data")) << error;
}

TEST(EmbeddedMembers, APlainLogWithMembersReadsAsItsText) {
  // What `cat access.log.1 access.log.2.gz access.log.3.gz > all.log` gives, and plain text
  // after a member too; read with any number of threads and stretches as small as blocks,
  // the figures are those of the whole text.
  const std::string a = sample_log(3000), b = sample_log(2000, 3000), c = sample_log(1000, 5000);
  const std::string text = a + b + c + a;
  const std::string stored = a + gzip_text(b) + gzip_text(c) + a;
  log_reading expected;
  std::string error;
  ASSERT_TRUE(read_stored_log(memory_log(text), plan_of(some_items(), 1), &expected, &error))
      << error;
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    log_reading r;
    ASSERT_TRUE(read_stored_log(
        memory_log(stored),
        plan_of(some_items(), threads, reader_tuning{.block = 4096, .min_stretch = 4096}), &r,
        &error))
        << error;
    EXPECT_EQ(expected.tally.lines, r.tally.lines) << threads;
    EXPECT_EQ(expected.tally.requests, r.tally.requests) << threads;
    EXPECT_EQ(0u, r.tally.unreadable) << threads;
    EXPECT_EQ(expected.tally.bytes, r.tally.bytes) << threads;
    EXPECT_EQ(expected.tally.status_404, r.tally.status_404) << threads;
    EXPECT_EQ(table_size(expected.tally.urls), table_size(r.tally.urls)) << threads;
    EXPECT_EQ(table_size(expected.tally.hosts), table_size(r.tally.hosts)) << threads;
  }
}

}  // namespace
