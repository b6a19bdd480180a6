// Writing text taken from a log or a command line into a report. Log text is data: it may hold
// markup, control bytes and invalid UTF-8, and none of it may act on a browser, a terminal or a
// JSON reader. Control bytes and bytes that are not valid UTF-8 are shown as \xNN.
#ifndef ANALYZER_REPORT_ESCAPE_H_
#define ANALYZER_REPORT_ESCAPE_H_

#include <string>
#include <string_view>

// Appends `s` as displayable text: valid UTF-8 is kept, control bytes (below 0x20, and 0x7f),
// the bytes of C1 control characters (U+0080 to U+009F) and bytes outside valid UTF-8
// sequences become the four characters \xNN.
void append_display_text(std::string* out, std::string_view s);

// Appends `s` as display text with & < > " ' escaped, for HTML text and attribute values.
void append_html_escaped(std::string* out, std::string_view s);

// As append_html_escaped, but line feeds are kept as they are (for text inside <pre>).
void append_html_escaped_lines(std::string* out, std::string_view s);

// Returns append_html_escaped of `s`.
std::string html_escaped(std::string_view s);

// Appends `s` as a JSON string literal with its quotes. Control characters (C1 ones too) and
// < > & are \u escaped; bytes outside valid UTF-8 become U+FFFD, since JSON text must be Unicode.
void append_json_string(std::string* out, std::string_view s);

#endif  // ANALYZER_REPORT_ESCAPE_H_
