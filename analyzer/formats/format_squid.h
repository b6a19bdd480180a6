// Squid's native access.log:
//   time elapsed client code/status bytes method URL user hierarchy/peer type
// with the time in seconds since the epoch (milliseconds after a dot) and the fields
// separated by one or more spaces. The URL is logged absolute ("http://host/path") or, for a
// tunnel, as host:port; either is counted as logged. Views point into the line.
#ifndef ANALYZER_FORMATS_FORMAT_SQUID_H_
#define ANALYZER_FORMATS_FORMAT_SQUID_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Returns line_kind::request with *record filled; line_kind::not_request for a transaction
// without an HTTP request (method "NONE", as Squid logs a connection that ended before one);
// line_kind::unreadable when the line is not of this form.
line_kind parse_squid_line(std::string_view line, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_SQUID_H_
