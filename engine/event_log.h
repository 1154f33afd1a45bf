#pragma once
// The optional event log: one plain-text file per GMT day, each entry stamped with the
// time in GMT. Every thread and every running copy appends to the same day's file, one
// at a time under the named lock "StillwaterLogGate", held only while the file is open.
//
// A writer reads its settings when it is constructed and keeps no file open; callers
// make a short-lived one for each entry, so a change of the settings reaches the next.
// An entry that cannot be written is dropped; a folder that does not exist or cannot be
// written into, or a log file that is not a plain file, is told once on stderr.

#include <cstddef>
#include <ctime>
#include <string>

namespace halvory {

class EventLogger {
 public:
  // Reads Settings/logEvents (writing is on when non-zero) and Settings/logEventsPath.
  EventLogger();
  virtual ~EventLogger();

  // Appends the GMT stamp "%m/%d/%y %H:%M:%S GMT, " and the message exactly as given;
  // no line end is added.
  virtual void Log(const std::string& message);
  // The same, and says where: the day file the entry went to; empty when logging is off
  // or the entry was dropped.
  std::string LogAndSayWhere(const std::string& message);

  bool enabled() const { return enabled_; }
  // The configured folder, or the user's state folder when none is set.
  const std::string& folder() const { return folder_; }

  // "<folder>/HalvoryZavi_Event_Log_%y_%m_%d.txt" of the GMT day of `when`.
  std::string FilePathFor(std::time_t when) const;

  // $XDG_STATE_HOME/halvory, else ~/.local/state/halvory.
  static std::string DefaultFolder();

 private:
  std::string folder_;
  bool enabled_ = false;
  bool defaultFolder_ = false;
};

// Tells of a setting that the program cannot follow (a folder or file it names that
// cannot be used) once for each `key` in the process: `text` (which carries no line end)
// goes to stderr and, when event logging is on, to the event log.
void SayOnceInEventLog(const std::string& key, const std::string& text);

// A line that must reach a file the user can find whatever the settings (an internal
// error): the event log when logging is on and takes it, else the program's own error
// file in the user's state folder (ErrorFilePath), stamped as the event log stamps. The
// error file stays under kMaxErrorFileBytes: a full one is moved to "<file>.old" (the one
// before is dropped) and a new one begun. The path the line went to; empty when neither
// file could be written.
std::string LogWhereTheUserFindsIt(const std::string& message);
inline constexpr std::size_t kMaxErrorFileBytes = 256 * 1024;
// "<state folder>/HalvoryZavi_Errors.txt" (EventLogger::DefaultFolder); empty without a home.
std::string ErrorFilePath();

// Opens a log's day file `path` in `folder` for appending (the folder made first when it
// is the log's default one): the descriptor, `created` when the file is new. -1 when the
// line is to be dropped; a folder or file that cannot be used is handed to
// `sayDropped(what, reason)` (what: `folder "…"` or `file "…"`), a file held by another
// program is not.
int OpenLogFile(const std::string& folder, bool makeFolder, const std::string& path,
                bool& created, void (*sayDropped)(const std::string&, const std::string&));

}  // namespace halvory
