#include "analyzer/platform/platform_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/platform/folder.h"
#include "analyzer/platform/platform.h"
#include "analyzer/testing/test_files.h"

namespace {

// Removes `dir` and everything in it, however long the paths below (std::filesystem gives up
// at MAX_PATH).
void remove_tree(const std::string& dir) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(wide_path(dir + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = narrow_to_utf8(entry.cFileName);
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        remove_tree(path);
      else
        DeleteFileW(wide_path(path).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(wide_path(dir).c_str());
}

struct text_case {
  const char* label;
  std::string utf8;
  std::wstring wide;
};

TEST(WideText, UTF8AndUTF16RoundTrip) {
  const std::vector<text_case> cases = {
      {.label = "ASCII", .utf8 = "logs\\access.log", .wide = L"logs\\access.log"},
      {.label = "Latin", .utf8 = "caf\xc3\xa9.log", .wide = L"caf\u00e9.log"},
      {.label = "Cyrillic",
       .utf8 = "\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb\xd1\x8b",
       .wide = L"\u0416\u0443\u0440\u043d\u0430\u043b\u044b"},
      {.label = "CJK", .utf8 = "\xe6\x97\xa5\xe5\xbf\x97", .wide = L"\u65e5\u5fd7"},
      // Outside the BMP: one character, two UTF-16 units.
      {.label = "emoji", .utf8 = "\xf0\x9f\x93\x8a", .wide = L"\xd83d\xdcca"},
      {.label = "empty", .utf8 = "", .wide = L""},
  };
  for (const text_case& c : cases) {
    EXPECT_EQ(c.wide, widen_utf8(c.utf8)) << c.label;
    EXPECT_EQ(c.utf8, narrow_to_utf8(c.wide)) << c.label;
  }
}

TEST(WideText, WhatIsNotUTF8NamesNoOtherFile) {
  EXPECT_EQ(L"caf\ufffd.log", widen_utf8("caf\xe9.log"));
  EXPECT_EQ(L"\ufffd", widen_utf8("\xc3"));
  EXPECT_EQ(
      "a\xef\xbf\xbd"
      "b",
      narrow_to_utf8(L"a\xd800"
                     L"b"));  // an unpaired surrogate
}

TEST(WidePath, ShortPathsAreOnlyConverted) {
  EXPECT_EQ(L"access.log", wide_path("access.log"));
  EXPECT_EQ(L"../logs/caf\u00e9.log", wide_path("../logs/caf\xc3\xa9.log"));
  const std::string prefixed = "\\\\?\\C:\\" + std::string(300, 'a');
  EXPECT_EQ(widen_utf8(prefixed), wide_path(prefixed));
}

TEST(WidePath, LongPathsGoFullBehindThePrefix) {
  const std::string long_name(300, 'a');
  const std::wstring relative = wide_path("sub/./x/../" + long_name);
  ASSERT_TRUE(relative.starts_with(L"\\\\?\\")) << narrow_to_utf8(relative);
  // Resolved and with '\' only: behind the prefix, "." and "/" would be taken literally.
  EXPECT_TRUE(relative.ends_with(L"\\sub\\" + std::wstring(300, L'a'))) << narrow_to_utf8(relative);
  EXPECT_EQ(std::wstring::npos, relative.find(L'/'));
  EXPECT_EQ(std::wstring::npos, relative.find(L"\\.\\"));

  const std::wstring share = wide_path("\\\\server\\share\\" + long_name);
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'), share);
}

// A log and an output file in folders whose full path passes MAX_PATH, with names in several
// scripts: opened, read and created through the platform functions the analyzer uses.
TEST(WidePath, FilesOfLongAndNonASCIINamesOpenAndCanBeCreated) {
  const std::string top = std::string(ANALYZER_SCRATCH_DIR) + "\\WidePath.LongNames";
  remove_tree(top);
  // In a fresh build nothing has made the scratch folder yet.
  std::filesystem::create_directories(ANALYZER_SCRATCH_DIR);
  ASSERT_TRUE(CreateDirectoryW(wide_path(top).c_str(), nullptr)) << GetLastError();
  std::string dir = top;
  for (int level = 0; level < 3; ++level) {
    dir += "\\" + std::string(90, 'd') + "\xd0\x96";
    ASSERT_TRUE(CreateDirectoryW(wide_path(dir).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(widen_utf8(dir).size(), static_cast<size_t>(MAX_PATH));

  const std::string name = "\xe6\x97\xa5\xe5\xbf\x97 \xf0\x9f\x93\x8a.txt";
  const std::string output = dir + "\\" + name;
  open_folder folder;
  FILE* file = nullptr;
  bool exists = true;
  std::string error;
  ASSERT_TRUE(open_folder_path(dir, &folder, &error)) << error;
  ASSERT_TRUE(create_new_file_in(folder, name, &file, &exists, &error)) << error;
  EXPECT_FALSE(exists);
  std::fputs("one\ntwo\n", file);
  ASSERT_EQ(0, std::fclose(file));
  EXPECT_FALSE(create_new_file_in(folder, name, &file, &exists, &error));
  EXPECT_TRUE(exists) << error;
  close_folder(&folder);

  log_file log;
  ASSERT_TRUE(open_log_file(output, &log, &error)) << error;
  EXPECT_EQ(10u, log.size);  // text mode: each line feed was written as CR LF
  char bytes[16] = {};
  EXPECT_EQ(10, read_log_at(log, 0, bytes, sizeof bytes, &error)) << error;
  EXPECT_EQ("one\r\ntwo\r\n", std::string(bytes, 10));
  close_log_file(&log);

  EXPECT_FALSE(open_log_file(dir, &log, &error));
  EXPECT_EQ("is a directory, not a log file", error);
  if (!HasFailure()) remove_tree(top);
}

}  // namespace
