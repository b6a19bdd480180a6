// The ISA-L backend of gzip: Intel's inflate, about three times as fast as zlib's on logs.
#include <isa-l/igzip_lib.h>

#include <new>

#include "analyzer/codecs/gzip_header.h"
#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

struct isal_member {
  inflate_state s;
  uint64_t used = 0;  // bytes of the member consumed so far
};

void isal_start(isal_member* m) {
  // The gzip header is read and the trailer's CRC-32 and length checked.
  m->s.crc_flag = ISAL_GZIP;
  m->used = 0;
}

void* isal_create() {
  isal_member* m = new (std::nothrow) isal_member;
  if (m == nullptr) return nullptr;
  isal_inflate_init(&m->s);
  isal_start(m);
  return m;
}

void isal_destroy(void* state) { delete static_cast<isal_member*>(state); }

void isal_restart(void* state) {
  isal_member* m = static_cast<isal_member*>(state);
  isal_inflate_reset(&m->s);
  isal_start(m);
}

const char* isal_reason(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK:
      return "invalid block";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    default:
      return "undecodable data";
  }
}

inflate_status isal_decode(void* state, std::string_view* in, char* out, size_t size,
                           size_t* produced, std::string* error) {
  isal_member* m = static_cast<isal_member*>(state);
  inflate_state* s = &m->s;
  // ISA-L ignores reserved header flags; the format (and zlib) refuses them, since a member
  // that sets them may carry fields this reader cannot skip.
  if (m->used <= k_gzip_flags_at && k_gzip_flags_at - m->used < in->size() &&
      (static_cast<unsigned char>((*in)[k_gzip_flags_at - m->used]) & k_gzip_reserved_flags) != 0) {
    *error = read_error_text(read_fault::corrupt, "unknown header flags set");
    return inflate_status::failed;
  }
  s->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in->data()));
  s->avail_in = static_cast<uint32_t>(in->size());
  s->next_out = reinterpret_cast<uint8_t*>(out);
  s->avail_out = static_cast<uint32_t>(size);
  const int rc = isal_inflate(s);
  *produced = size - s->avail_out;
  if (rc < 0) {
    *error = read_error_text(read_fault::corrupt, isal_reason(rc));
    return inflate_status::failed;
  }
  if (s->avail_in > in->size()) {
    // ISA-L hands the bytes of its bit buffer that follow a member back by moving its input
    // pointer back; never seen to reach before this call's input, which it could not be
    // given back from. Refused rather than guessed.
    *error = read_error_text(read_fault::codec);
    return inflate_status::failed;
  }
  const size_t used = in->size() - s->avail_in;
  m->used += used;
  in->remove_prefix(used);
  // ISAL_BLOCK_FINISH: the trailer was checked and every byte written.
  return s->block_state == ISAL_BLOCK_FINISH ? inflate_status::member_end : inflate_status::more;
}

}  // namespace

extern const inflate_backend k_gzip_isal = {
    "ISA-L", isal_create, isal_destroy, isal_restart, isal_decode,
};
