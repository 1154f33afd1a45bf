#pragma once
// The bid document: the list of bid items shown in the window, read from and written to
// a ".bid" file, and the reopening of the last file at start-up.
//
// The file is the archive of the item list and nothing else: the item count, then each
// item as an object record of class "Bump" (bump_record.h). Loading rebuilds every item
// as the adapter of its engine id; items of unknown engines are dropped.
//
// All operations run on the window's thread, but for a save's writing, which its host may
// run on another (Host::writeAside). The items are shared: the work queue and the change
// lists hold them too, so an item taken out of the list lives on until the last of them
// lets it go. Saving takes each item's record under the item's lock, so a worker thread
// that changes an item meanwhile never leaves half a change in the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bid_list.h"
#include "engine/bump.h"
#include "platform/files.h"

namespace halvory {

// Messages of a failed load or save.
inline constexpr const char* kUnexpectedFileFormat = "Unexpected file format.";
inline constexpr const char* kFailedToOpenDocument = "Failed to open document.";
inline constexpr const char* kFailedToSaveDocument = "Failed to save document.";
inline constexpr const char* kDiskFull = "Destination disk drive is full.";

// No bid document is larger: a million items take about 360 MB.
inline constexpr std::uint64_t kMaxDocumentBytes = 1ull << 30;

// The archive of an item list, as a file holds it.
std::string WriteBidList(const BumpList& items);
// Reads the archive of an item list into `items` (which is replaced only on success).
// False on a damaged archive, with the message for the user in `error` and, when
// `reason` is given, what was wrong with the data ("end of data", "unknown class").
bool ReadBidList(std::string_view bytes, BumpList& items, std::string& error,
                 std::string* reason = nullptr);

// Lets go of `items`: each item that nothing else holds is deleted, and the memory of
// the items of a load goes back to the system with the last of them; after a release
// of many items, what the heap keeps free is given back too. A large list takes a
// while; safe on any thread, so a window hands the items of a document it replaces or
// closes to another thread to release them there.
void ReleaseBidList(BumpList items);

// The reason of a failed load when the file holds items of a record schema newer than
// this version knows.
inline constexpr char kNewerVersionReason[] = "written by a newer version of Halvory";

// A failed load or save as the user is told of it: the message, then on the next line
// the file and the system's reason ("Failed to save document.\n/a/b.bid: Permission denied").
std::string FileErrorMessage(const std::string& message, const std::string& path,
                             const std::string& reason);

// The question before a save replaces a file that another program changed since this
// copy read it or last wrote it.
std::string ChangedFileQuestion(const std::string& path);
// What an automatic save says when it leaves such a file as it is.
std::string ChangedFileLeftMessage(const std::string& path);

// Told how many of a file's bytes have been read so far and how many it has; false stops
// the read.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t size)>;
// Reads the bid document file at `path` into `items` (a file of 0 bytes is an empty
// document). It touches no document, so it may run on any thread. `going` is told of
// the bytes read before each window of the file is read, and of the whole file at the
// end of a read that succeeds. False on a failure,
// with the message for the user in `error`; false with `error` empty when `going` stopped
// the read. `version`, when given, gets the version of the file the items were read from.
// The temporary files that saves of the document in processes that have ended left
// beside it are removed first (a killed save's whole copy of the document).
bool ReadDocumentFile(const std::string& path, BumpList& items, std::string& error,
                      const ReadProgress& going = {}, platform::FileVersion* version = nullptr);

class CHalvoryDoc {
 public:
  // What the window does for the document: show a failure to the user, and put a file
  // at the head of the recent-file list. Either may be left empty.
  struct Host {
    std::function<void(const std::string& message)> showError;
    std::function<void(const std::string& path)> addToRecentFiles;
    // Reads a file for OnOpenDocument as ReadDocumentFile does (the window reads it on
    // another thread and shows its progress); ReadDocumentFile itself when left empty.
    std::function<bool(const std::string& path, BumpList& items, std::string& error,
                       platform::FileVersion& version)>
        readFile;
    // Takes the items the document lets go of (replaced by a file's or emptied), to free
    // them where the window wants; they are freed at once when left empty.
    std::function<void(BumpList items)> releaseItems;
    // Asks ChangedFileQuestion: true replaces the file. A file changed by another program
    // is replaced without a question when left empty.
    std::function<bool(const std::string& question)> confirmReplace;
    // Runs `write`, a save's writing of its file with every wait for the disk and for its
    // writer thread in it, where it does not hold the caller, and returns once it is done
    // (what it throws goes on to the caller): the window runs it on another thread while
    // its loop turns, holding the items still meanwhile (`write` reads them). In place
    // when left empty.
    std::function<void(const std::function<void()>& write)> writeAside;
  };

