// A folder held open, and the few operations on the files in it that writing a report safely
// needs. Names inside the folder are looked up in the folder that was opened, even when its
// path is renamed or replaced meanwhile, and the last component of a name is never followed
// through a symbolic link (on Windows, a reparse point).
//
// Replacing a file is done so that no other file can take its place unseen: a new name is
// taken only when nothing is there yet, and an existing file is replaced in one step after
// which the file that was replaced is looked at, and put back when it may not go. Each
// platform provides these in folder_<name>.cc.
#ifndef ANALYZER_PLATFORM_FOLDER_H_
#define ANALYZER_PLATFORM_FOLDER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

struct open_folder {
  intptr_t handle = -1;  // platform bookkeeping
  std::string path;      // as it was opened, for messages and platforms that need a path
};

// True for the characters that separate the components of a path here: '/', and on Windows
// '\\' too.
bool is_path_separator(char c);

// Opens the folder `path` (symbolic links in it followed). On failure returns false with the
// reason in *error ("cannot open the folder: No such file or directory", "is not a folder").
bool open_folder_path(const std::string& path, open_folder* folder, std::string* error);

// Opens the folder `name` (one component, not "." or "..") inside `parent`, refusing a
// symbolic link or reparse point. On failure returns false with the reason in *error.
bool open_folder_in(const open_folder& parent, const std::string& name, open_folder* folder,
                    std::string* error);

// Closes the folder; safe on a closed one.
void close_folder(open_folder* folder);

// Creates the file `name` in `folder` for writing, failing when anything of that name exists
// (then with *already_exists set). The stream is in text mode (CR LF line ends where the
// platform has them). On success *file is an open stream the caller must fclose.
bool create_new_file_in(const open_folder& folder, const std::string& name, FILE** file,
                        bool* already_exists, std::string* error);

// Reads up to `size` bytes from the start of the regular file `name` in `folder`, without
// following a link. When nothing has that name sets *missing and returns true. A link, a
// folder or any other kind of file is refused with the reason in *error ("is a symbolic link;
// left alone", "is a directory", ...).
bool read_file_start_in(const open_folder& folder, const std::string& name, size_t size,
                        std::string* start, bool* missing, std::string* error);

// Renames `from` to `to` in `folder` only when nothing is named `to`; otherwise returns false
// with *already_exists set and changes nothing.
bool rename_new_in(const open_folder& folder, const std::string& from, const std::string& to,
                   bool* already_exists, std::string* error);

// Says, from the first bytes of a regular file, whether it may be replaced.
using replace_test = std::function<bool(std::string_view start)>;

// Puts `from` in the place of `to` in one step that leaves no moment in which `to` is missing
// or another file, then reads the first `size` bytes of the file that was replaced: when it is
// not a regular file or `may_go` refuses it, it is put back under its name, `from` is again
// the new file, and false is returned with *refused set. When the name changed under it
// (nothing is named `to` any more, or, on Windows, another run replaces it at that moment),
// returns false with *again set and changes nothing: the caller looks at the name again. On
// success the replaced file is gone and `from` no longer exists.
bool replace_checked_in(const open_folder& folder, const std::string& from, const std::string& to,
                        size_t size, const replace_test& may_go, bool* refused, bool* again,
                        std::string* error);

// Removes the file `name` from `folder`, if it can; errors are ignored.
void remove_file_in(const open_folder& folder, const std::string& name);

#endif  // ANALYZER_PLATFORM_FOLDER_H_
