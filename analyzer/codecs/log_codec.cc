#include "analyzer/codecs/log_codec.h"

#include "analyzer/codecs/bzip2_source.h"
#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/codecs/xz_source.h"
#include "analyzer/codecs/zstd_source.h"

namespace {

const inflate_backend* gzip_member_backend() { return gzip_backends().front(); }

const log_codec k_codecs[] = {
    {"gzip", std::string_view("\x1f\x8b", 2), gzip_source, nullptr, gzip_member_backend},
    {"zstd", std::string_view("\x28\xb5\x2f\xfd", 4), zstd_source},
    {"xz",
     std::string_view("\xfd"
                      "7zXZ\x00",
                      6),
     xz_source},
    {"bzip2", "BZh", bzip2_source, begins_bzip2_stream},
};

}  // namespace

const log_codec* find_log_codec(std::string_view head) {
  for (const log_codec& codec : k_codecs) {
    if (codec.matches != nullptr ? codec.matches(head)
                                 : head.substr(0, codec.magic.size()) == codec.magic)
      return &codec;
  }
  return nullptr;
}
