#include "analyzer/codecs/optional_codecs.h"

#include <string>

#include "analyzer/codecs/bzip2_source.h"
#include "analyzer/codecs/xz_source.h"
#include "analyzer/codecs/zstd_source.h"

// The build defines LOGA_HAVE_ZSTD, LOGA_HAVE_XZ and LOGA_HAVE_BZIP2 to 1 for the codecs whose
// libraries it found, and compiles their decoders; this file stands in for the others.
namespace {

struct codec_presence {
  std::string_view name;
  bool present;
};

constexpr codec_presence k_codecs[] = {
    {"gzip", true},
    {"zstd", LOGA_HAVE_ZSTD != 0},
    {"xz", LOGA_HAVE_XZ != 0},
    {"bzip2", LOGA_HAVE_BZIP2 != 0},
};

// A source that fails at once: the log is in `codec`, which this build does not decode.
[[maybe_unused]] block_source missing_codec(std::string_view codec) {
  const std::string message = "is " + std::string(codec) +
                              "-compressed, which this build of analyze does not read (it reads " +
                              codecs_read() + ")";
  block_source source;
  source.read = [message](char*, size_t, std::string* error) -> int64_t {
    *error = message;
    return -1;
  };
  source.consumed = [] { return uint64_t{0}; };
  return source;
}

}  // namespace

bool reads_codec(std::string_view codec) {
  for (const codec_presence& c : k_codecs)
    if (c.name == codec) return c.present;
  return false;
}

std::string codecs_read() {
  std::string list;
  for (const codec_presence& c : k_codecs) {
    if (!c.present) continue;
    if (!list.empty()) list += ", ";
    list += c.name;
  }
  return list;
}

bool begins_bzip2_stream(std::string_view head) {
  if (head.size() < 10 || head.substr(0, 3) != "BZh" || head[3] < '1' || head[3] > '9')
    return false;
  const std::string_view after = head.substr(4, 6);
  return after == "1AY&SY" || after == std::string_view("\x17\x72\x45\x38\x50\x90", 6);
}

#if !LOGA_HAVE_ZSTD
block_source zstd_source(block_source, uint64_t) { return missing_codec("zstd"); }
#endif
#if !LOGA_HAVE_XZ
block_source xz_source(block_source, uint64_t) { return missing_codec("xz"); }
#endif
#if !LOGA_HAVE_BZIP2
block_source bzip2_source(block_source, uint64_t) { return missing_codec("bzip2"); }
#endif
