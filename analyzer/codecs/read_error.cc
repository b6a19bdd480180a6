/*
 * Builds each message as a new string, so the caller's detail need not outlive the call.
 */
#include "analyzer/codecs/read_error.h"

std::string read_error_text(read_fault fault, std::string_view detail) {
  switch (fault) {
    case read_fault::system:
      return "cannot read: " + std::string(detail);
    case read_fault::shrank:
      return "the file became shorter while it was read";
    case read_fault::cut_short:
      return "compressed data cut short (the file ends in the middle of it)";
    // Without a detail the colon goes too.
    case read_fault::corrupt:
      return detail.empty() ? "corrupt compressed data"
                            : "corrupt compressed data: " + std::string(detail);
    case read_fault::out_of_memory:
      return "cannot read compressed data: out of memory";
    // Shares the general message below with values outside the enumeration.
    case read_fault::codec:
      break;
  }
  return "cannot read compressed data";
}
