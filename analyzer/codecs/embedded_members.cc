#include "analyzer/codecs/embedded_members.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/codecs/gzip_header.h"
#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/inflater.h"
#include "analyzer/codecs/read_error.h"

namespace {

constexpr size_t k_magic_size = k_gzip_member_start.size();

// Stored bytes are read in blocks of this size.
constexpr size_t k_input_block = 1u << 20;

bool begins_member(const char* p, size_t n) {
  return n >= k_magic_size && std::memcmp(p, k_gzip_member_start.data(), k_magic_size) == 0;
}

// The offset in p[0, n) of the first member that begins just after a '\n', or npos.
size_t find_member_after_line_end(const char* p, size_t n) {
  size_t from = 1;
  while (from < n) {
    // 0x1f is rare in text: look for it, then check for the line end before it.
    const void* hit = std::memchr(p + from, k_gzip_member_start[0], n - from);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - p);
    if (p[at - 1] == '\n' && begins_member(p + at, n - at)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

class member_reader {
 public:
  member_reader(const stored_log& log, uint64_t begin, bool member_first)
      : stored_(log.stretch(begin, log.size)),
        input_(static_cast<size_t>(
            std::min<uint64_t>(k_input_block, std::max<uint64_t>(log.size - begin, 4096)))),
        in_member_(member_first) {
    ready_ = open_inflater(*gzip_backends().front(), &z_, &open_error_);
  }
  ~member_reader() { close_inflater(&z_); }
  member_reader(const member_reader&) = delete;
  member_reader& operator=(const member_reader&) = delete;

  int64_t read(char* into, size_t size, std::string* error) {
    if (!ready_) {
      *error = open_error_;
      return -1;
    }
    size_t out = 0;
    while (out < size) {
      // Plain text needs a few bytes at hand to tell a member's start from text.
      const size_t want = in_member_ ? 1 : k_magic_size;
      if (filled_ - at_ < want && !ended_) {
        if (!refill(error)) return -1;
        continue;
      }
      if (at_ == filled_) {
        if (!in_member_) break;  // the end of the log
        // The log ends inside a member: whatever the inflater still holds comes out, and
        // then the member is cut short.
        const int64_t got = inflate_some(into + out, size - out, error);
        if (got < 0) return -1;
        if (got == 0 && in_member_) {
          *error = read_error_text(read_fault::cut_short);
          return -1;
        }
        out += static_cast<size_t>(got);
        continue;
      }
      if (in_member_) {
        const int64_t got = inflate_some(into + out, size - out, error);
        if (got < 0) return -1;
        out += static_cast<size_t>(got);
        continue;
      }
      if (after_member_) {
        // Zero bytes after a member are padding (as tape and block devices leave).
        while (at_ < filled_ && input_[at_] == '\0') ++at_;
        if (filled_ - at_ < k_magic_size && !ended_) {
          if (!refill(error)) return -1;
          continue;
        }
        if (at_ == filled_) continue;  // the end of the log
        after_member_ = false;
        // Another member goes on with the text where the last one stopped, as members of one
        // file do; plain text after a member whose text ended inside a line begins a line of
        // its own.
        const bool plain_follows = !begins_member(input_.data() + at_, filled_ - at_);
        if (plain_follows && line_end_due_) into[out++] = '\n';
        line_end_due_ = false;
        continue;
      }
      if (line_start_ && begins_member(input_.data() + at_, filled_ - at_)) {
        in_member_ = true;
        continue;
      }
      // Plain text up to the next member (which begins just after a '\n'), or as far as the
      // bytes at hand and the room left tell.
      const char* p = input_.data() + at_;
      size_t n = std::min(filled_ - at_, size - out);
      const size_t member = find_member_after_line_end(p, n);
      if (member != std::string_view::npos) {
        n = member;
      } else if (!ended_) {
        // A line end near the end with the start of a magic after it: the rest of the magic
        // may come with the next bytes read, so those bytes wait.
        for (size_t k = 1; k < k_magic_size && k < n; ++k) {
          if (p[n - k - 1] == '\n' && std::memcmp(p + n - k, k_gzip_member_start.data(), k) == 0) {
            n -= k;
            break;
          }
        }
      }
      std::memcpy(into + out, p, n);
      out += n;
      at_ += n;
      line_start_ = into[out - 1] == '\n';
    }
    return static_cast<int64_t>(out);
  }

  uint64_t consumed() const {
    return (stored_.consumed ? stored_.consumed() : 0) - (filled_ - at_);
  }

 private:
  // Moves the bytes not yet used to the front and reads more after them.
  bool refill(std::string* error) {
    std::memmove(input_.data(), input_.data() + at_, filled_ - at_);
    filled_ -= at_;
    at_ = 0;
    const int64_t got = stored_.read(input_.data() + filled_, input_.size() - filled_, error);
    if (got < 0) return false;
    if (got == 0) ended_ = true;
    filled_ += static_cast<size_t>(got);
    return true;
  }

  // Inflates from the bytes at hand into `into`; at the member's end goes back to plain text.
  int64_t inflate_some(char* into, size_t size, std::string* error) {
    std::string_view in(input_.data() + at_, filled_ - at_);
    size_t produced = 0;
    const inflate_status status = ::inflate_some(&z_, &in, into, size, &produced, error);
    at_ = filled_ - in.size();
    if (produced > 0) last_output_ = into[produced - 1];
    if (status == inflate_status::failed) {
      ready_ = false;
      open_error_ = *error;
      return -1;
    }
    if (status == inflate_status::member_end) {
      in_member_ = false;
      after_member_ = true;
      line_start_ = true;
      line_end_due_ = last_output_ != '\n';
    }
    return static_cast<int64_t>(produced);
  }

  block_source stored_;
  std::vector<char> input_;
  size_t at_ = 0, filled_ = 0;
  bool ended_ = false;
  bool in_member_;  // inside a member: the bytes at hand are inflated
  inflater z_;
  bool ready_ = false;
  std::string open_error_;     // repeated by every read after a failure
  bool after_member_ = false;  // a member just ended: zero bytes are padding
  bool line_start_ = true;     // the next plain byte begins a line
  bool line_end_due_ = false;  // the last member's text ended inside a line
  char last_output_ = '\n';
};

}  // namespace

size_t find_embedded_member(std::string_view text) {
  if (begins_member(text.data(), text.size())) return 0;
  return find_member_after_line_end(text.data(), text.size());
}

block_source embedded_members_source(const stored_log& log, uint64_t begin, bool member_first) {
  return shared_block_source(std::make_shared<member_reader>(log, begin, member_first));
}
