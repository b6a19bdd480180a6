/*
 * Joins the codec-neutral inflating reader to gzip's first backend.
 */
#include "analyzer/codecs/gzip_source.h"

block_source gzip_source(block_source stored, uint64_t stored_size) {
  // front() needs a non-empty list.
  return inflating_source(std::move(stored), stored_size, *gzip_backends().front());
}
