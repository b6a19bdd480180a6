// Writing a report into a named file safely. The name comes from a stranger's form, so an
// existing file is replaced only when it is an earlier report (it starts exactly as a report
// does), checked on the very file that is then replaced; and the report is written to a
// temporary file beside the target and put in its place in one step, so that nobody sees half
// a report and a failed run leaves the earlier one intact.
#ifndef ANALYZER_SITE_OUTPUT_FILE_H_
#define ANALYZER_SITE_OUTPUT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "analyzer/platform/folder.h"

// True when `a` and `b` name the same existing file (through links or other spellings).
bool is_same_file(const std::string& a, const std::string& b);

// True when `start`, the first bytes of a file, begins exactly as a report of the analyzer
// carrying `marker` does: a text report's first line, an HTML document's first two lines or
// a JSON report's first member. Line ends may be LF or CR LF; a mere mention of the marker
// elsewhere is not enough.
bool is_report_start(std::string_view start, std::string_view marker);

// Where a report goes: a folder held open and the name of the file in it.
struct output_place {
  open_folder folder;
  std::string name;
};

// The place of `path` as a user names it: the folder that holds it (links followed) and its
// last component. Fails with *error when the folder cannot be opened or the path names a
// folder ("/" at its end, "." or ".." last).
bool open_output_place(const std::string& path, output_place* place, std::string* error);

// Closes the place's folder; safe on a closed place.
void close_output_place(output_place* place);

// Checks that the place may receive a report: nothing has its name, or a regular file (not a
// link) that is_report_start accepts. Otherwise returns false with the reason in *error.
bool may_replace(const output_place& place, std::string_view marker, std::string* error);

struct output_file {
  const output_place* place = nullptr;  // not owned; must outlive the output_file
  std::string temp_name;
  FILE* temp = nullptr;
};

// Creates the temporary file beside the place's file. Returns false with *error when it cannot.
bool open_output(const output_place& place, output_file* out, std::string* error);

// Writes `content` into the temporary file and puts it in place: under a new name only when
// nothing took that name meanwhile, over an existing file only when the file it replaced is an
// earlier report (see may_replace), checked on that very file once it is out of the way (and
// put back when it is not). On failure removes the temporary file, leaves whatever is at the
// target as it was and returns false with *error.
bool commit_output(output_file* out, std::string_view content, std::string_view marker,
                   std::string* error);

// Closes and removes the temporary file, if any; the target is untouched.
void abandon_output(output_file* out);

#endif  // ANALYZER_SITE_OUTPUT_FILE_H_
