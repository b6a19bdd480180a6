// Small readers shared by the parsers of the log formats in analyzer/format_*.h: fields split
// at a separator, quoted requests, client addresses with a port, and the time stamps these
// formats write (ISO 8601, seconds since the epoch, NCSA dates). Views point into the text
// they were read from.
#ifndef ANALYZER_FORMATS_FORMAT_FIELDS_H_
#define ANALYZER_FORMATS_FORMAT_FIELDS_H_

#include <cstdint>
#include <string_view>

#include "analyzer/formats/log_line.h"

// Takes the next field of *rest up to the first `separator` (or the end) and drops it and the
// separator from *rest. Returns false when *rest is empty.
bool next_field(std::string_view* rest, char separator, std::string_view* field);

// Takes a field in double quotes from the front of *rest ("GET /a HTTP/1.1"): the text between
// the quotes, up to the first quote not escaped with a backslash. The quotes and one separator
// after them are dropped from *rest. False when *rest does not start with a quote or the quote
// is never closed.
bool next_quoted_field(std::string_view* rest, char separator, std::string_view* field);

// Reads a request line "METHOD URL PROTOCOL" (or "METHOD URL", or a lone URL) into
// record->method and record->url, the query dropped. False when the URL is empty.
bool read_request_line(std::string_view request, log_record* record);

// The URL up to its query string.
std::string_view without_query(std::string_view url);

// The address of "address:port", "[v6 address]:port" or a plain address.
std::string_view without_port(std::string_view address);

// The address of a client field that always carries a port: "address:port" or
// "[v6 address]:port"; an IPv6 address is written without brackets by some servers
// ("2001:db8::1:52000"), so the digits after the last colon go in any case.
std::string_view without_known_port(std::string_view address);

// Whether `text` looks like an IPv4 or IPv6 address (digits, dots, hex digits and colons).
bool looks_like_address(std::string_view text);

// Reads a decimal number of at most 19 digits.
bool read_number(std::string_view text, uint64_t* value);

// Reads a status of three digits.
bool read_status_code(std::string_view text, int* status);

// Reads a byte count: digits, or "-" for none (0).
bool read_byte_count(std::string_view text, uint64_t* bytes);

// Reads seconds since the epoch with an optional fraction ("1286536309.586") as a UTC time
// into the record. `divisor` scales the integer part (1 for seconds, 1000000 for microseconds).
bool read_epoch_time(std::string_view text, int64_t divisor, log_record* record);

// Reads an ISO 8601 time "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" into the record,
// with its zone. A space may stand for the "T".
bool read_iso8601_time(std::string_view text, log_record* record);

// Reads an NCSA time "dd/Mon/yyyy:HH:MM:SS +zzzz" (the zone may be missing when
// `zone_required` is false, and a fraction ".mmm" may follow the seconds) into the record.
// Without a zone the offset is 0: the server's local time.
bool read_ncsa_timestamp(std::string_view text, bool zone_required, date_cache* cache,
                         log_record* record);

// Reads "H:MM:SS" or "HH:MM:SS" into seconds of the day.
bool read_clock_time(std::string_view text, int* seconds);

#endif  // ANALYZER_FORMATS_FORMAT_FIELDS_H_
