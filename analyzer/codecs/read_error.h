// The wording of every error met while a log is read, in one place: the block sources and the
// reader say what went wrong, this module says how the user is told.
#ifndef ANALYZER_CODECS_READ_ERROR_H_
#define ANALYZER_CODECS_READ_ERROR_H_

#include <string>
#include <string_view>

enum class read_fault {
  system,         // the operating system refused a read; detail: its reason
  shrank,         // the file ended before the size it had when it was opened
  cut_short,      // compressed data ended in the middle of a member
  corrupt,        // compressed data that does not decode; detail: the decoder's reason, if any
  out_of_memory,  // a decoder could not get the memory it needs
  codec,          // any other failure of a decoder
};

// The message for `fault`, as the analyzer shows it after the log's name:
// "cannot read: <detail>", "the file became shorter while it was read",
// "compressed data cut short (the file ends in the middle of it)",
// "corrupt compressed data[: <detail>]", "cannot read compressed data: out of memory",
// "cannot read compressed data". `detail` is used only where shown above.
std::string read_error_text(read_fault fault, std::string_view detail = {});

#endif  // ANALYZER_CODECS_READ_ERROR_H_
