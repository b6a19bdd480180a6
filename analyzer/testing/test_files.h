// For the analyzer's tests: the fixture logs and a scratch folder of each test's own. Files are
// read and written with the tests' support library (tests/support/test_files.h).
#ifndef ANALYZER_TESTING_TEST_FILES_H_
#define ANALYZER_TESTING_TEST_FILES_H_

#include <string>

#include "tests/support/test_files.h"

// The path of a fixture log in analyzer/testdata.
inline std::string fixture(const std::string& name) {
  return std::string(ANALYZER_TESTDATA) + "/" + name;
}

// A fresh folder for the current test, under the build folder.
inline std::string scratch_dir() { return fresh_test_dir(ANALYZER_SCRATCH_DIR).string(); }

#endif  // ANALYZER_TESTING_TEST_FILES_H_
