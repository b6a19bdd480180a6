#include "analyzer/options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct bad_case {
  std::vector<std::string> args;
  std::string error_part;  // a piece of the one-line reason
};

TEST(ParseOptions, RefusesBadCommandLines) {
  const std::vector<bad_case> cases = {
      {{}, "no log file"},
      {{"-c", "h"}, "no log file"},
      {{"-i"}, "-i needs an argument"},
      {{"-i", ""}, "-i needs the name of a log file"},
      {{"-i", "a.log", "-o", ""}, "-o needs the name"},
      {{"-i", "a.log", "-c"}, "-c needs an argument"},
      {{"-i", "a.log", "-c", ""}, "-c needs count letters"},
      {{"-i", "a.log", "-c", "hq"}, "unknown count letter 'q'"},
      {{"-i", "a.log", "-c", "zh"}, "unknown count letter 'z'"},
      {{"-i", "a.log", "-t", "s0"}, "must not be 0"},
      {{"-i", "a.log", "-t", "m000"}, "must not be 0"},
      {{"-i", "a.log", "-t", "s"}, "s needs a number of seconds"},
      {{"-i", "a.log", "-t", "h+5"}, "h needs a number of hours"},
      {{"-i", "a.log", "-t", "x5"}, "unknown time letter 'x'"},
      {{"-i", "a.log", "-t", "s5s6"}, "s is given twice"},
      {{"-i", "a.log", "-t", "h99999999999"}, "too long"},
      {{"-i", "a.log", "-t", "s99999999999999999999999"}, "too long"},
      {{"-i", "a.log", "-j", "99999999999999999999999"}, "-j needs a number of threads"},
      {{"-i", "a.log", "-t", "s5 "}, "unknown time letter ' '"},
      {{"-i", "a.log", "-l", "c"}, "c needs a number"},
      {{"-i", "a.log", "-l", "c+"}, "c needs a number"},
      {{"-i", "a.log", "-l", "x5"}, "unknown list letter 'x'"},
      {{"-i", "a.log", "-l", "c5c6"}, "c is given twice"},
      {{"-i", "a.log", "-l", "c-5"}, "c needs a number"},
      {{"-i", "a.log", "-p", "ctx"}, "unknown part letter 'x'"},
      {{"-i", "a.log", "-p", "cc"}, "part c is given twice"},
      {{"-i", "a.log", "-p", "z"}, "unknown part letter 'z'"},
      {{"-i", "a.log", "-o", "a.html", "-o", "b.html"}, "-o is given twice"},
      {{"-i", "a.log", "-i", ""}, "-i needs the name of a log file"},
      {{"-i", "a.log", "-q"}, "unknown option '-q'"},
      {{"-i", "a.log", "stray"}, "unexpected argument 'stray'"},
      {{"-i", "a.log", "-j", "0"}, "-j needs a number of threads"},
      {{"-i", "a.log", "-j", "2x"}, "-j needs a number of threads"},
      {{"-i", "a.log", "-x", "--json"}, "exclude each other"},
  };
  for (const bad_case& c : cases) {
    analyze_options options;
    std::string error;
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    EXPECT_FALSE(parse_options(c.args, &options, &error)) << joined;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << joined << " gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << joined;
  }
}

TEST(ParseOptions, ReadsTheCommandTheCgiSends) {
  analyze_options o;
  std::string error;
  ASSERT_TRUE(parse_options({"-n", "My <site>", "-x", "-i", "access.log", "-o", "report.html", "-c",
                             "fh", "-t", "s10m5h007", "-l", "c+10h20", "-p", "ltc"},
                            &o, &error))
      << error;
  EXPECT_TRUE(o.has_server_name);
  EXPECT_EQ(o.server_name, "My <site>");
  EXPECT_TRUE(o.html);
  EXPECT_EQ(o.input, "access.log");
  EXPECT_TRUE(o.has_output);
  EXPECT_EQ(o.output, "report.html");
  EXPECT_EQ(o.counts, "hf");  // report order, not command order
  ASSERT_EQ(o.times.size(), 3u);
  EXPECT_EQ(o.times[0].unit, 's');
  EXPECT_EQ(o.times[0].width_seconds, 10);
  EXPECT_EQ(o.times[1].unit, 'm');
  EXPECT_EQ(o.times[1].width_seconds, 300);
  EXPECT_EQ(o.times[2].unit, 'h');
  EXPECT_EQ(o.times[2].count, 7u);
  EXPECT_EQ(o.times[2].width_seconds, 7 * 3600);
  ASSERT_EQ(o.lists.size(), 2u);
  EXPECT_EQ(o.lists[0].kind, 'c');
  EXPECT_TRUE(o.lists[0].more_than);
  EXPECT_EQ(o.lists[0].number, 10u);
  EXPECT_EQ(o.lists[1].kind, 'h');
  EXPECT_FALSE(o.lists[1].more_than);
  EXPECT_EQ(o.lists[1].number, 20u);
  EXPECT_EQ(o.order, "ltc");
}

