// For the analyzer's tests: the fixture logs, a scratch folder of each test's own, and reading
// and writing whole files.
#ifndef ANALYZER_TEST_FILES_H_
#define ANALYZER_TEST_FILES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The path of a fixture log in analyzer/testdata.
inline std::string fixture(const std::string& name) {
  return std::string(ANALYZER_TESTDATA) + "/" + name;
}

// A fresh folder for the current test, under the build folder.
inline std::string scratch_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(ANALYZER_SCRATCH_DIR) /
                                    (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// The bytes of `path`, empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The names of the entries of folder `dir`, sorted.
inline std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#endif  // ANALYZER_TEST_FILES_H_
