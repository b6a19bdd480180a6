// The legacy IIS log format: one request per line, fifteen fields each followed by a comma
// and a space (the last by a comma alone):
//   client, user, date, time, service, server, server IP, time taken, bytes received,
//   bytes sent, status, Windows status, method, URL, parameters,
// The date is month/day/year (two or four digits of year), the time the server's local time,
// with no zone. Views point into the line.
#ifndef ANALYZER_FORMATS_FORMAT_IIS_H_
#define ANALYZER_FORMATS_FORMAT_IIS_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Returns line_kind::request with *record filled, or line_kind::unreadable when the line is
// not of this form.
line_kind parse_iis_line(std::string_view line, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_IIS_H_