TEST(ParseOptions, ZMeansNothingChosen) {
  analyze_options o;
  std::string error;
  ASSERT_TRUE(parse_options({"-i", "a", "-c", "z", "-t", "z", "-l", "z", "-p", "c"}, &o, &error));
  EXPECT_TRUE(o.counts.empty());
  EXPECT_TRUE(o.times.empty());
  EXPECT_TRUE(o.lists.empty());
}

struct order_case {
  std::vector<std::string> args;
  std::string order;
};

TEST(ParseOptions, OrderMayBeEmptyAndLast) {
  const std::vector<order_case> cases = {
      {{"-i", "a", "-p"}, ""},       {{"-i", "a", "-p", ""}, ""},
      {{"-p", "-i", "a"}, ""},  // an order never starts with '-'
      {{"-i", "a", "-p", "t"}, "t"}, {{"-i", "a", "-p", "lc"}, "lc"},
      {{"-i", "a"}, "ctl"},  // default when -p is not given
  };
  for (const order_case& c : cases) {
    analyze_options o;
    std::string error;
    ASSERT_TRUE(parse_options(c.args, &o, &error)) << error;
    EXPECT_EQ(o.order, c.order);
    EXPECT_EQ(o.input, "a");
  }
}

TEST(ParseOptions, ListBoundsOfAnyLengthAreNumbers) {
  // A form's number field holds any count of digits: leading zeros are dropped, and a bound
  // beyond any log's number of hits is still a bound (none has more; all have fewer).
  analyze_options o;
  std::string error;
  ASSERT_TRUE(parse_options({"-i", "a", "-l", "c+99999999999999999999999h000000000000000000000007"},
                            &o, &error))
      << error;
  ASSERT_EQ(o.lists.size(), 2u);
  EXPECT_TRUE(o.lists[0].more_than);
  EXPECT_GT(o.lists[0].number, 1000000000000000u);
  EXPECT_EQ(o.lists[1].number, 7u);
  ASSERT_TRUE(parse_options({"-i", "a", "-t", "s0000000000000000000000030"}, &o, &error)) << error;
  ASSERT_EQ(o.times.size(), 1u);
  EXPECT_EQ(o.times[0].width_seconds, 30);
}

TEST(ParseOptions, HelpAndVersionStopTheParse) {
  analyze_options o;
  std::string error;
  ASSERT_TRUE(parse_options({"--help", "-q"}, &o, &error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(parse_options({"-h"}, &o, &error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(parse_options({"--version"}, &o, &error));
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
}

TEST(ParseOptions, ThreadsAndJson) {
  analyze_options o;
  std::string error;
  ASSERT_TRUE(parse_options({"--json", "-j", "3", "-i", "a"}, &o, &error)) << error;
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.threads, 3u);
}

TEST(ParseOptions, EveryLogNamedIsKeptInOrder) {
  analyze_options o;
  std::string error;
  ASSERT_TRUE(
      parse_options({"-i", "b.log", "-c", "h", "-i", "logs/a*.log", "-i", "b.log"}, &o, &error))
      << error;
  EXPECT_EQ(o.input, "b.log");
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"b.log", "logs/a*.log", "b.log"}));
}

TEST(UsageText, ExplainsEveryItemLetter) {
  const std::string usage = usage_text();
  for (const char* piece : {"-c ITEMS",
                            "-t ITEMS",
                            "-l ITEMS",
                            "-p ORDER",
                            "h requests",
                            "n responses 304",
                            "r responses 302",
                            "f responses 404",
                            "e responses 500",
                            "u distinct URLs",
                            "o distinct client hosts",
                            "k kilobytes",
                            "c cache",
                            "sN",
                            "mN",
                            "hN",
                            "cN",
                            "c+N",
                            "--json",
                            "Exit status"})
    EXPECT_NE(usage.find(piece), std::string::npos) << piece;
}

}  // namespace
