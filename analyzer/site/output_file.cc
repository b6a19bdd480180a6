#include "analyzer/site/output_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The start of a text report's first line, before the version.
constexpr std::string_view k_text_title = "Access log report by analyze ";

// Bytes read from an existing file to tell whether it is a report: more than any report's
// first lines take.
constexpr size_t k_start_bytes = 512;

// Takes one line from the front of `text`, without its LF or CR LF; false when no line end
// follows within the text.
bool take_line(std::string_view* text, std::string_view* line) {
  const size_t nl = text->find('\n');
  if (nl == std::string_view::npos) return false;
  *line = text->substr(0, nl);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  text->remove_prefix(nl + 1);
  return true;
}

bool is_version_text(std::string_view v) {
  if (v.empty() || v.size() > 32) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '+';
  });
}

// The temporary file's name: the target's own with `mark` before its extension, so that even
// a file left by a run that was killed has a name that fits what it holds
// ("report.1a2b3c4d.tmp.html"); the name's part is cut short where the whole would pass the
// 255 bytes a file system allows for one name.
std::string temp_name(const std::string& name, const char* mark) {
  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 8;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  const size_t keep = 255 - std::strlen(mark) - extension.size();
  return stem.substr(0, std::min(stem.size(), keep)) + mark + extension;
}

}  // namespace

bool is_same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

bool is_report_start(std::string_view start, std::string_view marker) {
  const std::string comment = "<!-- " + std::string(marker) + " -->";
  const std::string json = "{\"generator\":\"" + std::string(marker) + "\",\"version\":\"";
  if (start.starts_with(json)) return true;
  std::string_view rest = start, first, second;
  if (!take_line(&rest, &first)) return false;
  // An HTML document, or the fragment written to standard output and saved from there.
  if (first == "<!DOCTYPE html>") return take_line(&rest, &second) && second == comment;
  if (first == comment) return true;
  const std::string tail = " (" + std::string(marker) + ")";
  if (!first.starts_with(k_text_title) || !first.ends_with(tail)) return false;
  first.remove_prefix(k_text_title.size());
  first.remove_suffix(tail.size());
  return is_version_text(first);
}

bool open_output_place(const std::string& path, output_place* place, std::string* error) {
  *place = output_place{};
  size_t last = path.size();
  while (last > 0 && !is_path_separator(path[last - 1])) --last;
  std::string name = path.substr(last);
  if (name.empty() || name == "." || name == "..") {
    *error = "names a folder, not a file";
    return false;
  }
  // The folder keeps its separator: "/" alone is the root, "C:\" a drive's root.
  const std::string folder = last == 0 ? "." : path.substr(0, last);
  if (!open_folder_path(folder, &place->folder, error)) return false;
  place->name = std::move(name);
  return true;
}

void close_output_place(output_place* place) {
  close_folder(&place->folder);
  place->name.clear();
}

bool may_replace(const output_place& place, std::string_view marker, std::string* error) {
  std::string start;
  bool missing = false;
  if (!read_file_start_in(place.folder, place.name, k_start_bytes, &start, &missing, error))
    return false;
  if (missing || is_report_start(start, marker)) return true;
  *error = "exists and is not a report of analyze; left alone";
  return false;
}

bool open_output(const output_place& place, output_file* out, std::string* error) {
  *out = output_file{};
  out->place = &place;
  std::random_device device;
  std::mt19937_64 random(
      device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 20; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                  static_cast<unsigned long long>(random() & 0xffffffffull));
    const std::string temp = temp_name(place.name, suffix);
    std::string reason;
    bool exists = false;
    if (create_new_file_in(place.folder, temp, &out->temp, &exists, &reason)) {
      out->temp_name = temp;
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

namespace {

// Puts the written temporary file in place of the target, checking the target that is there
// at that moment: what the exchange replaced must itself be a report, or it is put back. The
// name may come and go meanwhile (another run writing the same report): each time it is looked
// at again, up to a bound that only a name changing on purpose reaches.
bool put_in_place(const output_file& out, std::string_view marker, std::string* error) {
  const output_place& place = *out.place;
  const replace_test is_report = [marker](std::string_view start) {
    return is_report_start(start, marker);
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string start;
    bool missing = false;
    if (!read_file_start_in(place.folder, place.name, k_start_bytes, &start, &missing, error))
      return false;
    if (missing) {
      bool taken = false;
      if (rename_new_in(place.folder, out.temp_name, place.name, &taken, error)) return true;
      if (!taken) {
        *error = "cannot create it: " + *error;
        return false;
      }
      std::this_thread::yield();
      continue;  // another file took the name: look at it
    }
    if (!is_report_start(start, marker)) {
      *error = "exists and is not a report of analyze; left alone";
      return false;
    }
    bool refused = false, again = false;
    if (replace_checked_in(place.folder, out.temp_name, place.name, k_start_bytes, is_report,
                           &refused, &again, error))
      return true;
    if (!again) return false;
    std::this_thread::yield();  // let the other run finish its step
  }
  *error = "keeps changing while the report is put in place; left alone";
  return false;
}

}  // namespace

bool commit_output(output_file* out, std::string_view content, std::string_view marker,
                   std::string* error) {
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
  if (ok) ok = put_in_place(*out, marker, error);
  if (!ok) remove_file_in(out->place->folder, out->temp_name);
  out->temp_name.clear();
  return ok;
}

void abandon_output(output_file* out) {
  if (out->temp != nullptr) std::fclose(out->temp);
  out->temp = nullptr;
  if (!out->temp_name.empty() && out->place != nullptr)
    remove_file_in(out->place->folder, out->temp_name);
  out->temp_name.clear();
}
