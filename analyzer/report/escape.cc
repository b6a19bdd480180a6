#include "analyzer/report/escape.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence starting at s[i] (2 to 4), or 0 when it is not one.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf)
    n = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return n;
}

void append_hex_byte(std::string* out, unsigned char c) {
  static const char k_hex[] = "0123456789abcdef";
  out->append("\\x");
  out->push_back(k_hex[c >> 4]);
  out->push_back(k_hex[c & 15]);
}

// True for the two bytes of a C1 control character (U+0080 to U+009F) in UTF-8: valid text,
// but a terminal may act on one (U+009B starts an escape sequence as ESC [ does).
inline bool is_c1_control(std::string_view seq) {
  return seq.size() == 2 && static_cast<unsigned char>(seq[0]) == 0xc2 &&
         static_cast<unsigned char>(seq[1]) < 0xa0;
}

// Calls plain(c) for printable ASCII, seq(view) for a valid multi-byte sequence that is not a
// C1 control, c1(code) for one that is, and bad(c) for a control byte or a byte outside a
// valid sequence.
template <typename Plain, typename Seq, typename C1, typename Bad>
void walk(std::string_view s, Plain plain, Seq seq, C1 c1, Bad bad) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      plain(static_cast<char>(c));
      ++i;
    } else if (c >= 0x80) {
      const size_t n = utf8_sequence(s, i);
      if (n == 0) {
        bad(c);
        ++i;
      } else {
        const std::string_view v = s.substr(i, n);
        if (is_c1_control(v))
          c1(static_cast<unsigned char>(v[1]));
        else
          seq(v);
        i += n;
      }
    } else {
      bad(c);
      ++i;
    }
  }
}

// A C1 control shown as the \xNN of each of its two UTF-8 bytes.
void append_c1_bytes(std::string* out, unsigned char code) {
  append_hex_byte(out, 0xc2);
  append_hex_byte(out, code);
}

}  // namespace

void append_display_text(std::string* out, std::string_view s) {
  out->reserve(out->size() + s.size());
  walk(
      s, [&](char c) { out->push_back(c); }, [&](std::string_view v) { out->append(v); },
      [&](unsigned char code) { append_c1_bytes(out, code); },
      [&](unsigned char c) { append_hex_byte(out, c); });
}

void append_html_escaped(std::string* out, std::string_view s) {
  out->reserve(out->size() + s.size());
  walk(
      s,
      [&](char c) {
        switch (c) {
          case '&':
            out->append("&amp;");
            break;
          case '<':
            out->append("&lt;");
            break;
          case '>':
            out->append("&gt;");
            break;
          case '"':
            out->append("&quot;");
            break;
          case '\'':
            out->append("&#39;");
            break;
          default:
            out->push_back(c);
        }
      },
      [&](std::string_view v) { out->append(v); },
      [&](unsigned char code) { append_c1_bytes(out, code); },
      [&](unsigned char c) { append_hex_byte(out, c); });
}

void append_html_escaped_lines(std::string* out, std::string_view s) {
  for (;;) {
    const size_t nl = s.find('\n');
    append_html_escaped(out, s.substr(0, nl));
    if (nl == std::string_view::npos) return;
    out->push_back('\n');
    s.remove_prefix(nl + 1);
  }
}

std::string html_escaped(std::string_view s) {
  std::string out;
  append_html_escaped(&out, s);
  return out;
}

void append_json_string(std::string* out, std::string_view s) {
  out->push_back('"');
  walk(
      s,
      [&](char c) {
        if (c == '"' || c == '\\') {
          out->push_back('\\');
          out->push_back(c);
        } else if (c == '<' || c == '>' || c == '&') {
          // Kept out of the JSON text so that it stays inert wherever it is pasted.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out->append(buf);
        } else {
          out->push_back(c);
        }
      },
      [&](std::string_view v) { out->append(v); },
      [&](unsigned char code) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(code));
        out->append(buf);
      },
      [&](unsigned char c) {
        if (c >= 0x80) {
          out->append("\xef\xbf\xbd");
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out->append(buf);
        }
      });
  out->push_back('"');
}
