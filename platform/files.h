#pragma once
// Small POSIX file helpers shared by the platform layer: the user's folders, folder
// creation and whole-file reads and writes on descriptors.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace halvory::platform {

// $HOME, else the home folder of the password database; empty when neither is known.
std::string HomeDir();

// The XDG base folder named by `variable` when it holds an absolute path, else
// HomeDir() + "/" + `fallback` (".config", ".cache"); empty when no home is known.
std::string XdgBaseDir(const char* variable, const char* fallback);

// Creates `path` and any missing parents with `mode` (existing folders are left as
// they are). True when `path` is a folder afterwards.
bool MakeDirs(const std::string& path, mode_t mode);

// The folder part of a path ("/a/b/c" -> "/a/b", "c" -> ".").
std::string DirName(const std::string& path);

// Reads from the descriptor's position to the end; false on a read error.
bool ReadAll(int fd, std::string& out);
// Writes every byte; false on a write error.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace halvory::platform
