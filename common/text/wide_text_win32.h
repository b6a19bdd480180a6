// Text between the byte strings both programs work in and the UTF-16 of the wide Windows API,
// which is the only one that takes every name a Windows file system holds and every argument
// a command line can carry. Windows code converts at its system calls and nowhere else.
#ifndef COMMON_TEXT_WIDE_TEXT_WIN32_H_
#define COMMON_TEXT_WIDE_TEXT_WIN32_H_

#include <string>
#include <string_view>
#include <vector>

// `text` read in `code_page` (CP_UTF8, CP_ACP, 932, ...) as UTF-16. A byte that does not
// belong to the code page becomes the page's default character (U+FFFD for UTF-8), so such a
// name names no file rather than another one. Empty when the code page is unknown.
std::wstring widen(std::string_view text, unsigned code_page);

// `text` (UTF-8) as UTF-16: widen(text, CP_UTF8).
std::wstring widen_utf8(std::string_view text);

// `text` (UTF-16) as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string narrow_to_utf8(std::wstring_view text);

// The arguments of wmain after the program's name, each in UTF-8: the narrow argv of main
// would have them in the ANSI code page, which loses every character it lacks (a Cyrillic
// folder under code page 1252).
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

// The system's message for the error `code` (a GetLastError() value) in UTF-8, without its
// line end, in the language `language` (a LANGID; 0 lets the system choose its own); "error N"
// when the system has no message for it.
std::string system_error_text(unsigned long code, unsigned language);

#endif  // COMMON_TEXT_WIDE_TEXT_WIN32_H_
