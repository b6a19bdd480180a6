// Google Cloud Storage usage logs: CSV files whose first row names the columns
//   "time_micros","c_ip","c_ip_type","c_ip_region","cs_method","cs_uri","sc_status",
//   "cs_bytes","sc_bytes","time_taken_micros","cs_host","cs_referer","cs_user_agent",...
// and whose rows quote every value; the time is in microseconds since the epoch (UTC).
// The columns are read at their documented places rather than where the header row puts
// them: a stretch of a long log read on a thread of its own has no header row, and every row
// must be read alike. Views point into the line.
#ifndef ANALYZER_FORMATS_FORMAT_GCS_H_
#define ANALYZER_FORMATS_FORMAT_GCS_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Whether the line is the header row of a usage log.
bool is_gcs_header(std::string_view line);

// Returns line_kind::request with *record filled, or line_kind::unreadable when the line is
// not a row of a usage log (17 values, or more should the layout grow at its end).
line_kind parse_gcs_line(std::string_view line, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_GCS_H_
