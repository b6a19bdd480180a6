// Writing a report into a named file safely. The name comes from a stranger's form, so an
// existing file is replaced only when it is an earlier report (it carries k_report_marker),
// and the report is written to a temporary file beside the target and renamed over it, so
// that nobody sees half a report and a failed run leaves the earlier one intact.
#ifndef ANALYZER_OUTPUT_FILE_H_
#define ANALYZER_OUTPUT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

// True when `a` and `b` name the same existing file (through links or other spellings).
bool is_same_file(const std::string& a, const std::string& b);

// Checks that `path` may receive a report: it does not exist, or it is a regular file whose
// first two lines (within its first 256 bytes) hold `marker`. Otherwise returns false with
// the reason in *error.
bool may_replace(const std::string& path, std::string_view marker, std::string* error);

struct output_file {
  std::string path;
  std::string temp_path;
  FILE* temp = nullptr;
};

// Creates the temporary file beside `path`. Returns false with *error when it cannot.
bool open_output(const std::string& path, output_file* out, std::string* error);

// Writes `content` into the temporary file and renames it over the target. On failure removes
// the temporary file, leaves the target as it was and returns false with *error.
bool commit_output(output_file* out, std::string_view content, std::string* error);

// Closes and removes the temporary file, if any; the target is untouched.
void abandon_output(output_file* out);

#endif  // ANALYZER_OUTPUT_FILE_H_
