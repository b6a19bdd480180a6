// The xz backend: Debian's liblzma, in builds that found it (optional_codecs.h).
#include "analyzer/codecs/xz_source.h"

#include <lzma.h>

#include <new>

#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

// A stream's header says how much memory its decoder needs; a damaged or hostile one must not
// make the analyzer take gigabytes (xz -9 needs 65 MB).
constexpr uint64_t k_memory_limit = 256u << 20;

// One stream at a time: the inflater begins the next one, after any padding.
bool begin_stream(lzma_stream* s) { return lzma_stream_decoder(s, k_memory_limit, 0) == LZMA_OK; }

void* xz_create() {
  lzma_stream* s = new (std::nothrow) lzma_stream;
  if (s == nullptr) return nullptr;
  *s = LZMA_STREAM_INIT;
  if (!begin_stream(s)) {
    lzma_end(s);
    delete s;
    return nullptr;
  }
  return s;
}

void xz_destroy(void* state) {
  lzma_stream* s = static_cast<lzma_stream*>(state);
  lzma_end(s);
  delete s;
}

// A decoder that cannot begin again fails at its next step (lzma_code on an ended stream).
void xz_restart(void* state) { begin_stream(static_cast<lzma_stream*>(state)); }

inflate_status xz_decode(void* state, std::string_view* in, char* out, size_t size,
                         size_t* produced, std::string* error) {
  lzma_stream* s = static_cast<lzma_stream*>(state);
  s->next_in = reinterpret_cast<const uint8_t*>(in->data());
  s->avail_in = in->size();
  s->next_out = reinterpret_cast<uint8_t*>(out);
  s->avail_out = size;
  const lzma_ret rc = lzma_code(s, LZMA_RUN);
  in->remove_prefix(in->size() - s->avail_in);
  *produced = size - s->avail_out;
  switch (rc) {
    case LZMA_STREAM_END:
      return inflate_status::member_end;
    case LZMA_OK:
    case LZMA_BUF_ERROR:  // no progress possible: the input is used up
      return inflate_status::more;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      *error = read_error_text(read_fault::out_of_memory);
      return inflate_status::failed;
    case LZMA_FORMAT_ERROR:
      *error = read_error_text(read_fault::corrupt, "not an xz stream");
      return inflate_status::failed;
    default:  // LZMA_DATA_ERROR, LZMA_OPTIONS_ERROR, a failed restart
      *error = read_error_text(read_fault::corrupt);
      return inflate_status::failed;
  }
}

const inflate_backend k_xz = {"liblzma", xz_create, xz_destroy, xz_restart, xz_decode};

}  // namespace

block_source xz_source(block_source stored, uint64_t stored_size) {
  return inflating_source(std::move(stored), stored_size, k_xz);
}
