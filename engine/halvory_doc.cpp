#include "engine/halvory_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/archive.h"
#include "engine/bump_record.h"
#include "engine/item_storage.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/profile.h"

namespace halvory {
namespace {

// A save hands the file layer pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 20;

// Writes the archive of `items`. `takePiece(out)` is called each time the writer holds a
// piece of kWriteChunk bytes, and at the end, and takes its bytes; false as soon as it
// fails.
template <typename TakePiece>
bool WriteArchive(const BumpList& items, TakePiece&& takePiece) {
  ArchiveWriter out;
  out.WriteCount(static_cast<std::uint32_t>(items.size()));
  for (const std::shared_ptr<Bump>& item : items) {
    out.WriteNewObjectTag(BumpRecord::kClassName, BumpRecord::kSchema);
    BumpRecord::Write(out, *item);
    if (out.Bytes().size() >= kWriteChunk && !takePiece(out)) return false;
  }
  return takePiece(out);
}

// Writes the pieces of a save to its file on a thread of its own, while the next piece
// is being built: a save then costs about what writing its bytes costs, not that and
// the building of them one after the other. One piece is written at a time, in order.
class PieceWriter {
 public:
  explicit PieceWriter(platform::FileReplacement& file) : file_(file) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: each piece is written when it is handed over.
    }
  }
  ~PieceWriter() { Finish(); }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Takes the bytes of `out` once the piece before them is written (`out` gets that
  // piece's room back); false once a write has failed.
  bool Put(ArchiveWriter& out) {
    if (!thread_.joinable()) {
      bool ok = file_.Write(out.Bytes());
      out.Clear();
      return ok;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    if (failed_) return false;
    out.TakeBytes(piece_);
    pending_ = true;
    changed_.notify_all();
    return true;
  }

  // Waits until every piece handed over is written; false when one failed.
  bool Finish() {
    if (thread_.joinable()) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        finishing_ = true;
        changed_.notify_all();
      }
      thread_.join();
    }
    return !failed_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || finishing_; });
      if (!pending_) return;
      lock.unlock();
      bool ok = false;
      try {
        ok = file_.Write(piece_);
      } catch (...) {
        // The save fails; the program goes on.
      }
      lock.lock();
      if (!ok) failed_ = true;
      pending_ = false;
      changed_.notify_all();
    }
  }

  platform::FileReplacement& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string piece_;       // the piece handed over, while pending_
  bool pending_ = false;    // piece_ waits for its write or is being written
  bool finishing_ = false;  // no piece follows
  bool failed_ = false;
  std::thread thread_;
};

// The room a load maps for each item of its count: more than any adapter and its share
// count take. Room that is not used is never touched and is given back once the load
// ends; an item that finds no room left is built on the heap.
constexpr std::size_t kItemRoom = 4096;
// The most room a load maps, whatever count a file gives.
constexpr std::size_t kMostItemRoom = std::size_t{16} << 30;
// A release of at least this many items gives the heap's free memory back to the system.
constexpr std::size_t kManyItems = 1000;

const char* LoadFailureMessage(ArchiveError::Kind kind) {
  return kind == ArchiveError::Kind::kGeneric ? kFailedToOpenDocument : kUnexpectedFileFormat;
}

// Reads the item list of an archive; see ReadBidList.
bool ReadArchive(ArchiveReader& in, BumpList& items, std::string& error, std::string* reason) {
  BumpList loaded;
  bool newer = false;  // an item of a schema this version does not know came
  try {
    std::uint32_t count = in.ReadCount();
    // Every entry takes at least its two-byte tag: a count the bytes cannot hold is a
    // damaged file, refused before anything is set aside for it.
    if (count > in.Remaining() / 2)
      throw ArchiveError(ArchiveError::Kind::kEndOfFile, "more items than the file holds");
    // The items are built in a region of their own in large pages: the load then costs a
    // page fault per 2 MiB, not per 4 KiB, and the region goes back to the system whole
    // with the last of them.
    platform::RegionHold region(
        std::min(static_cast<std::size_t>(count) * kItemRoom, kMostItemRoom));
    ItemRegionScope scope(region.get());
    loaded.reserve(count);
    // What every item starts from, before its record is read into it.
    Bump blank;
    blank.ShareLogSettingsWithCopies();
    for (std::uint32_t i = 0; i < count; ++i) {
      ObjectTag tag = in.ReadObjectTag(BumpRecord::kClassName);
      // The writer never stores an item twice. A reference to an item read before would
      // let a few bytes ask for a whole item each.
      if (tag.kind == ObjectTag::Kind::kReference)
        throw ArchiveError(ArchiveError::Kind::kBadIndex, "an item stored twice");
      if (tag.kind != ObjectTag::Kind::kNew) continue;
      newer = newer || tag.schema > BumpRecord::kSchema;
      // Each item is built once, as its engine's adapter, and its record read into it.
      if (std::unique_ptr<Bump> item = BumpRecord::ReadItem(in, tag.schema, blank))
        loaded.push_back(ShareItem(std::move(item), region.get()));
    }
    if (region.get()) region.get()->Seal();
  } catch (const ArchiveError& e) {
    error = LoadFailureMessage(e.kind());
    // Its longer records cannot be read past: the file is whole, only newer.
    if (reason) *reason = newer ? kNewerVersionReason : e.what();
    return false;
  }
  items = std::move(loaded);
  return true;
}

}  // namespace

