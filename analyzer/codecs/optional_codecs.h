// Which compressed forms of a log this build reads. gzip always; zstd, xz and bzip2 where the
// build found their libraries (a Windows build made with Debian's MinGW packages has zlib
// only). A log in a codec the build lacks is still recognised by its magic bytes, and refused
// with a message that says so, never read as text.
#ifndef ANALYZER_CODECS_OPTIONAL_CODECS_H_
#define ANALYZER_CODECS_OPTIONAL_CODECS_H_

#include <string>
#include <string_view>

// True when this build decodes `codec` ("gzip", "zstd", "xz", "bzip2").
bool reads_codec(std::string_view codec);

// The codecs this build decodes, for the usage text and --version: "gzip, zstd, xz, bzip2".
std::string codecs_read();

// True when `head`, the first bytes of a log (10 are needed), begins a bzip2 stream: "BZh",
// the block size digit, then the magic of a first block or of the end of an empty stream, so
// that text that happens to start with "BZh" is not taken for one. Every build recognises
// bzip2 data, whether it reads it or not.
bool begins_bzip2_stream(std::string_view head);

#endif  // ANALYZER_CODECS_OPTIONAL_CODECS_H_
