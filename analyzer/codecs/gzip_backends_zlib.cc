// The gzip backends of a build without ISA-L (the Windows build among them): zlib alone.
#include "analyzer/codecs/gzip_source.h"

extern const inflate_backend k_gzip_zlib;

const std::vector<const inflate_backend*>& gzip_backends() {
  static const std::vector<const inflate_backend*> backends = {&k_gzip_zlib};
  return backends;
}
