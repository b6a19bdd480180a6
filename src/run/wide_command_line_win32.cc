#include "run/wide_command_line_win32.h"

#include <windows.h>

#include <vector>

#include "run/command_line.h"
#include "common/text/utf8_text.h"
#include "common/text/wide_text_win32.h"

bool widen_command_line(std::string_view line, unsigned legacy_code_page, std::wstring* wide,
                        std::string* error) {
  const UINT code_page = is_valid_utf8(line) ? CP_UTF8 : legacy_code_page;
  std::wstring converted = widen(line, code_page);
  if (converted.empty() != line.empty()) {
    *error = "the command line cannot be converted from code page " + std::to_string(code_page);
    return false;
  }
  // The splitting rules look only at spaces, tabs, quotes and backslashes, which UTF-8 keeps
  // as they are, so the wide line splits as its UTF-8 form does. In a code page such as 932 a
  // backslash or a quote can be the second byte of a character: the bytes then split
  // elsewhere than the characters, and the analyzer would get other arguments than the page
  // shows (another option, a file never named).
  std::vector<std::string> intended;
  for (const std::string& argument : split_command_line(line))
    intended.push_back(narrow_to_utf8(widen(argument, code_page)));
  if (split_command_line(narrow_to_utf8(converted)) != intended) {
    *error = "in code page " + std::to_string(code_page) +
             " the command line would not split into the arguments shown; a name in the "
             "form holds bytes of another encoding than this server's";
    return false;
  }
  *wide = std::move(converted);
  return true;
}
