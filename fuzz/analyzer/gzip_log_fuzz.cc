// Fuzz target: reading a log file, plain and compressed: with gzip, and with
// zstd, xz and bzip2 where the build reads them. The input is the log's text,
// and its last two bytes choose the codec and where to cut the compressed file
// short. Checked:
//   - the compressed file gives exactly the figures of the plain one;
//   - the compressed file cut short anywhere is refused, never read as a
//     shorter log and reported as a success;
//   - a compressed file with one byte changed is read or refused, but does not
//     crash or hang;
//   - read on several threads in blocks of a few bytes, the gzip file and the text
//     cut into several gzip members give the figures of the plain one too.
// Every log is read from memory, with small buffers: a scratch file and the default 4 MB
// buffers cost more than the read of a short input.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/embedded_members.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/options/options.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/read/reading.h"
#include "analyzer/testing/test_codecs.h"
#include "analyzer/testing/test_plans.h"

namespace {

[[noreturn]] void invariant_broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// Blocks of 4 KB for the reads on one thread, the size a short log is read in by default; of
// 64 bytes and stretches of 512 for those on several, so that lines run over blocks and
// stretches as in a large log. Smaller blocks on one thread cost more in merged tallies than
// they find.
constexpr reader_tuning k_one_thread_tuning{4096, 8 * 4096};
constexpr reader_tuning k_threaded_tuning{64, 8 * 64};

struct result {
  bool ok = false;
  uint64_t requests = 0, unreadable = 0, bytes = 0, urls = 0;
  std::string error;
};

const analyze_options& fuzz_options() {
  static const analyze_options options = [] {
    analyze_options o;
    o.counts = "hkuo";
    o.lists = {{'c', false, 5}};
    return o;
  }();
  return options;
}

// The one call into the reader: `bytes` read from memory on `threads` threads.
bool read_bytes(const std::string& bytes, unsigned threads, const reader_tuning& tuning,
                log_reading* reading, std::string* error) {
  return read_stored_log(memory_log(bytes), plan_of(fuzz_options(), threads, tuning), reading,
                         error);
}

result read_figures(const std::string& bytes, unsigned threads, const reader_tuning& tuning) {
  log_reading reading;
  result r;
  r.ok = read_bytes(bytes, threads, tuning, &reading, &r.error);
  if (r.ok) {
    r.requests = reading.tally.requests;
    r.unreadable = reading.tally.unreadable;
    r.bytes = reading.tally.bytes;
    r.urls = table_size(reading.tally.urls);
  }
  release_log_reading(&reading);
  return r;
}

// Read on one thread: the plain reader, or one decoding thread and one reading.
result read_one_thread(const std::string& bytes) {
  return read_figures(bytes, 1, k_one_thread_tuning);
}

// Read on `threads` threads: the compressed log cut into stretches of members, or decoded on
// this thread and read on the others.
result read_threaded(const std::string& bytes, unsigned threads) {
  return read_figures(bytes, threads, k_threaded_tuning);
}

bool same_figures(const result& a, const result& b) {
  return a.ok && b.ok && a.requests == b.requests && a.unreadable == b.unreadable &&
         a.bytes == b.bytes && a.urls == b.urls;
}

// `text` as one gzip member, as gzip_text writes it (level 6, a gzip header and trailer), by
// one zlib stream kept for the whole run: setting up a stream costs far more than deflating
// a short input, and deflateReset gives the bytes of a fresh stream.
std::string gzip_member(const std::string& text) {
  static z_stream* const z = [] {
    z_stream* s = new z_stream{};
    if (deflateInit2(s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    return s;
  }();
  if (deflateReset(z) != Z_OK) std::abort();
  std::string out(deflateBound(z, text.size()) + 64, '\0');
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z->avail_in = static_cast<uInt>(text.size());
  z->next_out = reinterpret_cast<Bytef*>(out.data());
  z->avail_out = static_cast<uInt>(out.size());
  if (deflate(z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z->total_out);
  return out;
}

std::string compress(const std::string& codec, const std::string& text) {
  return codec == "gzip" ? gzip_member(text) : compress_text(codec, text);
}

// The codecs this build reads, gzip first.
const std::vector<std::string>& codecs() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> l;
    for (const char* c : {"gzip", "zstd", "xz", "bzip2"})
      if (reads_codec(c)) l.push_back(c);
    return l;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned choice = data[size - 2] | (unsigned{data[size - 1]} << 8);
  const std::string text(reinterpret_cast<const char*>(data), size - 2);
  // A text that itself starts with a codec's magic is not a plain log, nor is one with a gzip
  // member at a line start, which the plain reader inflates in its place.
  if (find_log_codec(std::string_view(text).substr(0, k_codec_magic_bytes)) != nullptr ||
      find_embedded_member(text) != std::string_view::npos) {
    return 0;
  }

  const result plain = read_one_thread(text);
  if (!plain.ok) invariant_broken("a plain log was refused:", plain.error);
  const std::string& codec = codecs()[(choice >> 12) % codecs().size()];
  const std::string packed = compress(codec, text);
  const result whole = read_one_thread(packed);
  if (!whole.ok)
    invariant_broken("a whole compressed log was refused:", codec + ": " + whole.error);
  if (!same_figures(plain, whole)) invariant_broken("compressed and plain figures differ:", codec);

  // Shorter than its magic a log is not told from text (bzip2 needs ten bytes, gzip two).
  const size_t cut = choice % packed.size();
  if (cut >= (codec == "gzip" ? 2 : k_codec_magic_bytes)) {
    const result short_file = read_one_thread(packed.substr(0, cut));
    if (short_file.ok) invariant_broken("a compressed log cut short was read as whole");
  }
  std::string changed = packed;
  changed[choice % changed.size()] ^= static_cast<char>(1 + (choice >> 8) % 255);
  read_one_thread(changed);

  if (codec == "gzip") {
    if (!same_figures(plain, read_threaded(packed, 3)))
      invariant_broken("gzip read on threads differs from the plain log");
    // The text cut into members every `piece` bytes, anywhere in a line.
    const size_t piece = 1 + choice % 97;
    std::string members;
    for (size_t at = 0; at < text.size(); at += piece)
      members += gzip_member(text.substr(at, piece));
    if (!members.empty() && !same_figures(plain, read_threaded(members, 3)))
      invariant_broken("gzip members read on threads differ from the plain log");
  }
  return 0;
}
