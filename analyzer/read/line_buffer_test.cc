#include "analyzer/read/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What read_lines handed on, run by run.
struct handed {
  std::string text;                // the runs, one after the other
  std::vector<uint64_t> offsets;   // where each run begins
  std::vector<uint64_t> overlong;  // where each dropped line begins
  bool whole_lines = true;         // every run but the source's last ends with '\n'
};

handed read_all(const std::string& log, const line_reading& how, uint64_t begin = 0) {
  const stored_log stored = memory_log(log);
  handed out;
  line_sink sink;
  sink.lines = [&](std::string_view text, uint64_t offset) {
    EXPECT_FALSE(text.empty());
    if (!out.text.empty() && out.text.back() != '\n') out.whole_lines = false;
    out.text += text;
    out.offsets.push_back(offset);
    EXPECT_EQ(log.substr(offset, text.size()), text) << "offset " << offset;
    return true;
  };
  sink.overlong = [&](uint64_t offset) { out.overlong.push_back(offset); };
  std::string error;
  EXPECT_TRUE(read_lines(stored.stretch(begin, stored.size), how, sink, &error)) << error;
  return out;
}

TEST(ReadLines, CarriesUnfinishedLinesAcrossBlocksOfAnySize) {
  struct text_case {
    const char* what;
    std::string log;
  };
  const text_case cases[] = {
      {"empty", ""},
      {"one line, no line end", "abc"},
      {"lines", "a\nbb\nccc\n"},
      {"no final line end", "a\nbb\nccc"},
      {"empty lines", "\n\n\nx\n\n"},
      {"CR LF", "one\r\ntwo\r\n"},
      {"a long line among short ones", "a\n" + std::string(100, 'x') + "\nb\n"},
  };
  for (const text_case& c : cases) {
    for (size_t block : {1u, 2u, 3u, 7u, 64u, 4096u}) {
      line_reading how;
      how.block = block;
      const handed got = read_all(c.log, how);
      EXPECT_EQ(c.log, got.text) << c.what << ", blocks of " << block;
      EXPECT_TRUE(got.whole_lines) << c.what << ", blocks of " << block;
      EXPECT_TRUE(got.overlong.empty()) << c.what;
    }
  }
}

TEST(ReadLines, DropsOverlongLinesAndSaysWhereTheyBegan) {
  const std::string log = "ok\n" + std::string(30, 'x') + "\nfine\n" + std::string(25, 'y');
  for (size_t block : {1u, 4u, 9u}) {
    line_reading how;
    how.block = block;
    how.max_line = 10;
    const handed got = read_all(log, how);
    EXPECT_EQ("ok\nfine\n", got.text) << block;
    EXPECT_EQ((std::vector<uint64_t>{3, 39}), got.overlong) << block;
  }
  // A line is found overlong once more than max_line bytes of it are held back for the next
  // block; a long line that arrives whole within one block is handed on (the tally counts it
  // as unreadable).
  line_reading how;
  how.block = 100;
  how.max_line = 10;
  const handed got = read_all(log, how);
  EXPECT_EQ(log.substr(0, 39), got.text);
  EXPECT_EQ((std::vector<uint64_t>{39}), got.overlong);
}

TEST(ReadLines, AStretchReadsTheLinesThatBeginInIt) {
  // Lines begin at 0, 4, 8, 12 and 16.
  const std::string log = "aaa\nbbb\nccc\nddd\neee\n";
  struct stretch_case {
    uint64_t begin, end;
    std::string lines;
    uint64_t first;
  };
  const stretch_case cases[] = {
      {0, 4, "aaa\n", 0},
      {0, 5, "aaa\nbbb\n", 0},
      {4, 8, "bbb\n", 4},
      {3, 8, "bbb\n", 4},
      {5, 8, "", 0},
      {5, 9, "ccc\n", 8},
      {1, 20, "bbb\nccc\nddd\neee\n", 4},
      {16, 20, "eee\n", 16},
      {17, 20, "", 0},
  };
  for (const stretch_case& c : cases) {
    for (size_t block : {1u, 3u, 64u}) {
      line_reading how;
      how.block = block;
      how.first_offset = c.begin == 0 ? 0 : c.begin - 1;
      how.drop_first_line = c.begin != 0;
      how.lines_before = c.end;
      const handed got = read_all(log, how, how.first_offset);
      EXPECT_EQ(c.lines, got.text) << "[" << c.begin << ", " << c.end << ") in blocks of " << block;
      if (!got.offsets.empty()) {
        EXPECT_EQ(c.first, got.offsets[0]) << c.begin;
      }
    }
  }
}

TEST(ReadLines, TheSinkMayStopTheReadAndAFailedReadIsReported) {
  const std::string log = "a\nb\nc\n";
  stored_log stored = memory_log(log);
  line_reading how;
  how.block = 2;
  int runs = 0;
  line_sink sink;
  sink.lines = [&](std::string_view, uint64_t) { return ++runs < 2; };
  std::string error;
  EXPECT_TRUE(read_lines(stored.stretch(0, stored.size), how, sink, &error));
  EXPECT_EQ(2, runs);

  stored.size += 5;  // the log became shorter than it was when opened
  sink.lines = [](std::string_view, uint64_t) { return true; };
  EXPECT_FALSE(read_lines(stored.stretch(0, stored.size), how, sink, &error));
  EXPECT_EQ("the file became shorter while it was read", error);
}

TEST(FindWholeLines, CarriesAndDropsAsReadLinesDoes) {
  struct step {
    std::string data;  // the carried bytes and those just read
    bool at_end;
    size_t start, stop;
    bool overlong;
  };
  // One block after another, max_line 4, each step's data beginning with what the step
  // before left to carry.
  const step steps[] = {
      {"ab\ncd", false, 0, 3, false},     // "cd" is carried
      {"cd\nefghij", false, 0, 3, true},  // "efghij" is overlong: dropped
      {"klm", false, 3, 3, false},        // still inside it: all dropped
      {"n\nop", false, 2, 2, false},      // its end; "op" is carried
      {"op\nq", true, 0, 4, false},       // at the end the last line needs no '\n'
  };
  line_carry carry;
  for (const step& s : steps) {
    const line_span span = find_whole_lines(&carry, s.data.data(), s.data.size(), s.at_end, 4);
    EXPECT_EQ(s.start, span.start) << s.data;
    EXPECT_EQ(s.stop, span.stop) << s.data;
    EXPECT_EQ(s.overlong, span.overlong) << s.data;
  }
  EXPECT_FALSE(carry.skipping);
}

}  // namespace