std::string WriteBidList(const BumpList& items) {
  std::string bytes;
  WriteArchive(items, [&](ArchiveWriter& out) {
    bytes += out.Bytes();
    out.Clear();
    return true;
  });
  return bytes;
}

std::string FileErrorMessage(const std::string& message, const std::string& path,
                             const std::string& reason) {
  return message + "\n" + path + ": " + reason;
}

bool ReadBidList(std::string_view bytes, BumpList& items, std::string& error,
                 std::string* reason) {
  ArchiveReader in(bytes);
  return ReadArchive(in, items, error, reason);
}

std::string ChangedFileQuestion(const std::string& path) {
  return path + " was changed by another program since it was opened. Replace it with this copy?";
}

std::string ChangedFileLeftMessage(const std::string& path) {
  return path +
         " was changed by another program since it was opened. The automatic save left it as "
         "it is; save the document to choose whether this copy replaces it.";
}

bool ReadDocumentFile(const std::string& path, BumpList& items, std::string& error,
                      const ReadProgress& going, platform::FileVersion* version) {
  // A save killed mid-way left its whole copy of the document beside the file.
  platform::RemoveLeftoverTemporaries(platform::ResolveLinks(path));
  // Only a plain file of a size a document can have is read: a pipe must not hold the
  // window until something writes, and a device such as /dev/zero or a huge file would be
  // read until memory runs out.
  std::uint64_t size = 0;
  const char* refused = nullptr;
  int fd = platform::OpenPlainFile(path, size, refused);
  if (fd < 0 && !refused) {
    error = FileErrorMessage(kFailedToOpenDocument, path, std::strerror(errno));
    return false;
  }
  if (!refused && size > kMaxDocumentBytes) {
    close(fd);
    refused = "larger than any bid document";
  }
  if (refused) {
    error = FileErrorMessage(kUnexpectedFileFormat, path, refused);
    return false;
  }
  // The version read is the one opened, whatever replaces the file meanwhile.
  struct stat opened {};
  const platform::FileVersion openedVersion =
      fstat(fd, &opened) == 0 ? platform::FileVersion::Of(opened) : platform::FileVersion{};
  // The file is read a window at a time as the items need it: the whole file in memory
  // beside the items would only cost the pages it takes.
  int readError = 0;
  bool stopped = false;
  std::uint64_t done = 0;
  ArchiveReader in(
      [&](char* into, std::size_t count) -> std::size_t {
        if (going && !going(done, size)) {
          stopped = true;
          return 0;
        }
        for (;;) {
          ssize_t n = read(fd, into, count);
          if (n >= 0) {
            done += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
          }
          if (errno != EINTR) {
            readError = errno;
            return 0;
          }
        }
      },
      size);
  BumpList loaded;
  std::string message;
  std::string reason;
  // An empty file is an empty document.
  const bool wellFormed = in.AtEnd() || ReadArchive(in, loaded, message, &reason);
  close(fd);
  if (stopped) {
    error.clear();
    return false;
  }
  if (readError != 0) {
    error = FileErrorMessage(kFailedToOpenDocument, path, std::strerror(readError));
    return false;
  }
  if (!wellFormed) {
    error = FileErrorMessage(message, path,
                             reason == kNewerVersionReason ? reason
                                                           : "not a bid document (" + reason + ")");
    return false;
  }
  items = std::move(loaded);
  if (version) *version = openedVersion;
  if (going) going(size, size);
  return true;
}

CHalvoryDoc::CHalvoryDoc(Host host) : host_(std::move(host)) {}

void CHalvoryDoc::ShowError(const std::string& message) const {
  if (host_.showError) host_.showError(message);
}

