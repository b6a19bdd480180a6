/*
 * Checks how read_site_limits turns variables, the under_server flag and the number of cores into
 * one site_limits. Every case goes through lookup_in with a map of its own, so the real
 * environment plays no part. The cases cover the defaults of both modes, variables that override
 * them, and refused values, which must be named in the error and leave the result untouched.
 */
#include "analyzer/site/site_limits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

variable_lookup lookup_in(const std::map<std::string, std::string>& variables) {
  return fixed_variables(variables);
}

TEST(SiteLimits, DefaultsApplyUnderAWebServerOnly) {
  site_limits server;
  std::string error;
  ASSERT_TRUE(read_site_limits(lookup_in({}), true, 2, &server, &error)) << error;
  EXPECT_EQ(k_default_max_runs, server.max_runs);
  // The constant counts megabytes and the field bytes: 2048 * 1024 * 1024 = 2147483648.
  EXPECT_EQ(k_default_max_memory_mb * 1024 * 1024, server.max_memory_bytes);
  EXPECT_EQ(k_default_max_list_rows, server.max_list_rows);
  EXPECT_EQ(k_default_max_report_mb * 1024 * 1024, server.max_report_bytes);
  EXPECT_EQ(k_default_max_cpu_seconds, server.max_cpu_seconds);
  EXPECT_EQ(1u, server.threads);  // of 2 cores

  // run_wait_seconds has the same default in both modes, so it does not tell them apart.
  site_limits terminal;
  ASSERT_TRUE(read_site_limits(lookup_in({}), false, 2, &terminal, &error)) << error;
  EXPECT_EQ(0u, terminal.max_runs);
  EXPECT_EQ(0u, terminal.max_memory_bytes);
  EXPECT_EQ(0u, terminal.max_list_rows);
  EXPECT_EQ(0u, terminal.max_report_bytes);
  EXPECT_EQ(0u, terminal.max_cpu_seconds);
  EXPECT_EQ(0u, terminal.threads);
}

TEST(SiteLimits, ThreadsUnderAWebServerAreHalfTheCores) {
  // Integer halving with a floor of 1: one core gives 0, raised to 1; 3 gives 1; 16 gives 8.
  const struct {
    unsigned cores;
    unsigned threads;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {16, 8}};
  for (const auto& c : cases) {
    site_limits limits;
    std::string error;
    ASSERT_TRUE(read_site_limits(lookup_in({}), true, c.cores, &limits, &error));
    EXPECT_EQ(c.threads, limits.threads) << c.cores << " cores";
  }
}

TEST(SiteLimits, VariablesSetOrLiftEachLimit) {
  // "007" shows that leading zeros are read as decimal, and "0" lifts a limit that has a default
  // under a server.
  const std::map<std::string, std::string> variables = {
      {"ANALYZE_MAX_RUNS", "2"},      {"ANALYZE_RUN_WAIT_SECONDS", "0"},
      {"ANALYZE_MAX_MEMORY_MB", "0"}, {"ANALYZE_MAX_LIST_ROWS", "007"},
      {"ANALYZE_MAX_REPORT_MB", "1"}, {"ANALYZE_MAX_CPU_SECONDS", "30"},
      {"ANALYZE_THREADS", "3"},       {"ANALYZE_RUN_SLOTS_DIR", "/var/run/analyze"}};
  // With all the variables set, no default shows through, so both modes must agree.
  for (const bool under_server : {true, false}) {
    site_limits limits;
    std::string error;
    ASSERT_TRUE(read_site_limits(lookup_in(variables), under_server, 2, &limits, &error)) << error;
    EXPECT_EQ(2u, limits.max_runs);
    EXPECT_EQ(0u, limits.run_wait_seconds);
    EXPECT_EQ(0u, limits.max_memory_bytes);
    EXPECT_EQ(7u, limits.max_list_rows);
    EXPECT_EQ(1024u * 1024u, limits.max_report_bytes);
    EXPECT_EQ(30u, limits.max_cpu_seconds);
    EXPECT_EQ(3u, limits.threads);
    EXPECT_EQ("/var/run/analyze", limits.run_slots_dir);
  }
}

TEST(SiteLimits, AValueThatIsNotAWholeNumberIsRefusedByName) {
  // An empty value is refused, unlike an unset one. The twenty nines are stopped before the 64-bit
  // number could wrap, and "2000" is a number but above the 1024 allowed.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"ANALYZE_MAX_RUNS", "many"},      {"ANALYZE_MAX_RUNS", ""},
      {"ANALYZE_MAX_RUNS", "-1"},        {"ANALYZE_MAX_MEMORY_MB", "2 GB"},
      {"ANALYZE_MAX_LIST_ROWS", "1e3"},  {"ANALYZE_MAX_REPORT_MB", "99999999999999999999"},
      {"ANALYZE_MAX_CPU_SECONDS", " 5"}, {"ANALYZE_THREADS", "2000"},
  };
  for (const auto& c : cases) {
    site_limits limits;
    // 99 differs from the default of 4, so a partly written result would show.
    limits.max_runs = 99;
    std::string error;
    EXPECT_FALSE(read_site_limits(lookup_in({{c.name, c.value}}), true, 2, &limits, &error))
        << c.name << "=" << c.value;
    EXPECT_TRUE(error.starts_with(c.name)) << error;
    EXPECT_NE(std::string::npos, error.find(std::string("'") + c.value + "'")) << error;
    EXPECT_EQ(99u, limits.max_runs) << "left as it was on failure";
  }
}

}  // namespace
