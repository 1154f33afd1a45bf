#pragma once
// Small POSIX file helpers shared by the platform layer: the user's folders, folder
// creation and whole-file reads and writes on descriptors.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <cstdint>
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

// Opens a plain file for reading. A pipe, a device or a folder is refused before anything
// is read: none of them is a file a user means, a pipe would block the window and a
// device such as /dev/zero would be read until memory runs out. The descriptor (close
// it), its file's length in `size`; -1 when the path cannot be opened (errno tells why)
// or names no plain file (errno 0, `refused` says so).
int OpenPlainFile(const std::string& path, std::uint64_t& size, const char*& refused);
inline constexpr const char* kNotAPlainFile = "not a plain file";

// Reads a whole file that a setting or the user names the way a document is opened: a
// plain file only (a pipe would block, a device such as /dev/zero never ends, a folder is
// no file), of at most `limit` bytes. "" with the bytes in `out`; otherwise what is wrong,
// to stand after the file's name: "is not a plain file", "does not exist", "is larger
// than 4 MB", "cannot be read (Input/output error)", ...; `out` is then empty.
std::string ReadPlainFile(const std::string& path, std::size_t limit, std::string& out);

// Opens a plain file for appending, as a log does, creating it (mode 0600) when it is
// missing; `created` says it was. A pipe or a device is refused without waiting for a
// reader: -1 with errno 0 and `refused` set to kNotAPlainFile. -1 with errno set when the
// path cannot be opened or created.
int OpenPlainFileToAppend(const std::string& path, bool& created, const char*& refused);

// Reads from the descriptor's position to the end; false on a read error.
bool ReadAll(int fd, std::string& out);
// The same for a file of about `expected` bytes, read in one piece when it has that size;
// false (errno EFBIG) as soon as it holds more than `limit` bytes.
bool ReadAll(int fd, std::string& out, std::size_t expected, std::size_t limit);
// Writes every byte; false on a write error.
bool WriteAll(int fd, std::string_view bytes);

// A 64-bit counter in the first bytes of the open file `fd`, mapped shared, so that every
// process that maps the file sees one value (use it through std::atomic_ref). Writable:
// a shorter file is first extended with zeros. Read-only: only a regular file that is
// long enough is mapped. Such a file must only ever grow, so that no mapping reaches
// past its end. Null on failure, with errno set; the descriptor may be closed after.
std::uint64_t* MapFileCounter(int fd, bool writable);
void UnmapFileCounter(std::uint64_t* counter);

// The file a path names after following every symbolic link, also a dangling one (the
// path itself when it is no link; a loop stops after 40 links).
std::string ResolveLinks(const std::string& path);

// What tells one version of a file on disk from another: the file itself (device and
// inode), its size, its modification time and its change time. A file replaced by a
// rename, or written in place, is another version; so is one written in place at the same
// size with its modification time put back, since no program can set the change time.
struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileVersion Of(const struct stat& st);
  // The version of the file `path` names now (through its links); none when there is none.
  static FileVersion At(const std::string& path);
  bool operator==(const FileVersion& other) const;
};

// This machine's name as the names of temporary files carry it: its host name, each
// byte other than a letter, a digit, '.', '-' or '_' written as '_'.
std::string MachineName();

// Removes the temporary files that a FileReplacement of `path` left behind in a process
// of this machine that has ended (killed mid-way); those of running processes stay, and
// so do those of other machines (a folder shared over the network), whose processes
// cannot be looked at from here.
void RemoveLeftoverTemporaries(const std::string& path);

// Puts what was written to the file `fd` on the disk (fsync): every wait of this layer for
// the disk goes through it. 0, or -1 with errno set.
int FlushToDisk(int fd);
// What FlushToDisk does in place of fsync, for tests and benchmarks that need a slow disk
// (null: fsync again); returns the one before. Set it while no flush runs.
using DiskFlush = int (*)(int fd);
DiskFlush SetDiskFlush(DiskFlush flush);

// A new version of a file, written to a temporary file in the same folder (mode 0600)
// and put in the file's place in one step by Commit: the file on disk is always either
// the old or the complete new version, also when the process dies or the disk fills up.
// Without Commit the temporary file is removed. A path that is a symbolic link has its
// target replaced, the link stays. The temporary file's name tells the file, the machine
// and the process it belongs to ("<file>.~halvory-<machine>-<pid>-XXXXXX"), so the next
// replacement of the file on that machine removes what a killed process left
// (RemoveLeftoverTemporaries).
class FileReplacement {
 public:
  explicit FileReplacement(std::string path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends bytes to the new version; false once anything has failed.
  bool Write(std::string_view bytes);
  // Starts putting what was written since the last call on the disk, without waiting for
  // it, so that the Sync or Commit after it waits for the rest alone (a hint: where the
  // file system takes none, Sync does it all).
  void StartFlush();
  // Waits until the new version, as written so far, is on the disk; a Commit after it
  // flushes again only what was written since. False when this or an earlier step failed.
  bool Sync();
  // Flushes the new version to disk and renames it over the file (then flushes the
  // folder). False when this or an earlier step failed; the file is then unchanged.
  bool Commit();
  // Commit in two steps, for a caller that waits for the disk elsewhere: PutInPlace is
  // the rename (after a Sync of what was written since the last one), FlushFolder then
  // puts the rename itself on the disk (nothing before a PutInPlace that succeeded).
  bool PutInPlace();
  void FlushFolder() const;
  // The errno of the first failure; 0 while none.
  int Error() const { return error_; }
  // After a successful Commit: the descriptor of the new file, now the caller's.
  int ReleaseFd();

 private:
  bool Fail();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
  bool synced_ = false;     // nothing was written since the last Sync
  off_t written_ = 0;       // bytes written
  off_t flushedFrom_ = 0;   // where the next StartFlush begins
};

}  // namespace halvory::platform