void CHalvoryDoc::SetPathName(const std::string& path, bool addToRecent) {
  pathName_ = path;
  if (addToRecent && host_.addToRecentFiles) host_.addToRecentFiles(path);
}

void ReleaseBidList(BumpList items) {
  const bool many = items.size() >= kManyItems;
  items.clear();
  items.shrink_to_fit();
  if (many) platform::ReturnFreeMemory();
}

BumpList CHalvoryDoc::TakeBidList() {
  return bidList_.Take();
}

void CHalvoryDoc::Release(BumpList items) const {
  if (items.empty()) return;
  if (host_.releaseItems)
    host_.releaseItems(std::move(items));
  else
    ReleaseBidList(std::move(items));
}

void CHalvoryDoc::DeleteContents() {
  Release(TakeBidList());
}

void CHalvoryDoc::MakeEmpty() {
  firstOpen_ = 0;
  autoRunFlag_ = 0;
  DeleteContents();
  pathName_.clear();
  modified_ = false;
  versionPath_.clear();
  version_ = {};
}

bool CHalvoryDoc::OnNewDocument() {
  platform::Profile& profile = platform::AppProfile();
  if (profile.GetInt("Settings", "autoRun", 0) != 0 && firstOpen_ == 1) {
    std::string last = profile.GetString("Recent File List", "File1", "");
    if (last.size() >= 2) {
      autoRunFlag_ = 1;
      SetPathName(last);
      // The failure has been shown; the document must not keep the path of a file it
      // does not hold.
      if (!OnOpenDocument(last)) MakeEmpty();
      return true;
    }
  }
  MakeEmpty();
  return true;
}

bool CHalvoryDoc::OnOpenDocument(const std::string& path, BumpList* replaced) {
  BumpList items;
  std::string error;
  platform::FileVersion version;
  const bool read = host_.readFile ? host_.readFile(path, items, error, version)
                                   : ReadDocumentFile(path, items, error, {}, &version);
  if (!read) {
    if (!error.empty()) ShowError(error);
    return false;
  }
  items = bidList_.Replace(std::move(items));
  if (replaced)
    *replaced = std::move(items);
  else
    Release(std::move(items));
  modified_ = false;
  versionPath_ = path;
  version_ = version;
  SetPathName(path);
  if (firstOpen_ == 1)
    firstOpen_ = 0;  // a pending autoRunFlag stays for the window
  else
    autoRunFlag_ = 0;  // a file the user opens never starts the bids by itself
  return true;
}

bool CHalvoryDoc::MayReplace(const std::string& path, SaveKind kind) {
  if (path != versionPath_ || !version_.exists) return true;
  const platform::FileVersion now = platform::FileVersion::At(path);
  // Nothing to lose where the file is gone, or still the version this copy knows.
  if (!now.exists || now == version_) return true;
  if (kind == SaveKind::kAutomatic) {
    if (!(now == leftVersion_)) {
      leftVersion_ = now;
      ShowError(ChangedFileLeftMessage(path));
    }
    return false;
  }
  return !host_.confirmReplace || host_.confirmReplace(ChangedFileQuestion(path));
}

bool CHalvoryDoc::OnSaveDocument(const std::string& path, SaveKind kind) {
  if (!MayReplace(path, kind)) return false;
  // A mark from here on is of a change the file may not hold.
  const std::uint64_t marks = marks_;
  bool ok = false;
  int error = 0;
  platform::FileVersion written;
  const auto write = [&] {
    platform::FileReplacement file(path);
    {
      PieceWriter writer(file);
      ok = WriteArchive(bidList_, [&](ArchiveWriter& out) { return writer.Put(out); });
      ok = writer.Finish() && ok;
    }
    ok = ok && file.Commit();
    error = file.Error();
    if (!ok) return;
    // The version written is the one this copy knows from now on.
    const int fd = file.ReleaseFd();
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) written = platform::FileVersion::Of(st);
    if (fd >= 0) close(fd);
  };
  if (host_.writeAside)
    host_.writeAside(write);
  else
    write();
  if (!ok) {
    ShowError(FileErrorMessage(error == ENOSPC || error == EDQUOT ? kDiskFull : kFailedToSaveDocument,
                               path, std::strerror(error)));
    return false;
  }
  versionPath_ = path;
  version_ = written;
  if (marks_ == marks) modified_ = false;
  return true;
}

int CHalvoryDoc::TakeAutoRunFlag() {
  int flag = autoRunFlag_;
  autoRunFlag_ = 0;
  return flag;
}

}  // namespace halvory
