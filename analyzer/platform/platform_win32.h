// File names between the analyzer, which works in UTF-8 bytes on every platform, and the wide
// (UTF-16) Windows API, which is the only one that takes every name a Windows file system
// holds. Windows code of the analyzer converts at these calls and nowhere else; the text
// conversions themselves (widen_utf8, narrow_to_utf8) come from text/wide_text_win32.h.
#ifndef ANALYZER_PLATFORM_PLATFORM_WIN32_H_
#define ANALYZER_PLATFORM_PLATFORM_WIN32_H_

#include <string>

#include "common/text/wide_text_win32.h"

// `path` (UTF-8) as a name for the wide file API (CreateFileW, MoveFileExW, ...). A path whose
// full form would reach MAX_PATH characters is given as that full form behind the \\?\ prefix
// (\\?\UNC\ for a share), which lifts the limit; the full form has "." and ".." resolved and
// '/' turned into '\', which the prefix would otherwise keep as part of a name. Shorter paths,
// and paths that already start with \\?\ or \\.\, are only converted, so that the system reads
// them exactly as before. Never fails: an empty path gives an empty name.
std::wstring wide_path(const std::string& path);

// The system's text for the error code `code` (GetLastError), in English where the system has
// it, without its trailing line end and full stop.
std::string windows_error_text(unsigned long code);

#endif  // ANALYZER_PLATFORM_PLATFORM_WIN32_H_
