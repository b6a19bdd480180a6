// The gzip backends of a build with ISA-L: ISA-L first, zlib for the tests' comparison.
#include "analyzer/codecs/gzip_source.h"

extern const inflate_backend k_gzip_isal;
extern const inflate_backend k_gzip_zlib;

const std::vector<const inflate_backend*>& gzip_backends() {
  static const std::vector<const inflate_backend*> backends = {&k_gzip_isal, &k_gzip_zlib};
  return backends;
}
