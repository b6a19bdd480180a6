#include "analyzer/output_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "analyzer/platform.h"

namespace fs = std::filesystem;

bool is_same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

bool may_replace(const std::string& path, std::string_view marker, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (ec && st.type() != fs::file_type::not_found) {
    *error = ec.message();
    return false;
  }
  if (st.type() == fs::file_type::not_found) return true;
  if (st.type() == fs::file_type::directory) {
    *error = "is a directory";
    return false;
  }
  if (st.type() != fs::file_type::regular) {
    *error = "exists and is not a regular file; left alone";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::string("exists and cannot be read: ") + std::strerror(errno);
    return false;
  }
  // Every report carries the marker on its first or second line, near the start.
  char head[256];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  std::string_view start(head, got);
  const size_t first_end = start.find('\n');
  if (first_end != std::string_view::npos) start = start.substr(0, start.find('\n', first_end + 1));
  if (start.find(marker) == std::string_view::npos) {
    *error = "exists and is not a report of analyze; left alone";
    return false;
  }
  return true;
}

namespace {

// The temporary file's name: the target's own with a suffix, the target's part cut short where
// the two together would pass the 255 bytes a file system allows for one name.
std::string temp_name(const std::string& path, const char* suffix) {
#ifdef _WIN32
  const size_t separator = path.find_last_of("/\\:");
#else
  const size_t separator = path.rfind('/');
#endif
  const size_t start = separator == std::string::npos ? 0 : separator + 1;
  const size_t keep = 255 - std::strlen(suffix);
  std::string temp = path.substr(0, std::min(path.size(), start + keep));
  return temp + suffix;
}

}  // namespace

bool open_output(const std::string& path, output_file* out, std::string* error) {
  *out = output_file{};
  out->path = path;
  std::random_device device;
  std::mt19937_64 random(device() ^ static_cast<uint64_t>(
                                         std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 20; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                  static_cast<unsigned long long>(random() & 0xffffffffull));
    const std::string temp = temp_name(path, suffix);
    std::string reason;
    bool exists = false;
    if (create_new_file(temp, &out->temp, &exists, &reason)) {
      out->temp_path = temp;
      return true;
    }
    if (!exists) {
      *error = "cannot create a file beside it: " + reason;
      return false;
    }
  }
  *error = "cannot create a temporary file beside it";
  return false;
}

bool commit_output(output_file* out, std::string_view content, std::string* error) {
  bool ok = std::fwrite(content.data(), 1, content.size(), out->temp) == content.size();
  if (!ok) *error = std::string("cannot write: ") + std::strerror(errno);
  if (std::fflush(out->temp) != 0 && ok) {
    ok = false;
    *error = std::string("cannot write: ") + std::strerror(errno);
  }
  if (std::fclose(out->temp) != 0 && ok) {
    ok = false;
    *error = std::string("cannot write: ") + std::strerror(errno);
  }
  out->temp = nullptr;
  if (ok) {
    std::error_code ec;
    fs::rename(fs::path(out->temp_path), fs::path(out->path), ec);
    if (ec) {
      ok = false;
      *error = "cannot replace it: " + ec.message();
    }
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(fs::path(out->temp_path), ignored);
  }
  out->temp_path.clear();
  return ok;
}

void abandon_output(output_file* out) {
  if (out->temp != nullptr) std::fclose(out->temp);
  out->temp = nullptr;
  if (!out->temp_path.empty()) {
    std::error_code ignored;
    fs::remove(fs::path(out->temp_path), ignored);
  }
  out->temp_path.clear();
}
