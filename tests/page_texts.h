// Test support shared by the end-to-end tests of the CGI program: the page
// texts they expect, written with this platform's line ends, and reading a
// file the program or the analyzer wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_program.h"

// The note that ends the page when the analyzer failed.
inline const std::string k_failure_note =
    "<hr size=4><b>Error:</b> The above error occurred while attempting to run the analysis.";

// `text` with each line feed as this platform's page writes it.
inline std::string with_line_ends(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') {
      converted += page_line_end();
    } else {
      converted += c;
    }
  }
  return converted;
}

// The whole content of `path`, empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
