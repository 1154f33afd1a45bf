#pragma once
// The window benchmark's table: the figures of every run of every case, each line held
// against its reference and its goal, and how each case's process ended. Nothing here
// opens a window or starts a process, so the table is tested as it stands.
//
// A line is "case items figure". Its goal is the most the figure may be, in its own unit
// (a piece of window work: 50 ms, 16 ms while items run or a walk goes on, 100 ms for a
// report; a fresh open: twice an empty start and a fresh load); the runs over it are
// marked in the "over goal" column, as the runs of a failed case are in "failed". A run
// whose process did not end with status 0 names its end: its exit status, or the signal
// that ended it (and whether the kernel's out-of-memory killer ended a process meanwhile).

#include <map>
#include <string>
#include <vector>

namespace halvory::bench {

// The figure the parent adds to each run of a loaded benchmark: the share of a core one
// busy thread had while the case ran. It is the parent's, never marked as the case's.
inline constexpr const char* kBusyThreadShare = "busy_thread_share_pct";

// How a case's process ended.
struct ProcessEnd {
  int spawnError = 0;   // the errno of a process that could not be started; 0: it was
  int waitStatus = 0;   // its status as waitpid gives it
  long oomKills = 0;    // processes the kernel's out-of-memory killer ended while it ran
  bool Clean() const;   // started, and exited with status 0
  // "exit status 3", "signal 9 (SIGKILL: Killed; the out-of-memory killer ended 1 process
  // meanwhile)", "signal 6 (SIGABRT: Aborted), core dumped", "not started: ..."
  std::string Text() const;
};
// The kernel's count of processes its out-of-memory killer ended (since boot); -1 when
// it cannot be read.
long OomKillsSoFar();

struct Series {
  std::vector<double> values, loads;
  int failed = 0;  // the runs in which its phase failed
  double Min() const;
  double Max() const;
  double Median() const;
};

// What a line is held against: a reference (0: none) with a note of what it is, and a goal
// (0: none), the most the figure may be, in its own unit.
struct Held {
  double reference = 0;
  double goal = 0;
  std::string note;
};

class CaseTable {
 public:
  // One run of the case `caseKey` ("name items"): the figures it printed (those of a run
  // that failed too), the load average before it, how its process ended and the phases it
  // named failed (its figures whose names begin with one of them and "_"). Returns what to
  // say of a run that failed (empty when it did not): the case, how its process ended, and
  // whether its figures were kept.
  std::string AddRun(const std::string& caseKey, const std::map<std::string, double>& figures,
                     double load, const ProcessEnd& end, std::vector<std::string> failedPhases);
  // A line's series; null when no run printed it.
  const Series* Find(const std::string& key) const;
  // What the line "`name` `items` `figure`" is held against.
  Held HeldAgainst(const std::string& name, long items, const std::string& figure) const;
  // The table, a line per figure in the order first printed, then a line that counts the
  // lines over their goals and one that names every case that failed, with how each of its
  // failed runs ended. `repetitions`: the runs of a case.
  std::string Text(int repetitions) const;
  bool AnyFailed() const { return !failedRuns_.empty(); }

 private:
  Series& Line(const std::string& key);
  std::map<std::string, Series> results_;
  std::vector<std::string> order_;
  // The ends of the failed runs of each case, by "case items".
  std::map<std::string, std::vector<std::string>> failedRuns_;
};

}  // namespace halvory::bench
