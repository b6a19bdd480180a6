// The access logs of Amazon's services: the Application Load Balancer, the Classic Load
// Balancer (ELB) and S3 server access logs. Each parser returns line_kind::request with
// *record filled, line_kind::not_request for an entry that is no HTTP request (a TCP-listener
// entry, an S3 lifecycle action), or line_kind::unreadable when the line is not of its form.
// Views point into the line.
#ifndef ANALYZER_FORMATS_FORMAT_AWS_H_
#define ANALYZER_FORMATS_FORMAT_AWS_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// type time elb client:port target:port t t t elb_status target_status received sent
// "request" ...; the status is elb_status_code, the bytes sent_bytes, times in UTC.
line_kind parse_alb_line(std::string_view line, log_record* record);

// time elb client:port backend:port t t t elb_status backend_status received sent "request" ...
line_kind parse_elb_line(std::string_view line, log_record* record);

// owner bucket [time] remote_ip requester request_id operation key "request_uri" status error
// bytes_sent ...
line_kind parse_s3_line(std::string_view line, date_cache* cache, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_AWS_H_
