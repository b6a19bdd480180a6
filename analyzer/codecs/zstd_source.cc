// The zstd backend: Debian's libzstd, in builds that found it (optional_codecs.h).
#include "analyzer/codecs/zstd_source.h"

#include <zstd.h>
#include <zstd_errors.h>

#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

// A decoder's window is limited to libzstd's default (128 MB), so a frame's header cannot make
// it take more.
void* zstd_create() { return ZSTD_createDStream(); }

void zstd_destroy(void* state) { ZSTD_freeDStream(static_cast<ZSTD_DStream*>(state)); }

void zstd_restart(void* state) {
  ZSTD_DCtx_reset(static_cast<ZSTD_DStream*>(state), ZSTD_reset_session_only);
}

inflate_status zstd_decode(void* state, std::string_view* in, char* out, size_t size,
                           size_t* produced, std::string* error) {
  ZSTD_inBuffer input = {in->data(), in->size(), 0};
  ZSTD_outBuffer output = {out, size, 0};
  const size_t rc = ZSTD_decompressStream(static_cast<ZSTD_DStream*>(state), &output, &input);
  in->remove_prefix(input.pos);
  *produced = output.pos;
  if (ZSTD_isError(rc)) {
    *error = ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation
                 ? read_error_text(read_fault::out_of_memory)
                 : read_error_text(read_fault::corrupt, ZSTD_getErrorName(rc));
    return inflate_status::failed;
  }
  // 0: the frame is decoded, checked and all of its text given out.
  return rc == 0 ? inflate_status::member_end : inflate_status::more;
}

const inflate_backend k_zstd = {"libzstd", zstd_create, zstd_destroy, zstd_restart, zstd_decode};

}  // namespace

block_source zstd_source(block_source stored, uint64_t stored_size) {
  return inflating_source(std::move(stored), stored_size, k_zstd);
}
