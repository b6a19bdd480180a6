// What a log line turned out to be, as the format parsers and analyzer/log_formats.h say it.
#ifndef ANALYZER_FORMATS_LINE_KIND_H_
#define ANALYZER_FORMATS_LINE_KIND_H_

#include <cstdint>

enum class line_kind : uint8_t {
  request,      // a request, in the record
  directive,    // a "#" directive or a header row: part of the log's layout
  not_request,  // an entry of the log that is no HTTP request (a TCP connection, a lifecycle
                // action of a storage service, a service message)
  unreadable,   // not a line of any format read (from a single parser: not of its form)
};

#endif  // ANALYZER_FORMATS_LINE_KIND_H_
