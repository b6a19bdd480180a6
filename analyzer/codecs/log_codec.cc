/*
 * Picks the decoder for a stored log by trying the table's rows in order against its first bytes;
 * the first match wins, and no match means plain text.
 */
#include "analyzer/codecs/log_codec.h"

#include "analyzer/codecs/bzip2_source.h"
#include "analyzer/codecs/embedded_members.h"
#include "analyzer/codecs/gzip_header.h"
#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/codecs/xz_source.h"
#include "analyzer/codecs/zstd_source.h"

namespace {

const inflate_backend* gzip_member_backend() { return gzip_backends().front(); }

block_source gzip_with_text(const stored_log& log) { return embedded_members_source(log, 0, true); }

// The xz literal is split because \xfd would take the 7 as another hex digit; the explicit length
// keeps its closing zero byte.
const log_codec k_codecs[] = {
    {.name = "gzip",
     .magic = k_gzip_magic,
     .decode = gzip_source,
     .member_backend = gzip_member_backend,
     .splits_one_member = true,
     .decode_with_text = gzip_with_text},
    {.name = "zstd", .magic = std::string_view("\x28\xb5\x2f\xfd", 4), .decode = zstd_source},
    {.name = "xz",
     .magic = std::string_view("\xfd"
                               "7zXZ\x00",
                               6),
     .decode = xz_source},
    {.name = "bzip2", .magic = "BZh", .decode = bzip2_source, .matches = begins_bzip2_stream},
};

}  // namespace

const log_codec* find_log_codec(std::string_view head) {
  for (const log_codec& codec : k_codecs) {
    // substr stops at the end of a short head, so two bytes never equal zstd's four-byte magic.
    if (codec.matches != nullptr ? codec.matches(head)
                                 : head.substr(0, codec.magic.size()) == codec.magic)
      return &codec;
  }
  return nullptr;
}
