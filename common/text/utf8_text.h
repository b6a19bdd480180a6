// Telling UTF-8 from other encodings. The form page is UTF-8, so a browser posts its text as
// UTF-8; a form saved from an older page may post the same names in a legacy code page, whose
// bytes are almost never valid UTF-8.
#ifndef COMMON_TEXT_UTF8_TEXT_H_
#define COMMON_TEXT_UTF8_TEXT_H_

#include <string_view>

// True when `bytes` is valid UTF-8: shortest forms only, no UTF-16 surrogates (U+D800 to
// U+DFFF), nothing beyond U+10FFFF, no sequence cut short. The empty text is valid.
bool is_valid_utf8(std::string_view bytes);

#endif  // COMMON_TEXT_UTF8_TEXT_H_
