// Compressed data inside a plain log. Joining a rotated set by hand, `cat access.log.1
// access.log.2.gz > all.log`, gives a plain log with a gzip member beginning at a line start;
// read as text, the member would be one long unreadable line and its requests would be lost.
// A reader that meets one switches to a source that inflates each such member in place and
// passes the plain text around them through as it is.
#ifndef ANALYZER_CODECS_EMBEDDED_MEMBERS_H_
#define ANALYZER_CODECS_EMBEDDED_MEMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyzer/codecs/block_source.h"

// The offset in `text` of the first line that begins a gzip member (its magic bytes and the
// deflate method byte), or npos. `text` starts at a line start; a member is looked for only
// at line starts. A line of a real log never begins with these bytes (control bytes), so
// nothing that was text is taken for a member.
size_t find_embedded_member(std::string_view text);

// The text of `log` from `begin` (a line start) to its end, with every gzip member that
// begins at a line start inflated in its place (several members one after another included,
// and zero bytes after a member skipped as padding). Members one after the other join their
// texts, as the members of one file do; plain text after a member whose text does not end
// with a line end begins a line of its own.
// With `member_first`, the bytes at `begin` are taken as a member whatever they hold (a log
// that the codec table found to be gzip: `cat access.log.2.gz access.log.1` is read whole).
// Fails with read_fault::cut_short when the log ends inside a member, read_fault::corrupt
// when a member does not inflate, and with the error of the stored log when that fails.
block_source embedded_members_source(const stored_log& log, uint64_t begin,
                                     bool member_first = false);

#endif  // ANALYZER_CODECS_EMBEDDED_MEMBERS_H_