  // A save the user asked for, or one the program makes by itself.
  enum class SaveKind { kAsked, kAutomatic };

  explicit CHalvoryDoc(Host host = {});

  // A new, empty, untitled document; at the first call with Settings/autoRun set, the
  // last file of the recent-file list is reopened instead (and TakeAutoRunFlag then
  // tells the window to start its bids). When that reopening fails, the failure is
  // shown and the document starts empty and untitled, so a later save cannot write the
  // empty document over the file. Always true.
  bool OnNewDocument();
  // Reads the file at `path` (a file of 0 bytes is an empty document). On success the
  // items are replaced, the path is taken and the document is not modified. On failure
  // the message is shown, false is returned and the document stays as it was. The items
  // replaced are released here (ReleaseBidList), or moved to `replaced` when it is given,
  // for the caller to release where it chooses.
  bool OnOpenDocument(const std::string& path, BumpList* replaced = nullptr);
  // Writes the items to `path`: a temporary file in the same folder, flushed to disk and
  // renamed over the old file, mode 0600, all of it in the host's writeAside. On success
  // the document is not modified, unless it was marked modified (SetModifiedFlag) while
  // the file was written: the file may not hold that change. On failure the message is
  // shown, false is returned and the old file is untouched.
  // A file that another program changed since this document read it from `path` or last
  // wrote it there (another version on disk) is replaced only when the host's
  // confirmReplace agrees; an automatic save leaves it and says so once for each version
  // it meets (ChangedFileLeftMessage). A file left so leaves the document modified.
  bool OnSaveDocument(const std::string& path, SaveKind kind = SaveKind::kAsked);
  // Empties the item list and releases the items (ReleaseBidList).
  void DeleteContents();
  // Empties the item list and hands its items to the caller, to release where it chooses.
  BumpList TakeBidList();

  // Returns whether the last file was reopened at start-up and clears the flag.
  int TakeAutoRunFlag();
  // Whether Save is offered: exactly when the document is modified.
  bool OnUpdateFileSave() const { return modified_; }

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) {
    modified_ = modified;
    if (modified) ++marks_;
  }
  const std::string& GetPathName() const { return pathName_; }
  // Takes `path` as the document's file; with `addToRecent`, also as the first entry of
  // the recent-file list.
  void SetPathName(const std::string& path, bool addToRecent = true);

  // The items, edited only through the list's own calls, which it counts for the walks.
  BidList& GetBidList() { return bidList_; }
  const BidList& GetBidList() const { return bidList_; }

  int GetFirstOpen() const { return firstOpen_; }
  int GetAutoRunFlag() const { return autoRunFlag_; }

 private:
  void ShowError(const std::string& message) const;
  // Hands the items to the host's releaseItems (or frees them).
  void Release(BumpList items) const;
  // The empty, untitled document.
  void MakeEmpty();
  // Whether the save may replace what is at `path` now (see OnSaveDocument).
  bool MayReplace(const std::string& path, SaveKind kind);

  Host host_;
  int firstOpen_ = 1;    // no file opened yet by this document
  int autoRunFlag_ = 0;  // the last file was reopened at start-up; the window starts its bids
  BidList bidList_;
  std::string pathName_;
  bool modified_ = false;
  std::uint64_t marks_ = 0;  // the times the document was marked modified
  // The file this document last read or wrote, as it was then.
  std::string versionPath_;
  platform::FileVersion version_;
  // The other program's version that an automatic save last said it left.
  platform::FileVersion leftVersion_;
};

}  // namespace halvory
