// The zlib backend of gzip: on every platform, and the only one where ISA-L is not found.
#include <zlib.h>

#include <new>

#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

void* zlib_create() {
  z_stream* z = new (std::nothrow) z_stream{};
  if (z == nullptr) return nullptr;
  // 15 + 16: a window of 32 KB, inside a gzip header and trailer (and nothing else).
  if (inflateInit2(z, 15 + 16) != Z_OK) {
    delete z;
    return nullptr;
  }
  return z;
}

void zlib_destroy(void* state) {
  z_stream* z = static_cast<z_stream*>(state);
  inflateEnd(z);
  delete z;
}

void zlib_restart(void* state) { inflateReset(static_cast<z_stream*>(state)); }

inflate_status zlib_decode(void* state, std::string_view* in, char* out, size_t size,
                           size_t* produced, std::string* error) {
  z_stream* z = static_cast<z_stream*>(state);
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in->data()));
  z->avail_in = static_cast<uInt>(in->size());
  z->next_out = reinterpret_cast<Bytef*>(out);
  z->avail_out = static_cast<uInt>(size);
  const int rc = inflate(z, Z_NO_FLUSH);
  in->remove_prefix(in->size() - z->avail_in);
  *produced = size - z->avail_out;
  switch (rc) {
    case Z_STREAM_END:
      return inflate_status::member_end;
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible: the input is used up or the output full
      return inflate_status::more;
    case Z_MEM_ERROR:
      *error = read_error_text(read_fault::out_of_memory);
      return inflate_status::failed;
    default:  // Z_DATA_ERROR, and Z_NEED_DICT, which a gzip member never asks for
      *error = read_error_text(read_fault::corrupt, z->msg != nullptr ? z->msg : "");
      return inflate_status::failed;
  }
}

}  // namespace

extern const inflate_backend k_gzip_zlib = {
    "zlib", zlib_create, zlib_destroy, zlib_restart, zlib_decode,
};
