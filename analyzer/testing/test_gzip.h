// For tests and fuzz targets: a text compressed as one gzip member, the way the gzip tool
// writes a compressed log (at `level`, 0 for stored blocks to 9), or as raw deflate data.
#ifndef ANALYZER_TESTING_TEST_GZIP_H_
#define ANALYZER_TESTING_TEST_GZIP_H_

#include <zlib.h>

#include <cstdlib>
#include <string>

// `text` deflated by zlib with `window_bits` as deflateInit2 takes them: 15 + 16 for a gzip
// member, -15 for raw deflate data.
inline std::string zlib_deflate(const std::string& text, int level, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string gzip_text(const std::string& text, int level = 6) {
  return zlib_deflate(text, level, 15 + 16);  // a gzip header and trailer around the data
}

#endif  // ANALYZER_TESTING_TEST_GZIP_H_
