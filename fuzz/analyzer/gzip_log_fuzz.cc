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
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/codecs/embedded_members.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/codecs/optional_codecs.h"
#include "analyzer/options/options.h"
#include "analyzer/testing/test_codecs.h"

namespace {

[[noreturn]] void invariant_broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

std::string scratch_path() {
  static std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/gzip_log_fuzz_XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd < 0) std::abort();
    close(fd);
    return p;
  }();
  return path;
}

struct result {
  bool ok = false;
  uint64_t requests = 0, unreadable = 0, bytes = 0, urls = 0;
  std::string error;
};

result figures_of(bool ok, const log_reading& reading, std::string error) {
  result r;
  r.ok = ok;
  r.error = std::move(error);
  if (ok) {
    r.requests = reading.tally.requests;
    r.unreadable = reading.tally.unreadable;
    r.bytes = reading.tally.bytes;
    r.urls = table_size(reading.tally.urls);
  }
  return r;
}

analyze_options fuzz_options() {
  analyze_options options;
  options.counts = "hkuo";
  options.lists = {{'c', false, 5}};
  return options;
}

// Reads `bytes` held in memory on `threads` threads, in blocks of 64 bytes and stretches of a
// few hundred: the threaded readers of compressed logs at work on small inputs.
result read_threaded(const std::string& bytes, unsigned threads) {
  log_reading reading;
  std::string error;
  const bool ok = read_stored_log(memory_log(bytes), fuzz_options(), threads,
                                  reader_tuning{64, 8 * 64}, {}, &reading, &error);
  return figures_of(ok, reading, error);
}

bool same_figures(const result& a, const result& b) {
  return a.ok && b.ok && a.requests == b.requests && a.unreadable == b.unreadable &&
         a.bytes == b.bytes && a.urls == b.urls;
}

result read_file_bytes(const std::string& bytes) {
  const std::string path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  analyze_options options;
  options.counts = "hkuo";
  options.lists = {{'c', false, 5}};
  log_reading reading;
  result r;
  r.ok = read_log(path, options, 1, {}, &reading, &r.error);
  if (r.ok) {
    r.requests = reading.tally.requests;
    r.unreadable = reading.tally.unreadable;
    r.bytes = reading.tally.bytes;
    r.urls = table_size(reading.tally.urls);
  }
  release_log_reading(&reading);
  return r;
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

  const result plain = read_file_bytes(text);
  if (!plain.ok) invariant_broken("a plain log was refused:", plain.error);
  const std::string& codec = codecs()[(choice >> 12) % codecs().size()];
  const std::string packed = compress_text(codec, text);
  const result whole = read_file_bytes(packed);
  if (!whole.ok) invariant_broken("a whole compressed log was refused:", codec + ": " + whole.error);
  if (whole.requests != plain.requests || whole.unreadable != plain.unreadable ||
      whole.bytes != plain.bytes || whole.urls != plain.urls) {
    invariant_broken("compressed and plain figures differ:", codec);
  }

  // Shorter than its magic a log is not told from text (bzip2 needs ten bytes, gzip two).
  const size_t cut = choice % packed.size();
  if (cut >= (codec == "gzip" ? 2 : k_codec_magic_bytes)) {
    const result short_file = read_file_bytes(packed.substr(0, cut));
    if (short_file.ok) invariant_broken("a compressed log cut short was read as whole");
  }
  std::string changed = packed;
  changed[choice % changed.size()] ^= static_cast<char>(1 + (choice >> 8) % 255);
  read_file_bytes(changed);

  if (codec == "gzip") {
    if (!same_figures(plain, read_threaded(packed, 3)))
      invariant_broken("gzip read on threads differs from the plain log");
    // The text cut into members every `piece` bytes, anywhere in a line.
    const size_t piece = 1 + choice % 97;
    std::string members;
    for (size_t at = 0; at < text.size(); at += piece) members += gzip_text(text.substr(at, piece));
    if (!members.empty() && !same_figures(plain, read_threaded(members, 4)))
      invariant_broken("gzip members read on threads differ from the plain log");
  }
  return 0;
}
