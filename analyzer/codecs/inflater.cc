#include "analyzer/codecs/inflater.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "analyzer/codecs/read_error.h"

bool open_inflater(const inflate_backend& backend, inflater* z, std::string* error) {
  *z = inflater{};
  void* state = backend.create();
  if (state == nullptr) {
    *error = read_error_text(read_fault::out_of_memory);
    return false;
  }
  z->backend = &backend;
  z->state = state;
  return true;
}

void close_inflater(inflater* z) {
  if (z->backend != nullptr) z->backend->destroy(z->state);
  *z = inflater{};
}

inflate_status inflate_some(inflater* z, std::string_view* in, char* out, size_t size,
                            size_t* produced, std::string* error) {
  *produced = 0;
  if (!z->in_member) {
    // Several members one after the other make one log (as cat a.gz b.gz gives); zero bytes
    // after the last one are padding (as tape and block devices leave).
    const size_t skip = std::min(in->find_first_not_of('\0'), in->size());
    in->remove_prefix(skip);
    if (in->empty()) return inflate_status::more;
    if (z->members > 0) z->backend->restart(z->state);
    z->in_member = true;
  }
  std::string_view step = in->substr(0, std::min(in->size(), k_inflate_step_max));
  const size_t offered = step.size();
  const inflate_status status =
      z->backend->decode(z->state, &step, out, std::min(size, k_inflate_step_max), produced, error);
  const size_t used = offered - step.size();
  in->remove_prefix(used);
  if (status == inflate_status::more && used == 0 && *produced == 0 && size > 0 && !in->empty()) {
    // A decoder that neither reads nor writes would be called forever.
    *error = read_error_text(read_fault::codec);
    return inflate_status::failed;
  }
  if (status == inflate_status::member_end) {
    z->in_member = false;
    ++z->members;
  }
  return status;
}

namespace {

// Compressed input is read in blocks of this size (less for a small file).
constexpr size_t k_input_block = 1u << 20;

class inflating_reader {
 public:
  inflating_reader(block_source stored, uint64_t stored_size, const inflate_backend& backend)
      : stored_(std::move(stored)),
        input_(static_cast<size_t>(
            std::min<uint64_t>(k_input_block, std::max<uint64_t>(stored_size, 4096)))) {
    ready_ = open_inflater(backend, &z_, &open_error_);
  }
  ~inflating_reader() { close_inflater(&z_); }
  inflating_reader(const inflating_reader&) = delete;
  inflating_reader& operator=(const inflating_reader&) = delete;

  int64_t read(char* into, size_t size, std::string* error) {
    if (!ready_) {
      *error = open_error_;
      return -1;
    }
    size_t filled = 0;
    while (filled < size) {
      if (in_.empty()) {
        if (stored_ended_) {
          if (inflater_between_members(z_)) break;
          // A decoder may hold text of input it has taken (zstd, xz and bzip2 take whole
          // blocks): that text comes out before the data counts as cut short.
          size_t produced = 0;
          const inflate_status status =
              inflate_some(&z_, &in_, into + filled, size - filled, &produced, error);
          filled += produced;
          if (status == inflate_status::failed) {
            ready_ = false;
            open_error_ = *error;
            return -1;
          }
          if (produced == 0 && status != inflate_status::member_end) {
            *error = read_error_text(read_fault::cut_short);
            return -1;
          }
          continue;
        }
        const int64_t got = stored_.read(input_.data(), input_.size(), error);
        if (got < 0) return -1;
        if (got == 0) {
          stored_ended_ = true;
          continue;
        }
        in_ = std::string_view(input_.data(), static_cast<size_t>(got));
      }
      size_t produced = 0;
      const inflate_status status =
          inflate_some(&z_, &in_, into + filled, size - filled, &produced, error);
      filled += produced;
      if (status == inflate_status::failed) {
        ready_ = false;
        open_error_ = *error;
        return -1;
      }
    }
    return static_cast<int64_t>(filled);
  }

  uint64_t consumed() const { return (stored_.consumed ? stored_.consumed() : 0) - in_.size(); }

 private:
  block_source stored_;
  std::vector<char> input_;
  std::string_view in_;  // what is left of the last input block
  inflater z_;
  bool ready_ = false;
  std::string open_error_;  // repeated by every read after a failure
  bool stored_ended_ = false;
};

}  // namespace

block_source inflating_source(block_source stored, uint64_t stored_size,
                              const inflate_backend& backend) {
  return shared_block_source(
      std::make_shared<inflating_reader>(std::move(stored), stored_size, backend));
}
