// The bzip2 backend: Debian's libbz2, in builds that found it (optional_codecs.h).
#include "analyzer/codecs/bzip2_source.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

struct bzip2_state {
  bz_stream stream{};
  bool ready = false;  // stream is initialised
};

bool begin_stream(bzip2_state* s) {
  if (s->ready) BZ2_bzDecompressEnd(&s->stream);
  s->stream = bz_stream{};
  s->ready = BZ2_bzDecompressInit(&s->stream, 0, 0) == BZ_OK;
  return s->ready;
}

void* bzip2_create() {
  bzip2_state* s = new (std::nothrow) bzip2_state;
  if (s == nullptr) return nullptr;
  if (!begin_stream(s)) {
    delete s;
    return nullptr;
  }
  return s;
}

void bzip2_destroy(void* state) {
  bzip2_state* s = static_cast<bzip2_state*>(state);
  if (s->ready) BZ2_bzDecompressEnd(&s->stream);
  delete s;
}

// A stream that cannot begin again fails at its next step.
void bzip2_restart(void* state) { begin_stream(static_cast<bzip2_state*>(state)); }

inflate_status bzip2_decode(void* state, std::string_view* in, char* out, size_t size,
                            size_t* produced, std::string* error) {
  bzip2_state* s = static_cast<bzip2_state*>(state);
  *produced = 0;
  if (!s->ready) {
    *error = read_error_text(read_fault::out_of_memory);
    return inflate_status::failed;
  }
  const unsigned offered = static_cast<unsigned>(std::min<size_t>(in->size(), UINT_MAX));
  const unsigned room = static_cast<unsigned>(std::min<size_t>(size, UINT_MAX));
  s->stream.next_in = const_cast<char*>(in->data());
  s->stream.avail_in = offered;
  s->stream.next_out = out;
  s->stream.avail_out = room;
  const int rc = BZ2_bzDecompress(&s->stream);
  in->remove_prefix(offered - s->stream.avail_in);
  *produced = room - s->stream.avail_out;
  switch (rc) {
    case BZ_STREAM_END:
      return inflate_status::member_end;
    case BZ_OK:
      return inflate_status::more;
    case BZ_MEM_ERROR:
      *error = read_error_text(read_fault::out_of_memory);
      return inflate_status::failed;
    case BZ_DATA_ERROR_MAGIC:
      *error = read_error_text(read_fault::corrupt, "not a bzip2 stream");
      return inflate_status::failed;
    default:  // BZ_DATA_ERROR (a wrong checksum among them)
      *error = read_error_text(read_fault::corrupt);
      return inflate_status::failed;
  }
}

const inflate_backend k_bzip2 = {"libbz2", bzip2_create, bzip2_destroy, bzip2_restart,
                                 bzip2_decode};

}  // namespace

block_source bzip2_source(block_source stored, uint64_t stored_size) {
  return inflating_source(std::move(stored), stored_size, k_bzip2);
}
