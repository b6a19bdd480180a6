// For tests: a text compressed the way the zstd, xz and bzip2 tools write a compressed log
// (zstd and xz with their checksums), where the build has the codec's library. The build
// defines LOGA_HAVE_ZSTD, LOGA_HAVE_XZ and LOGA_HAVE_BZIP2 to 1 for those it has.
#ifndef ANALYZER_TESTING_TEST_CODECS_H_
#define ANALYZER_TESTING_TEST_CODECS_H_

#include <cstdlib>
#include <string>
#include <string_view>

#if LOGA_HAVE_ZSTD
#include <zstd.h>
#endif
#if LOGA_HAVE_XZ
#include <lzma.h>
#endif
#if LOGA_HAVE_BZIP2
#include <bzlib.h>
#endif

#include "analyzer/testing/test_gzip.h"

// `text` compressed with `codec` ("gzip", "zstd", "xz", "bzip2"); empty when the build lacks it.
inline std::string compress_text(std::string_view codec, const std::string& text) {
  if (codec == "gzip") return gzip_text(text);
#if LOGA_HAVE_ZSTD
  if (codec == "zstd") {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(n)) std::abort();
    out.resize(n);
    return out;
  }
#endif
#if LOGA_HAVE_XZ
  if (codec == "xz") {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t n = 0;
    // Preset 0 (a 256 KB dictionary): the encoder of preset 6 takes about 94 MB, which a fuzz
    // target would allocate and clear for every input.
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                reinterpret_cast<uint8_t*>(out.data()), &n, out.size()) != LZMA_OK)
      std::abort();
    out.resize(n);
    return out;
  }
#endif
#if LOGA_HAVE_BZIP2
  if (codec == "bzip2") {
    std::string out(text.size() + text.size() / 100 + 700, '\0');
    unsigned n = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), 1, 0,
                                 0) != BZ_OK)  // 100 KB blocks
      std::abort();
    out.resize(n);
    return out;
  }
#endif
  return std::string();
}

#endif  // ANALYZER_TESTING_TEST_CODECS_H_
