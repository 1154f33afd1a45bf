// The desktop program itself, as its user gets it: each case runs in a process of its
// own, started by this one as the program would be (so nothing one case warmed or left
// behind helps another), with a real window on a private X server, the application
// object, its frame, tool bar and bid list, the main loop with its idle and update-UI
// passes and painting, 48 bid workers and the fake engines on 127.0.0.1. The case runs
// inside one loop of the toolkit that lasts as long as the case, as the program's main
// loop lasts as long as the program; every loop the case runs to wait is nested in it
// (GTK writes its list of recent files to the disk, with an fsync, whenever its outermost
// loop ends, which the program's does only at its exit).
//
// A 5 ms probe on the toolkit's own main loop (below the program's timers, so it comes
// round also while a progress window lets only painting and input through) records the
// longest gap between two of its turns, the longest the window could not answer, and the
// most CPU time the window thread itself used between two turns (the part of a gap that
// is the program's own work, not the machine's other load). The longest gap is printed
// with its parts: the window thread's CPU time in it (gap_busy), its wait on the run
// queue while other threads had the cores (gap_queued: the machine's load and the
// program's own workers), and the rest, asleep (gap_asleep: the X server's answers, a
// lock, the loop's own timeout); longest_unqueued_gap is the longest gap less its
// run-queue wait. busiest_at is when the longest busy stretch ended, after the command.
// The probe comes round at most every 5 ms, so a busy stretch may hold more than one turn
// of the loop; longest_turn is the most CPU time the window thread used between two of
// the loop's looks for input (its polls), the longest any input waited for the program's
// own work.
// The thread's CPU clock is also charged with stalls of a shared machine's virtual core and
// with preemptions, none of them the program's work; so each phase also prints the window
// thread's time on a core as a sampling clock event sees it (one sample per millisecond
// run): longest_sampled_busy and longest_sampled_turn, the most of it between two probe
// turns and in one loop turn, and busiest_sampled, how much of the longest busy stretch it
// saw (far below longest_busy: that stretch was a stall). On stderr, beside the busiest
// stretch, are the times of the most sampled stretch and turn.
// "Quiet" is the window thread using under 3 ms of CPU time in 300 ms.
//
// Cases (items in brackets), each figure printed as min, median and max of the repetitions
// beside its reference and the ratio to it:
//   load [N]        a fresh process reads the document, no window: load_ms
//   load_thread [N] the same read on a thread other than the process's first, as the
//                   window reads a document, beside load
//   open_empty      a fresh process to its first painted window, no document: open_ms
//   open [N]        a fresh process to its first painted window (open_ms) and to the list
//                   painted with every row (rows_ms), against open_empty plus load (goal
//                   2x); the longest gap and busy stretch from the first paint to a second
//                   after the rows showed (goal 50 ms)
//   refresh [N]     the Refresh command: its longest gap and busy stretch (goal 50 ms),
//                   and the window thread's CPU time from the command to a quiet list
//                   (refresh_cpu_ms; the command's own call is refresh_command_cpu_ms)
//                   beside the same rows built and sorted in one go in the same process,
//                   on a thread of its own (rows_built_cpu_ms); the first paint of the
//                   rows once the new rows took the old ones' place, on its own
//                   (refresh_first_paint_cpu_ms, goal 50 ms, and _ms, its wall time);
//                   where a progress window shows (many items), the longest gap and busy
//                   stretch from its show to its end, the time it was up and the rows the
//                   list showed (refresh_progress_), beside refresh_toolkit's
//   refresh_toolkit [N] (with refresh, run in turns with it) the reference of the progress
//                   window, in a process that runs none of the program's code: a plain
//                   frame with the program's menus, a tool bar and status bar and a plain
//                   list in Details with its columns, disabled by the toolkit's own
//                   progress window shown over it as long as the refresh's was up and moved
//                   on every 10 ms (after one shown for half a second, as the program
//                   showed one while it read the document): the same figures
//                   (refresh_toolkit_progress_)
//   run [N]         Start All until every item was checked (or a time limit): the longest
//                   gap and busy stretch, the click included (goal 16 ms), and the click's
//                   own time; run_selected the same after Ctrl+A (at 10 000 items or
//                   fewer; at more a note says so)
//   mouse [N]       the mouse moved over the list: the window thread's CPU time in the
//                   1.5 s after each move, the same without a move, and the difference
//                   (the move's own cost) against one paint of the whole list
//   paint [N]       whole paints of the Details rows on screen, the view's own drawing
//                   and the list's own drawing of the same rows (the reference: the
//                   toolkit's drawing, which asks the view only for each cell's text,
//                   picture and colours) taken in turns, 15 of each: the window thread's
//                   CPU time of each paint (median and most), and the texts the view's
//                   paints measured (those that changed); paint_run (only by name) the
//                   same while Start All runs the items; either fails when a paint drew
//                   fewer texts than the rows on screen
//   stop_close [N]  Stop All while the items run, then closing the window while they
//                   run: the window thread's CPU time of each (goal 100 ms), from the
//                   answer: the question is answered at once, its window left out; and
//                   from Stop All's answer to a quiet list (stop_all_quiet_cpu_ms and
//                   _ms: the rows of the stopped items rewritten by the bursts after it);
//                   a list not quiet within 120 s has them up to then, stop_all_quiet 0
//                   and a note, and the close is measured all the same
//   tick [N]        the once-a-minute automation tick, called as its timer calls it: with
//                   the items idle, the longest gap and busy stretch from the tick to a
//                   quiet list (goal 50 ms); then while Start All runs them, those of the
//                   5 s after the tick (goal 16 ms) beside those of the 5 s before it
//                   (tick_run_before_: the run's own); and the tick's own call each time
//   walks [N]       (only by name) the minute tick idle, Start All's click, the tick while
//                   the items run (twice), Stop All to a quiet list (30 s at most; -1 when
//                   not quiet by then: it fails) and the close while they run, one after another:
//                   each one's longest gap and busy stretch and its command's CPU time
//   state_commands [N] (only by name) Set All To Active, Select Active of half the items,
//                   Start Selected of them, Stop Selected of them, Stop All, and Ctrl+A
//                   and Refresh during Start All and Ctrl+A during Stop All, then Bid
//                   Properties (OK with one change, copied into all) and Delete (Yes to
//                   All) of the Active half, each phase from a rest with nothing in line
//                   to its effect, its walks' end and a quiet list (the phase fails when
//                   one does not come): each one's longest gap and busy stretch and
//                   the time to its effect and end; with --phases=a,b only the phases
//                   named, each from what the named ones before it left (Start Selected
//                   of the Active half: set_all_active,select_active,start_selected)
//   new [N]         File > New (the keyword wizard over a new document) after the N-item
//                   document: the longest gap and busy stretch from the command until
//                   the window is quiet with the wizard up (goal 50 ms), and the first
//                   paint of the emptied rows on its own (new_first_paint_cpu_ms)
//   export [N]      File > Export of the N-item document to a new file, typed into its
//                   dialog: from the progress window's 99 % until the command returned
//                   (the last lines, the file put on the disk and in its place), the
//                   longest gap and busy stretch (goal 50 ms); the command's time
//                   (export_ms) and the time from 99 % (export_last_ms); the resident
//                   memory's peak during the export above the memory before it
//                   (export_peak_extra_mb) beside the file's size (holding the whole
//                   file costs at least that); and the file's bytes written again with
//                   plain calls in 64 KiB pieces, flushed and renamed (export_plain_write_ms,
//                   none of the program's code: what the system's part costs); the case
//                   fails when the file does not hold one line per item and nothing else, or
//                   a sampled item's keyword is not in its line
//   export_slow_flush [N] the same on a slow disk: every flush of the file and of its
//                   folder takes 2 s more than the disk's own (the file's last part written
//                   behind the disk's cache): the longest gap and busy stretch from 99 %
//                   until the command returned (goal 50 ms: the window answers while the
//                   export waits), export_slow_flush_ms and _last_ms; the case fails when
//                   the flushes did not come or the file in place does not hold the items
//   save_slow_flush [N] File > Save of a copy of the N-item document, one keyword changed,
//                   on the same slow disk: the longest gap and busy stretch from the command
//                   until it returned (goal 50 ms: the window answers while the save writes
//                   and waits) and save_slow_flush_ms; the case fails when the flushes did
//                   not come, the document stays modified or the file in place does not
//                   hold every item with the changed keyword
//   close_slow_flush [N] File > Exit of the N-item document, unmodified, on a disk whose
//                   flushes each take 500 ms more than its own: from the command until the
//                   shutdown returned with every write of the profile made (close_slow_flush_ms,
//                   goal twice the reference) and the slow flushes made, beside one
//                   replacement of the profile's bytes by plain calls on the same disk
//                   (close_slow_flush_one_replacement_ms); the case fails when the profile
//                   does not hold the close's writes
//   reopen_big [N]  started on a small document, File > Open of the N-item one: the
//                   longest gap and busy stretch from the command until a second after
//                   its rows showed (goal 50 ms), and the resident memory then beside a
//                   fresh start on the N-item document (open's rss_mb)
//   reopen_small [N] started on the small document, File > Open of the N-item one, then
//                   File > Open of the small one again: the longest gap and busy stretch
//                   of that last open (goal 50 ms), and the resident memory once the big
//                   document's items were released beside the memory before it was opened
//   report [N]      View Reports on a Paid Search report of N flat rows already in the
//                   report folder: the longest gap and busy stretch from the command until
//                   a second after the rows showed (goal 100 ms), the time to them and the
//                   window thread's CPU time in all (which grows with the rows, linearly);
//                   a report of more rows than a report may have shows the line that says
//                   so instead: its figures are that line's (report_refused 1);
//                   report_nested the same with N rows nested four levels deep, then "*"
//                   on the first row (which opens a tenth of the report): its longest gap
//                   and busy stretch (goal 100 ms), and the lines shown after it
//   sort [N]        a real click on the "Keywords" heading with no row, a block of 1 000
//                   rows (a click and a Shift+click), a third of the rows scattered (every
//                   third item Active, the rest Watch, then Select Active) and every row but
//                   one (Ctrl+A, then a Ctrl+click) selected, one after another in one
//                   program: for each, the longest gap and busy stretch from the click until
//                   the sorted list is quiet (goal 50 ms; with a third selected at 100 000
//                   rows, quiet within 1 s), the time to it (-1: not within a minute), the
//                   window thread's CPU time, and whether the same rows are selected after
//   handover [N]    (only by name) a third of the rows selected, a header click, and while
//                   the selection is still being handed to the list a real Shift click on
//                   a row on screen (then, after another header click, Shift+Down): for
//                   each, the longest gap and busy stretch from the input until the list is
//                   quiet (goal 50 ms), the time to that, the rows then selected and
//                   whether the list and the rows agree on their count
//   shift_end [N]   (only by name) a real click on the first row and a real Shift+End, with
//                   nothing else going on: the longest gap and busy stretch from the key
//                   until the list is quiet (goal 50 ms), the time to that, the rows
//                   selected and whether the list and the rows agree; then the same in a
//                   list of the toolkit's own with as many rows (shift_end_toolkit_: the
//                   toolkit's part of it)
//   rest [N]        the window at rest with the same four selections: the window thread's
//                   CPU time over 4 s, a second after the selection was made (goal: as
//                   much as with none), and the longest gap and busy stretch in them
//   during [N]      with the top row selected, Ctrl+A, Refresh or Properties (its sheet
//                   closed as soon as it shows; the top row's item made Inactive first, so
//                   that neither walk has it in line: the program refuses to edit an item
//                   queued or being checked) right after Start All's click, and right
//                   after Stop All 5 s into the run, each in a program of its own
//                   (during_start_select_all ... during_stop_properties; during_start or
//                   during_stop asks for one walk's three, a case's own name for it
//                   alone): the command's own call up to its return or to the first
//                   look for input of a loop run inside it (the sheet's, when nothing is in
//                   line before Properties; _command_loop_inside says whether one ran; goal
//                   16 ms), the time until what it does shows (every row selected, the new
//                   rows in place, the sheet up; -1: not within a minute), and the longest
//                   gap and busy stretch from the walk's command to 2 s after that (16 ms)
//   view_large, view_small, view_list [N] (views: all three) View > Large Icons, Small
//                   Icons or List, then in it a real Page Down, End and a click on the item
//                   before the last, then View > Details, one after another in one program:
//                   for each, the time until it took effect (the icons up with every row,
//                   the focus a page on with its row alone selected, the last row alone
//                   selected, the clicked row alone selected, the rows back; -1: not within
//                   the limit), the longest gap and busy stretch from it until the list is
//                   quiet (goal 50 ms), the time to that (the switch's goal 1 s) and the
//                   window thread's CPU time; view_large_run ... (views_run, only by name)
//                   the same while Start All runs every item: the longest gap and busy
//                   stretch from each until 2 s after its effect (goal 16 ms)
//   select_active_details, select_active_large, select_active_small, select_active_list
//                   [N] (select_active: all four) in that view mode, the window as large as
//                   the screen (its size printed), with every other item
//                   Active, Edit > Select > Active from a rest with no selection: the
//                   command's own call, the time until the Active half is selected and no
//                   walk is left in line (600 s at most), the longest gap, busy stretch and
//                   turn from the command until the list is quiet (goal 50 ms), the time to
//                   that and the window thread's CPU time, and the paints of the rows or the
//                   icons meanwhile: their count, median and longest CPU time (goal 16 ms)
//                   and how many took over 16 ms; the case fails when the selection or the
//                   quiet (120 s at most) does not come; select_watch_details ...
//                   (select_watch: all four) the same with Edit > Select > Watch (the other
//                   half)
//   held_keys_details, held_keys_large, held_keys_small, held_keys_list [N] (held_keys: all
//                   four) in that view mode, the window as large as the screen (its size
//                   printed), from the first row alone selected, a real Page
//                   Down 30 times, one every 33 ms as a held key repeats, then from the first
//                   row again Down as often: for each key, the paints from its first press
//                   until the list is
//                   quiet (their count, median and longest CPU time, goal 16 ms, and how
//                   many took over 16 ms) and the longest gap, busy stretch and turn (goal
//                   50 ms); it fails when the focus did not move on with its row alone
//                   selected
//   menu_edit_run [N] (menus: both, only by name) the Edit menu opened with its key twelve
//                   times while Start All runs every item: the longest gap and busy stretch
//                   over the openings, each from its key to a second after the menu showed
//                   (goal 16 ms), the openings over it, the openings seen, and the median
//                   of the openings' longest busy stretches
//   menu_edit_sorted [N] (only by name) the last row alone selected (End), then eight times
//                   a header click on Keywords and, once the sorted list is quiet, the Edit
//                   menu opened with its key (its Search Engine item names the first selected
//                   row's engine, which the rows know only by a look after a sort), or, after
//                   every other pair of sorts, the view asked for that item's text as the
//                   menu asks: the longest gap and busy stretch over the openings, each from
//                   its key to a second after the menu showed (goal 16 ms), the openings over
//                   it, the openings seen, their median, and the longest of the asks
//                   (_text_call_ms)
//   menu_view_tick [N] (only by name) the View menu opened with its key five times, each right
//                   after the minute tick (called as its timer calls it: its walk over every
//                   item goes on in slices) with no item running, from a quiet window: the
//                   same figures (goal 16 ms: a walk goes on), and the tick's own call
//   menu_edit_run_toolkit, menu_edit_sorted_toolkit, menu_view_tick_toolkit (run in turns
//                   with the case they are named after) the reference of that menu case, in
//                   a process that runs none of the program's code: a plain frame as large
//                   as the program's with a menu bar of the program's menus (the same
//                   labels, keys shown, kinds of item, separators and submenus, made with
//                   plain calls from the command table's texts) and a plain list filling
//                   it, the same menu opened with its key as many times and watched the
//                   same way; the menu case's figures are printed beside it (ratio:
//                   ours / the toolkit's). Nothing runs and no walk goes on in it: what the
//                   toolkit's opening of that menu costs by itself. Every menu case also
//                   prints the median over its openings of each one's longest busy stretch
//                   (_opening_busy_median_ms: a first opening's own cost left aside), and
//                   what the user waits for, seen from the display's side: a connection of
//                   the benchmark's own to the X server gives each key as the keyboard
//                   does and sees the menu window mapped and first drawn on the screen; the
//                   median and the most over the openings of the time from the key to that
//                   drawing (_on_screen_median_ms, _on_screen_max_ms; goal: twice the
//                   toolkit's own beside the same load)
//
// Run by hand: build/bench/window_bench [--cases=open,run] [--items=N] [--repetitions=3]
// [--load-threads=N] (defaults: every case at 10 000 and 100 000 items, three repetitions,
// no load). --load-threads starts that many busy threads beside the cases for the whole
// run, each working through a buffer of its own as a build does, so a loaded machine's
// figures can be had again on any machine (4 per core is the loaded goal); each case then
// also prints busy_thread_share_pct, the share of a core one busy thread had while it ran,
// in percent (a single thread's work of q ms quiet takes about q * 100 / that then). The load
// average is read before each case and printed with its figures. The table
// (bench/case_table.h) marks the runs of a figure over its goal, and says how the process of
// a case that failed ended (its exit status, or the signal that ended it).

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_threads.h"
#include "bench/case_table.h"
#include "bench/display_watch.h"
#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "engine/program_statics.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/support/user_keywords.h"
#include "ui/analytics/analytics_table.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/background_release.h"
#include "ui/document/document_controller.h"
#include "ui/document/recent_files.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/sheet/bid_sheet.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/tests/gui/x_server.h"
// The icon modes' window of its own, where the program has one (the benchmark is built from
// one source against programs with and without it).
#if __has_include("ui/list/icon_rows_window.h")
#define HALVORY_ICON_ROWS 1
#include "ui/list/icon_rows_window.h"
#endif

extern char** environ;

namespace halvory {
namespace {

using Clock = std::chrono::steady_clock;

// The small document of the reopen cases.
constexpr long kSmallItems = 100;
// The most items run_selected is run with.
constexpr long kRunSelectedItems = 10000;
// The phases of state_commands to run (--phases=), by name; every phase when empty.
std::vector<std::string> gPhases;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}
// steady_clock is CLOCK_MONOTONIC: the same clock in every process of the machine.
double NowMs() {
  return Ms(Clock::now().time_since_epoch());
}
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// ---------------------------------------------------------------- one case, in its process

// What a case prints: one "name value" line per figure.
void Figure(const std::string& name, double value) {
  std::printf("%s %.3f\n", name.c_str(), value);
  std::fflush(stdout);
}

// Whether a phase of this case failed: its effect or its quiet never came, so its figures
// hold other work than its own. The case then ends with a failing status.
bool gPhaseFailed = false;
// A phase failed: `why` on standard error, and "failed `figures`" on standard output, which
// names the figures whose names begin with `figures` (followed by "_" or alone) to the
// parent, which marks their lines in its table.
void PhaseFailed(const std::string& figures, const std::string& why) {
  std::cerr << why << "\n";
  std::printf("failed %s\n", figures.c_str());
  std::fflush(stdout);
  gPhaseFailed = true;
}

// When the parent started this process (its clock), from the environment.
double SpawnedAtMs() {
  const char* at = std::getenv("WINDOW_BENCH_SPAWNED_AT");
  return at ? std::atof(at) : NowMs();
}

// The resident memory of this process, in MB.
double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Every question is answered Yes; File > Open chooses `document`.
class YesPrompter : public ui::Prompter {
 public:
  static inline std::string document;
  int MessageBox(const std::string&, long, wxWindow*) override { return wxYES; }
  std::string ChooseDocument(bool, const std::string&, wxWindow*) override { return document; }
  std::string ChooseFolder(const std::string&, const std::string&, wxWindow*) override {
    return {};
  }
};

// How long this thread has waited on the run queue, ready to run while others ran (the
// scheduler's statistics; 0 where the kernel keeps none).
double RunQueueWaitMs() {
  double ms = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    unsigned long long run = 0, waited = 0;
    if (std::fscanf(f, "%llu %llu", &run, &waited) == 2) ms = static_cast<double>(waited) / 1e6;
    std::fclose(f);
  }
  return ms;
}

// The window thread's time on a core as a sampling profiler sees it: the kernel takes a
// sample for each millisecond the thread runs (a software clock event of its own, counted
// from a ring buffer that the probe empties). The thread's CPU clock can jump while the
// thread does none of its work: on this kind of shared virtual machine a stall of the
// virtual core, or a preemption, is charged to the thread that held the core (a loop that
// does nothing but read the clocks sees 10 ms and more charged at once). Such a stretch
// shows as CPU time with no sample in it; the program's own work shows in both.
// Unavailable (perf events not allowed) leaves every sampled figure at -1.
class RunSamples {
 public:
  static constexpr double kPeriodMs = 1.0;
  // On the window thread, once.
  static void Start() {
    if (base_) return;
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_CPU_CLOCK;
    attr.sample_period = static_cast<std::uint64_t>(kPeriodMs * 1e6);
    attr.sample_type = PERF_SAMPLE_TIME;
    attr.exclude_hv = 1;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (fd < 0) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, (1 + kDataPages) * page, PROT_READ | PROT_WRITE, MAP_SHARED,
                      static_cast<int>(fd), 0);
    if (base == MAP_FAILED) {
      close(static_cast<int>(fd));
      return;
    }
    base_ = static_cast<perf_event_mmap_page*>(base);
  }
  static bool On() { return base_ != nullptr; }
  // The samples taken so far, in ms of the thread's time on a core (samples lost when the
  // buffer was full count too).
  static double TotalMs() {
    if (!base_) return -1;
    const auto* data = reinterpret_cast<const unsigned char*>(base_) + base_->data_offset;
    const std::uint64_t size = base_->data_size;
    const std::uint64_t head = __atomic_load_n(&base_->data_head, __ATOMIC_ACQUIRE);
    std::uint64_t tail = base_->data_tail;
    const auto read = [&](std::uint64_t at, void* to, size_t bytes) {
      for (size_t i = 0; i < bytes; ++i) static_cast<unsigned char*>(to)[i] = data[(at + i) % size];
    };
    while (tail < head) {
      perf_event_header header{};
      read(tail, &header, sizeof header);
      if (header.size == 0) break;
      if (header.type == PERF_RECORD_SAMPLE) {
        ++samples_;
      } else if (header.type == PERF_RECORD_LOST) {
        std::uint64_t lost[2] = {0, 0};  // id, lost
        read(tail + sizeof header, lost, sizeof lost);
        samples_ += lost[1];
      }
      tail += header.size;
    }
    __atomic_store_n(&base_->data_tail, tail, __ATOMIC_RELEASE);
    return static_cast<double>(samples_) * kPeriodMs;
  }

 private:
  static constexpr size_t kDataPages = 16;
  static inline perf_event_mmap_page* base_ = nullptr;
  static inline std::uint64_t samples_ = 0;
};

// The loop's turns: the window thread's CPU time between two of the main loop's polls,
// the longest since the probe's last reset. Set up with the probe.
class LoopTurnWatch {
 public:
  using Poll = int (*)(void*, unsigned, int);
  static void Start() {
    using Get = Poll (*)(void*);
    using Set = void (*)(void*, Poll);
    auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "g_main_context_get_poll_func"));
    auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "g_main_context_set_poll_func"));
    if (!get || !set || polls_) return;
    polls_ = get(nullptr);
    set(nullptr, &Watched);
  }
  static void Reset() {
    longestMs = 0;
    longestSampledMs = RunSamples::On() ? 0 : -1;
    counting_ = true;
  }
  static void Pause() { counting_ = false; }
  // The window thread's CPU clock at the first look for input after MarkFirstLook, in any
  // loop (a modal window's, a progress window's pump); -1 while none came or without the
  // watch.
  static void MarkFirstLook() {
    firstLookCpuMs = -1;
    markedLook_ = polls_ != nullptr;
  }
  static void EndFirstLook() { markedLook_ = false; }
  static inline double firstLookCpuMs = -1;
  static inline double longestMs = 0;
  // The most time on a core that the samples saw in one turn (RunSamples).
  static inline double longestSampledMs = -1;
  // When that turn began and ended, on the monotonic clock.
  static inline double sampledFromClockMs = 0, sampledToClockMs = 0;

 private:
  static int Watched(void* fds, unsigned count, int timeout) {
    const double cpu = ThreadCpuMs();
    const double sampled = RunSamples::TotalMs();
    if (markedLook_) {
      firstLookCpuMs = cpu;
      markedLook_ = false;
    }
    if (counting_ && turnFromCpu_ >= 0) {
      longestMs = std::max(longestMs, cpu - turnFromCpu_);
      if (RunSamples::On() && sampled - turnFromSampled_ > longestSampledMs) {
        longestSampledMs = sampled - turnFromSampled_;
        sampledFromClockMs = turnFromClockMs_;
        sampledToClockMs = NowMs();
      }
    }
    const int result = polls_(fds, count, timeout);
    turnFromCpu_ = ThreadCpuMs();
    turnFromSampled_ = RunSamples::TotalMs();
    turnFromClockMs_ = NowMs();
    return result;
  }
  static inline Poll polls_ = nullptr;
  static inline bool counting_ = false;
  static inline bool markedLook_ = false;
  static inline double turnFromCpu_ = -1;
  static inline double turnFromSampled_ = 0;
  static inline double turnFromClockMs_ = 0;
};

// The probe: a timeout of the toolkit's main loop itself. The program's own timers wait
// while a progress window pumps; this one comes round whenever the loop does.
//
// A gap between two turns is the window thread's own work (busy, its CPU time), the
// time it was ready to run but the machine ran other threads (queued: the scheduler's
// run-queue wait, from the other processes and the program's own workers alike), and
// the rest, when it slept: waiting for the X server's answers, for a lock, or for the
// loop's next timeout. The longest gap is reported with its three parts.
class Probe {
 public:
  Probe() {
    using Add = unsigned (*)(int, unsigned, int (*)(void*), void*, void (*)(void*));
    if (auto add = reinterpret_cast<Add>(dlsym(RTLD_DEFAULT, "g_timeout_add_full")))
      add(0, 5, &Probe::Tick, this, nullptr);
  }
  // Gaps and busy stretches count from now on.
  void Reset() {
    longestGapMs = longestBusyMs = gapBusyMs = gapQueuedMs = 0;
    longestUnqueuedGapMs = busiestAtMs = 0;
    longestSampledBusyMs = busiestSampledMs = RunSamples::On() ? 0 : -1;
    lastSampled_ = RunSamples::TotalMs();
    ticks = 0;
    counting_ = true;
    lastMs_ = resetMs_ = NowMs();
    LoopTurnWatch::Reset();
    lastCpu_ = ThreadCpuMs();
    lastQueued_ = RunQueueWaitMs();
  }
  void Pause() {
    counting_ = false;
    LoopTurnWatch::Pause();
  }

  double longestGapMs = 0, longestBusyMs = 0;
  // The longest gap's parts: the window thread's CPU time and its run-queue wait.
  double gapBusyMs = 0, gapQueuedMs = 0;
  // The longest gap less the time the thread waited on the run queue in it: what the gap
  // would be on a machine with a core free for the window thread.
  double longestUnqueuedGapMs = 0;
  // When the longest busy stretch ended, after the reset, and when it began on the
  // machine's monotonic clock (a profiler's samples of it can be picked out by their time).
  double busiestAtMs = 0, busiestFromClockMs = 0, busiestToClockMs = 0;
  // The window thread's time on a core as the samples saw it (RunSamples): the most between
  // two turns, and in the longest busy stretch; -1 without samples.
  double longestSampledBusyMs = -1, busiestSampledMs = -1;
  // When the most sampled stretch began and ended, on the monotonic clock.
  double sampledFromClockMs = 0, sampledToClockMs = 0;
  // When the longest gap began and ended, on the monotonic clock.
  double gapFromClockMs = 0, gapToClockMs = 0;
  long ticks = 0;
  double lastTickMs = 0;

 private:
  static int Tick(void* self) {
    static_cast<Probe*>(self)->OnTick();
    return 1;
  }
  void OnTick() {
    const double now = NowMs(), cpu = ThreadCpuMs(), queued = RunQueueWaitMs();
    const double sampledTotal = RunSamples::TotalMs();
    if (counting_ && lastMs_ > 0) {
      const double gap = now - lastMs_, busy = cpu - lastCpu_, waited = queued - lastQueued_;
      const double sampled = sampledTotal - lastSampled_;
      if (RunSamples::On() && sampled > longestSampledBusyMs) {
        longestSampledBusyMs = sampled;
        sampledFromClockMs = lastMs_;
        sampledToClockMs = now;
      }
      if (gap > longestGapMs) {
        longestGapMs = gap;
        gapBusyMs = busy;
        gapQueuedMs = waited;
        gapFromClockMs = lastMs_;
        gapToClockMs = now;
      }
      if (busy > longestBusyMs) {
        longestBusyMs = busy;
        if (RunSamples::On()) busiestSampledMs = sampled;
        busiestAtMs = now - resetMs_;
        busiestFromClockMs = lastMs_;
        busiestToClockMs = now;
      }
      longestUnqueuedGapMs = std::max(longestUnqueuedGapMs, gap - waited);
      ++ticks;
    }
    lastMs_ = now;
    lastCpu_ = cpu;
    lastQueued_ = queued;
    lastSampled_ = sampledTotal;
    lastTickMs = now;
  }
  bool counting_ = false;
  double lastMs_ = 0, lastCpu_ = 0, lastQueued_ = 0, resetMs_ = 0, lastSampled_ = 0;
};

// The probe's figures under `prefix`: the longest gap and busy stretch, and the parts of
// the longest gap.
void GapFigures(const std::string& prefix, const Probe& probe) {
  std::printf("%s_longest_turn_ms %.3f\n", prefix.c_str(), LoopTurnWatch::longestMs);
  std::printf("%s_longest_gap_ms %.3f\n", prefix.c_str(), probe.longestGapMs);
  std::printf("%s_longest_busy_ms %.3f\n", prefix.c_str(), probe.longestBusyMs);
  std::printf("%s_gap_busy_ms %.3f\n", prefix.c_str(), probe.gapBusyMs);
  std::printf("%s_gap_queued_ms %.3f\n", prefix.c_str(), probe.gapQueuedMs);
  std::printf("%s_gap_asleep_ms %.3f\n", prefix.c_str(),
              std::max(0.0, probe.longestGapMs - probe.gapBusyMs - probe.gapQueuedMs));
  std::printf("%s_longest_unqueued_gap_ms %.3f\n", prefix.c_str(), probe.longestUnqueuedGapMs);
  std::printf("%s_busiest_at_ms %.3f\n", prefix.c_str(), probe.busiestAtMs);
  if (RunSamples::On()) {
    std::printf("%s_longest_sampled_turn_ms %.3f\n", prefix.c_str(),
                LoopTurnWatch::longestSampledMs);
    std::printf("%s_longest_sampled_busy_ms %.3f\n", prefix.c_str(), probe.longestSampledBusyMs);
    std::printf("%s_busiest_sampled_ms %.3f\n", prefix.c_str(), probe.busiestSampledMs);
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "%s: the longest busy stretch, %.3f ms of window CPU, from %.3f to %.3f ms of "
               "the monotonic clock\n",
               prefix.c_str(), probe.longestBusyMs, probe.busiestFromClockMs,
               probe.busiestToClockMs);
  std::fprintf(stderr, "%s: the longest gap, %.3f ms, from %.3f to %.3f ms of the monotonic clock\n",
               prefix.c_str(), probe.longestGapMs, probe.gapFromClockMs, probe.gapToClockMs);
  if (RunSamples::On())
    std::fprintf(stderr,
                 "%s: %.0f ms of it sampled on a core; the most sampled stretch, %.0f ms, from "
                 "%.3f to %.3f ms of the monotonic clock\n",
                 prefix.c_str(), probe.busiestSampledMs, probe.longestSampledBusyMs,
                 probe.sampledFromClockMs, probe.sampledToClockMs);
  if (RunSamples::On())
    std::fprintf(stderr,
                 "%s: the most sampled turn, %.0f ms, from %.3f to %.3f ms of the monotonic "
                 "clock\n",
                 prefix.c_str(), LoopTurnWatch::longestSampledMs, LoopTurnWatch::sampledFromClockMs,
                 LoopTurnWatch::sampledToClockMs);
}

// Sees every event first: notes the first paint of any window and the first paint of
// the list's rows once the list holds them.
// With a probe, its gaps count from the first paint on.
class PaintWatch : public wxEventFilter {
 public:
  explicit PaintWatch(Probe* probe = nullptr) : probe_(probe) { wxEvtHandler::AddFilter(this); }
  ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    const double now = NowMs();
    if (firstPaintMs == 0) {
      firstPaintMs = now;
      if (probe_) probe_->Reset();
    }
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    ui::CMainFrame* frame = ui::GetHalvoryApp().MainFrame();
    if (rowsMs == 0 && window && frame && frame->View() && window->GetParent() == frame->View() &&
        frame->View()->GetItemCount() == rowsWanted)
      rowsMs = now;
    return Event_Skip;
  }
  long rowsWanted = 0;
  double firstPaintMs = 0, rowsMs = 0;

 private:
  Probe* probe_;
};

// What the list's rows are now: their count and their build. A refresh or a replace
// puts new rows in the old ones' place, built anew (their memory may be the old rows').
std::pair<int, std::uint64_t> RowsNow() {
  const ui::BidRows& rows = ui::GetHalvoryApp().MainFrame()->View()->Rows();
  return {rows.Count(), rows.BuildStamp()};
}

// Times the first paint of the list's rows window once its rows are no longer those it
// held when the watch was armed (the first paint after the new rows took the old ones'
// place): the paint is run by the watch itself, inside the one event, so its figures
// are that paint's own: the window thread's CPU time and the wall time.
class SwapPaintWatch : public wxEventFilter {
 public:
  SwapPaintWatch() { wxEvtHandler::AddFilter(this); }
  ~SwapPaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  // From now on, the first paint after the rows change is timed.
  void Arm() {
    before_ = RowsNow();
    armed_ = true;
  }
  int FilterEvent(wxEvent& event) override {
    if (!armed_ || inside_ || event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    ui::CMainFrame* frame = ui::GetHalvoryApp().MainFrame();
    // The list's rows window (its header is a child of the list too).
    if (!window || !frame || !frame->View() ||
        static_cast<const void*>(window) != static_cast<const void*>(frame->View()->m_mainWin) ||
        RowsNow() == before_)
      return Event_Skip;
    armed_ = false;
    inside_ = true;
    const double cpu = ThreadCpuMs(), wall = NowMs();
    const bool handled = window->GetEventHandler()->ProcessEvent(event);
    cpuMs = ThreadCpuMs() - cpu;
    wallMs = NowMs() - wall;
    inside_ = false;
    painted = true;
    return handled ? Event_Processed : Event_Ignore;
  }
  bool painted = false;
  double cpuMs = 0, wallMs = 0;

 private:
  std::pair<int, std::uint64_t> before_{};
  bool armed_ = false, inside_ = false;
};

wxWindow* IconsWindow();

// Times every paint of the list's rows window and of the icons' window: each paint is run
// by the watch itself, inside the one event, so its figure is that paint's own window-thread
// CPU time.
class PaintTimes : public wxEventFilter {
 public:
  PaintTimes() { wxEvtHandler::AddFilter(this); }
  ~PaintTimes() override { wxEvtHandler::RemoveFilter(this); }
  void Reset() { cpuMs_.clear(); }
  int FilterEvent(wxEvent& event) override {
    if (inside_ || event.GetEventType() != wxEVT_PAINT) return Event_Skip;
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    ui::CMainFrame* frame = ui::GetHalvoryApp().MainFrame();
    if (!window || !frame || !frame->View()) return Event_Skip;
    if (static_cast<const void*>(window) != static_cast<const void*>(frame->View()->m_mainWin) &&
        window != IconsWindow())
      return Event_Skip;
    inside_ = true;
    const double cpu = ThreadCpuMs();
    const bool handled = window->GetEventHandler()->ProcessEvent(event);
    cpuMs_.push_back(ThreadCpuMs() - cpu);
    inside_ = false;
    return handled ? Event_Processed : Event_Ignore;
  }
  // The paints' count, the median and the longest of their CPU times and how many took
  // over `goalMs`, as figures under `prefix`.
  void Figures(const std::string& prefix, double goalMs = 16) const {
    std::vector<double> sorted = cpuMs_;
    std::sort(sorted.begin(), sorted.end());
    Figure(prefix + "_paints", static_cast<double>(sorted.size()));
    Figure(prefix + "_paint_median_cpu_ms", sorted.empty() ? 0 : sorted[sorted.size() / 2]);
    Figure(prefix + "_paint_longest_cpu_ms", sorted.empty() ? 0 : sorted.back());
    Figure(prefix + "_paints_over_goal",
           static_cast<double>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), goalMs)));
  }

 private:
  std::vector<double> cpuMs_;
  bool inside_ = false;
};

// The first paint's figures under `prefix`, or a note that none came.
void FirstPaintFigures(const std::string& prefix, const SwapPaintWatch& watch) {
  if (!watch.painted) {
    PhaseFailed(prefix + "_first_paint",
                prefix + ": the rows window was not painted after its rows were replaced");
    return;
  }
  Figure(prefix + "_first_paint_cpu_ms", watch.cpuMs);
  Figure(prefix + "_first_paint_ms", watch.wallMs);
}

// The main loop until `done` holds (looked at every 20 ms) or `limit` passes.
void RunLoop(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  wxGUIEventLoop loop;
  const Clock::time_point start = Clock::now();
  wxTimer check;
  // Ended only while it is the loop that runs: a modal window the program opened meanwhile
  // runs a loop of its own inside this one, and this one ends once that one has.
  // Looked at again 20 ms after a look ends, not every 20 ms: a look that takes that long
  // (one that reads every item of a million) would be due again at once, and a progress
  // window's pump, which goes on while anything is due, would never end.
  check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if ((done() || Clock::now() - start > limit) && loop.IsRunning())
      loop.Exit();
    else
      check.StartOnce(20);
  });
  check.StartOnce(20);
  loop.Run();
  check.Stop();
}
void Pause(std::chrono::milliseconds time) {
  RunLoop([] { return false; }, time);
}

// Tells when the window has gone quiet: looked at now and then (every 20 ms or so), it
// holds once the window thread has used no more CPU time over the last kQuietMs than it
// uses at rest (the idle passes, the clock), measured before (Rest), and kQuietCpuMs,
// and then says when that quiet stretch began and the CPU time used up to it.
class QuietWatch {
 public:
  static constexpr double kQuietMs = 300, kQuietCpuMs = 2;
  QuietWatch() { Start(); }
  // The window thread's CPU time at rest over `time` of the main loop; the watch starts
  // after it.
  void Rest(std::chrono::milliseconds time);
  void Start() {
    startMs_ = NowMs();
    startCpu_ = ThreadCpuMs();
    samples_.clear();
  }
  bool Look() {
    const double now = NowMs(), cpu = ThreadCpuMs();
    samples_.push_back({now, cpu});
    // The oldest sample kept is the last one at least kQuietMs old.
    while (samples_.size() > 1 && samples_[1].ms <= now - kQuietMs)
      samples_.erase(samples_.begin());
    const Sample& from = samples_.front();
    lastWindowCpuMs = cpu - from.cpu;
    if (from.ms > now - kQuietMs || lastWindowCpuMs >= restCpuMs + kQuietCpuMs) return false;
    quietMs = from.ms - startMs_;
    cpuMs = from.cpu - startCpu_;
    return true;
  }
  // From the watch's start to the quiet stretch: wall time and the window thread's CPU.
  double quietMs = 0, cpuMs = 0;
  // The window thread's CPU time at rest in kQuietMs, and in the last kQuietMs looked at.
  double restCpuMs = 0, lastWindowCpuMs = 0;

 private:
  struct Sample {
    double ms, cpu;
  };
  double startMs_ = 0, startCpu_ = 0;
  std::vector<Sample> samples_;
};

// The main loop until the window is quiet (or `limit` passes), from `watch`'s start.
bool RunUntilQuiet(QuietWatch& watch, std::chrono::milliseconds limit) {
  bool quiet = false;
  RunLoop([&] { return quiet = watch.Look(); }, limit);
  return quiet;
}

void QuietWatch::Rest(std::chrono::milliseconds time) {
  const double cpu = ThreadCpuMs();
  Pause(time);
  restCpuMs = (ThreadCpuMs() - cpu) * kQuietMs / static_cast<double>(time.count());
  Start();
}

// Runs `step` from inside the main loop and comes back when the loop has turned again.
void FromTheLoop(const std::function<void()>& step) {
  bool done = false;
  wxTheApp->CallAfter([&] {
    step();
    done = true;
  });
  RunLoop([&] { return done; }, std::chrono::seconds(120));
}

ui::CMainFrame* Frame() {
  return ui::GetHalvoryApp().MainFrame();
}
void Command(int command) {
  wxCommandEvent event(wxEVT_MENU, ui::WxId(command));
  Frame()->ProcessWindowEvent(event);
}
bool AllChecked() {
  for (const auto& item : ui::GetHalvoryApp().Documents().Doc().GetBidList())
    if (item->GetRunning()) return false;
  return true;
}

// The same test while a run goes on, asked again and again from the window's loop: it
// goes on from the first item it found running the last time, so that each look costs
// what ended since the last one rather than a walk over every item (a million-item walk
// on the window thread is the probe's own work, not the program's). After the run, the
// full walk (AllChecked) says whether every item really ended.
class RunEnded {
 public:
  bool operator()() {
    const auto& items = ui::GetHalvoryApp().Documents().Doc().GetBidList();
    if (next_ > items.size()) next_ = 0;
    while (next_ < items.size() && !items[next_]->GetRunning()) ++next_;
    return next_ == items.size();
  }

 private:
  std::size_t next_ = 0;
};

// A profile of its own with the fake engine, and the program started on `document`.
class Program {
 public:
  explicit Program(const std::string& document) {
    folder_ = std::string(std::getenv("HALVORY_GUI_HOME")) + "/p" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
    line_.profilePath = folder_ + "/profile.ini";
    line_.documentPath = document;
    platform::FileProfile profile(line_.profilePath);
    profile.WriteInt("Settings", "threadCount", 48);
    engines_ = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
  }
  const std::string& ProfilePath() const { return line_.profilePath; }
  bool Start() {
    started_ = ui::GetHalvoryApp().InitInstance(line_);
    if (started_) ProgramStatics::Current().changeLists.SetRunPause(std::chrono::milliseconds(0));
    return started_;
  }
  ~Program() {
    if (Frame()) {
      Frame()->Close(true);
      RunLoop([] { return Frame() == nullptr; }, std::chrono::seconds(60));
    }
    Exit();
    platform::SetAppProfile(nullptr);
  }
  // The program's shutdown, once its window is gone: every write of its profile made.
  void Exit() {
    if (started_) ui::GetHalvoryApp().ExitInstance();
    started_ = false;
  }

 private:
  std::string folder_;
  ui::CommandLine line_;
  std::vector<fakes::RunningEngineFake> engines_;
  bool started_ = false;
};

// The program up on `document` of `items` items, every row shown and a second passed.
bool StartShown(Program& program, long items) {
  if (!program.Start()) return false;
  RunLoop([&] { return Frame() && Frame()->View()->GetItemCount() == items; },
          std::chrono::seconds(60));
  Pause(std::chrono::seconds(1));
  return true;
}

int CaseLoad(const std::string& document, bool onThread) {
  CHalvoryDoc doc;
  bool loaded = false;
  if (onThread)
    std::thread([&] { loaded = doc.OnOpenDocument(document); }).join();
  else
    loaded = doc.OnOpenDocument(document);
  if (!loaded) return 1;
  Figure("load_ms", NowMs() - SpawnedAtMs());
  return 0;
}

int CaseOpen(const std::string& document, long items, Probe& probe) {
  PaintWatch paints(&probe);
  paints.rowsWanted = items;
  Program program(document);
  if (!program.Start()) return 1;
  RunLoop([&] { return paints.rowsMs > 0; }, std::chrono::seconds(60));
  if (items > 0 && paints.rowsMs == 0) {
    PhaseFailed("rows", "open " + std::to_string(items) + ": the rows not painted within a minute");
    return 1;
  }
  // The rows are up once the loop has come round after their paint.
  const double rowsUp = probe.lastTickMs;
  Pause(std::chrono::seconds(1));
  const double spawned = SpawnedAtMs();
  Figure("open_ms", paints.firstPaintMs - spawned);
  if (items > 0) {
    Figure("rows_ms", rowsUp - spawned);
    GapFigures("open", probe);
  }
  Figure("rss_mb", ResidentMb());
  return 0;
}

// File > Open of `document` from the main loop; back when its `items` rows are shown.
bool OpenFromMenu(const std::string& document, long items) {
  YesPrompter::document = document;
  FromTheLoop([] { Command(ui::cmd::kFileOpen); });
  RunLoop([&] { return Frame()->View()->GetItemCount() == items; }, std::chrono::seconds(120));
  return Frame()->View()->GetItemCount() == items;
}

// The memory of every document let go of has been freed and given back.
double ResidentAfterReleases() {
  ui::JoinBackgroundReleases();
  Pause(std::chrono::milliseconds(200));
  return ResidentMb();
}

int CaseReopen(const std::string& document, long items, const std::string& small,
               bool smallAfter, Probe& probe) {
  Program program(small);
  if (!StartShown(program, kSmallItems)) return 1;
  const double before = ResidentAfterReleases();
  if (!smallAfter) probe.Reset();
  const double start = NowMs();
  if (!OpenFromMenu(document, items)) return 1;
  const double shown = NowMs() - start;
  Pause(std::chrono::seconds(1));
  if (!smallAfter) {
    GapFigures("reopen", probe);
    Figure("reopen_rows_ms", shown);
    Figure("rss_mb", ResidentAfterReleases());
    return 0;
  }
  probe.Reset();
  if (!OpenFromMenu(small, kSmallItems)) return 1;
  Pause(std::chrono::seconds(1));
  GapFigures("reopen", probe);
  Figure("rss_before_mb", before);
  Figure("rss_released_mb", ResidentAfterReleases());
  return 0;
}

// Watches the program's progress window: from its show to its end, `probe` counts (its
// gaps and busy stretches are those of the progress window's time alone), and its time up.
class ProgressUpWatch : public wxEventFilter {
 public:
  explicit ProgressUpWatch(Probe& probe) : probe_(probe) { wxEvtHandler::AddFilter(this); }
  ~ProgressUpWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_SHOW && !window_ && !done &&
        static_cast<wxShowEvent&>(event).IsShown()) {
      if (auto* window = dynamic_cast<ui::CProgressWnd*>(event.GetEventObject())) {
        window_ = window;
        upMs_ = NowMs();
        probe_.Reset();
      }
    } else if (event.GetEventType() == wxEVT_DESTROY && window_ &&
               event.GetEventObject() == window_) {
      probe_.Pause();
      upForMs = NowMs() - upMs_;
      window_ = nullptr;
      done = true;
    }
    return Event_Skip;
  }
  bool done = false;
  double upForMs = 0;

 private:
  Probe& probe_;
  const void* window_ = nullptr;
  double upMs_ = 0;
};

int CaseRefresh(const std::string& document, long items, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  // A probe of its own for the progress window's time; it lives as long as the process
  // (its timeout stays on the loop).
  static Probe* const progressProbe = new Probe;
  ProgressUpWatch progressUp(*progressProbe);
  // The reference: the same rows built and sorted in one go, nothing else in between, on
  // a thread of its own (its CPU time), which frees them too: rows made and freed here
  // would leave the window thread's heap with a million freed blocks to merge, a cost
  // of the benchmark's, not the refresh's.
  double bareMs = 0;
  std::thread([&] {
    const double cpu = ThreadCpuMs();
    ui::BidRows rows;
    rows.Rebuild(ui::GetHalvoryApp().Documents().Doc().GetBidList());
    rows.Sort(0, true);
    bareMs = ThreadCpuMs() - cpu;
  }).join();
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  SwapPaintWatch firstPaint;
  firstPaint.Arm();
  probe.Reset();
  // From the key to a quiet list: the command's own call, and everything the window
  // thread does after it until it has gone quiet (the paint of the new rows, the bursts).
  double commandMs = 0;
  FromTheLoop([&] {
    const double cpu = ThreadCpuMs();
    Command(ui::cmd::kRefresh);
    commandMs = ThreadCpuMs() - cpu;
  });
  if (!RunUntilQuiet(watch, std::chrono::seconds(60))) {
    PhaseFailed("refresh", "refresh: the window did not go quiet: " +
                               std::to_string(watch.lastWindowCpuMs) + " ms");
    return 1;
  }
  GapFigures("refresh", probe);
  Figure("refresh_cpu_ms", watch.cpuMs);
  Figure("refresh_quiet_ms", watch.quietMs);
  Figure("rest_cpu_ms", watch.restCpuMs);
  Figure("refresh_command_cpu_ms", commandMs);
  Figure("rows_built_cpu_ms", bareMs);
  FirstPaintFigures("refresh", firstPaint);
  // The progress window shows only at many items (kProgressItems).
  if (progressUp.done) {
    GapFigures("refresh_progress", *progressProbe);
    Figure("refresh_progress_up_ms", progressUp.upForMs);
    Figure("refresh_progress_rows_shown", Frame()->View()->GetCountPerPage());
  }
  return 0;
}

int CaseRun(const std::string& document, long items, bool selectAll, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  if (selectAll) {
    // Ctrl+A repaints every row on screen at once.
    probe.Reset();
    FromTheLoop([] { Command(ui::cmd::kSelectAll); });
    Pause(std::chrono::milliseconds(300));
    GapFigures("select_all", probe);
    if (Frame()->View()->GetSelectedItemCount() != items)
      PhaseFailed("select_all", "run_selected " + std::to_string(items) +
                                    ": not every row selected 300 ms after Ctrl+A");
  }
  probe.Reset();
  double clickMs = 0;
  const Clock::time_point start = Clock::now();
  FromTheLoop([&] {
    const double cpu = ThreadCpuMs();
    Command(ui::cmd::kStartAll);
    clickMs = ThreadCpuMs() - cpu;
  });
  RunLoop(RunEnded(), std::chrono::seconds(items > 20000 ? 60 : 120));
  Figure("start_all_click_cpu_ms", clickMs);
  GapFigures("run", probe);
  Figure("run_seconds", Ms(Clock::now() - start) / 1000);
  Figure("run_all_checked", AllChecked() ? 1 : 0);
  return 0;
}

int CaseMouse(const std::string& document, long items) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  // The reference: one paint of every row on screen.
  std::vector<double> paints;
  for (int i = 0; i < 3; ++i) {
    FromTheLoop([&] {
      const double cpu = ThreadCpuMs();
      view->Refresh();
      view->Update();
      paints.push_back(ThreadCpuMs() - cpu);
    });
  }
  std::sort(paints.begin(), paints.end());
  // Moves between two points inside the list, each followed by 1.5 s of the loop.
  const wxRect rect = view->GetScreenRect();
  const wxPoint points[] = {{rect.x + rect.width / 3, rect.y + rect.height / 2},
                            {rect.x + 2 * rect.width / 3, rect.y + rect.height / 3}};
  // What the window thread does in the same time without a move.
  const double idleFrom = ThreadCpuMs();
  Pause(std::chrono::milliseconds(1500));
  const double idle = ThreadCpuMs() - idleFrom;
  wxUIActionSimulator mouse;
  std::vector<double> moves;
  for (int i = 0; i < 4; ++i) {
    const double cpu = ThreadCpuMs();
    mouse.MouseMove(points[i % 2]);
    Pause(std::chrono::milliseconds(1500));
    moves.push_back(ThreadCpuMs() - cpu);
  }
  // The first move enters the window; the figure is the median of the others.
  std::sort(moves.begin() + 1, moves.end());
  Figure("mouse_move_cpu_ms", moves[2]);
  // The move's own cost: beyond what the same time costs without one.
  Figure("mouse_move_extra_cpu_ms", std::max(0.0, moves[2] - idle));
  Figure("list_paint_cpu_ms", paints[1]);
  Figure("no_move_cpu_ms", idle);
  return 0;
}

wxWindow* RowsWindow();

int CasePaint(const std::string& document, long items, bool running) {
  constexpr int kPaints = 15;
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  wxWindow* rows = RowsWindow();
  if (!rows) return 1;
  if (running) {
    FromTheLoop([] { Command(ui::cmd::kStartAll); });
    Pause(std::chrono::seconds(2));
  }
  const auto texts = [view] {
    long n = 0;
    for (const int painted : view->PaintedTexts()) n += painted;
    return n;
  };
  std::vector<double> own, byList;
  long ownTexts = 0, listTexts = 0, measured = 0;
  for (int i = 0; i < 2 * kPaints; ++i) {
    const bool list = i % 2 == 1;
    long drawn = 0;
    FromTheLoop([&] {
      view->LeaveRowsToList(list);
      const long before = texts(), measuredBefore = view->MeasuredCells();
      const double cpu = ThreadCpuMs();
      rows->Refresh();
      view->Update();
      (list ? byList : own).push_back(ThreadCpuMs() - cpu);
      drawn = texts() - before;
      measured += view->MeasuredCells() - measuredBefore;
      view->LeaveRowsToList(false);
    });
    if (drawn < view->GetCountPerPage()) {
      std::cerr << "paint: " << drawn << " texts drawn, fewer than the rows on screen\n";
      return 1;
    }
    (list ? listTexts : ownTexts) = drawn;
    Pause(std::chrono::milliseconds(150));
  }
  const std::string prefix = running ? "paint_run" : "paint";
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  Figure(prefix + "_own_cpu_ms", median(own));
  Figure(prefix + "_own_max_cpu_ms", *std::max_element(own.begin(), own.end()));
  Figure(prefix + "_list_cpu_ms", median(byList));
  Figure(prefix + "_list_max_cpu_ms", *std::max_element(byList.begin(), byList.end()));
  Figure(prefix + "_own_texts", static_cast<double>(ownTexts));
  Figure(prefix + "_list_texts", static_cast<double>(listTexts));
  // Texts the view's own paints cut and measured, on average: those that changed.
  Figure(prefix + "_own_measured", static_cast<double>(measured) / kPaints);
  if (running) FromTheLoop([] { Command(ui::cmd::kStopAll); });
  return 0;
}

// Start All, and two seconds later the window closed while the items run: the close's
// window-thread CPU time.
void CloseWhileItemsRun() {
  Command(ui::cmd::kStartAll);
  Pause(std::chrono::seconds(2));
  const double cpu = ThreadCpuMs();
  Frame()->Close(true);
  RunLoop([] { return Frame() == nullptr; }, std::chrono::seconds(60));
  Figure("close_cpu_ms", ThreadCpuMs() - cpu);
  if (Frame()) PhaseFailed("close", "close: the window still up 60 s after it was closed");
}

// Stop All and the close: the question of Stop All is answered at once by the
// benchmark's prompter, so its window (and the user's answer) is left out of both
// figures: each counts from the answer.
int CaseStopClose(const std::string& document, long items) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  QuietWatch stop;
  stop.Rest(std::chrono::milliseconds(1500));
  Command(ui::cmd::kSelectAll);
  Command(ui::cmd::kStartAll);
  Pause(std::chrono::seconds(2));
  // From the answer: the command's own call, and on to a quiet list (every stopped
  // item's row is rewritten by the bursts that follow, a few hundred rows at a time).
  stop.Start();
  const double stopCpu = ThreadCpuMs(), stopAt = NowMs();
  Command(ui::cmd::kStopAll);
  Figure("stop_all_cpu_ms", ThreadCpuMs() - stopCpu);
  // A list that has not gone quiet by the limit gets figures up to the limit (its
  // stop_all_quiet is 0, and its lines are marked failed); the close is measured all the
  // same.
  constexpr auto kQuietLimit = std::chrono::seconds(120);
  if (RunUntilQuiet(stop, kQuietLimit)) {
    Figure("stop_all_quiet", 1);
    Figure("stop_all_quiet_cpu_ms", stop.cpuMs);
    Figure("stop_all_quiet_ms", stop.quietMs);
  } else {
    PhaseFailed("stop_all_quiet",
                "stop_close " + std::to_string(items) + ": the list was not quiet " +
                    std::to_string(kQuietLimit.count()) +
                    " s after Stop All (its last 300 ms: " + std::to_string(stop.lastWindowCpuMs) +
                    " ms of window CPU); stop_all_quiet_cpu_ms and _ms are up to then");
    Figure("stop_all_quiet", 0);
    Figure("stop_all_quiet_cpu_ms", ThreadCpuMs() - stopCpu);
    Figure("stop_all_quiet_ms", NowMs() - stopAt);
  }
  CloseWhileItemsRun();
  return 0;
}

// The walks of the window thread over every item, one after another in one program: the
// minute tick with no item running, Start All's click, the tick while the items run
// (while the start goes on, and again once every item is armed),
// Stop All until the list is quiet (or 30 s), and the close while they run. Each with its
// longest gap and busy stretch and the command's own CPU time.
int CaseWalks(const std::string& document, long items, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  const auto phase = [&](const char* name, const std::function<void()>& command,
                         std::chrono::milliseconds after) {
    probe.Reset();
    double cpu = 0;
    FromTheLoop([&] {
      const double from = ThreadCpuMs();
      command();
      cpu = ThreadCpuMs() - from;
    });
    Pause(after);
    Figure(std::string(name) + "_command_cpu_ms", cpu);
    GapFigures(name, probe);
  };
  phase("tick_idle", [&] { view->OnAutomationTick(); }, std::chrono::seconds(3));
  phase("start", [] { Command(ui::cmd::kStartAll); }, std::chrono::seconds(2));
  phase("tick_run", [&] { view->OnAutomationTick(); }, std::chrono::seconds(3));
  // The start is over by now: every item started is armed.
  phase("tick_armed", [&] { view->OnAutomationTick(); }, std::chrono::seconds(3));
  QuietWatch stop;
  stop.Rest(std::chrono::milliseconds(1500));
  probe.Reset();
  stop.Start();
  const double stopCpu = ThreadCpuMs();
  Command(ui::cmd::kStopAll);
  Figure("stop_command_cpu_ms", ThreadCpuMs() - stopCpu);
  const bool quiet = RunUntilQuiet(stop, std::chrono::seconds(30));
  if (!quiet)
    PhaseFailed("stop", "walks " + std::to_string(items) + ": not quiet 30 s after Stop All");
  Figure("stop_quiet_ms", quiet ? stop.quietMs : -1);
  Figure("stop_quiet_cpu_ms", quiet ? stop.cpuMs : -1);
  GapFigures("stop", probe);
  CloseWhileItemsRun();
  return 0;
}

// Whether every item of the document meets `meets`, looked at kItemsPerLook items a look
// from where the last look stopped, and no longer than kLookTime: a look costs the window
// thread a fraction of a millisecond whatever the items, beside the pieces the probe
// measures. At a million items on a loaded machine an item's look can take microseconds
// (its memory in no cache), and 5 000 of them took 17 ms in one look, counted as the
// command's own piece. An item that met it once is taken to go on meeting it (each use
// waits for a change that nothing undoes meanwhile).
class EveryItem {
 public:
  static constexpr std::size_t kItemsPerLook = 5000, kItemsPerTimeLook = 16;
  static constexpr auto kLookTime = std::chrono::microseconds(500);
  explicit EveryItem(std::function<bool(const Bump&)> meets) : meets_(std::move(meets)) {}
  bool operator()() {
    const auto& items = ui::GetHalvoryApp().Documents().Doc().GetBidList();
    if (next_ > items.size()) next_ = 0;
    const std::size_t end = std::min(items.size(), next_ + kItemsPerLook);
    const Clock::time_point until = Clock::now() + kLookTime;
    for (std::size_t looked = 1; next_ < end && meets_(*items[next_]); ++looked) {
      ++next_;
      if (looked % kItemsPerTimeLook == 0 && Clock::now() >= until) break;
    }
    return next_ == items.size();
  }

 private:
  std::function<bool(const Bump&)> meets_;
  std::size_t next_ = 0;
};

// Waits until every walk and command given so far has had its turn: a call handed now to
// the view's own line of commands (which runs it at once when nothing waits, else after
// the walks and commands before it, and after those they start themselves) has run. False
// when it has not within `limit`.
bool LineDone(std::chrono::seconds limit) {
  auto ran = std::make_shared<bool>(false);
  FromTheLoop([ran] { Frame()->View()->Follow([ran] { *ran = true; }); });
  if (!*ran) RunLoop([ran] { return *ran; }, limit);
  return *ran;
}

// The commands that walk every item or row, and commands clicked during a walk: Set All To
// Active; Select Active with half the items Active (the other half set back to Watch
// outside the figures); Start Selected of that half; Stop Selected of it; Stop All; then
// Start All with Ctrl+A and Refresh clicked 100 ms apart, and Ctrl+A 100 ms into Stop All;
// then Bid Properties and Delete of the Active half. Each phase takes its rest rate with
// no walk or command in line, waits for its commands' effect on the items, the rows or
// the document (every item Active, the half selected, started, stopped, every row
// selected and the selection gone with the refresh, the sheet answered and its change in
// every selected item, the items gone) and for every walk and command in line to have had
// its turn, then for a quiet list (Start Selected: a second more, its items run on); a
// phase whose effect or end does not come within kPhaseLimit fails the case there, one not
// quiet 120 s after them is marked failed and the case goes on (it fails at its end), as
// are Properties and Delete when items still run 120 s after the Stop All before them.
// Each one's
// longest gap and busy stretch (goals: 50 ms; 16 ms for a command during a walk, 100 ms
// for Stop All), its command's CPU time and the time to its effect and end (_done_ms).
wxDialog* ModalDialog();

int CaseStateCommands(const std::string& document, long items, Probe& probe) {
  constexpr auto kPhaseLimit = std::chrono::seconds(600);
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  // Items at even places are Active once the half is set back to Watch.
  const long active = (items + 1) / 2;
  struct Step {
    int command;
    std::function<void()> after;  // right after the command's call, outside its CPU time
  };
  // The commands given 100 ms apart from the loop; the figures once `effect` holds, every
  // walk and command in line had its turn and (with `toQuiet`) the list is quiet.
  const auto phase = [&](const char* name, const std::vector<Step>& steps, const char* effectName,
                         const std::function<bool()>& effect, bool toQuiet) {
    const std::string prefix = std::string(name) + " " + std::to_string(items) + ": ";
    if (!gPhases.empty() && std::find(gPhases.begin(), gPhases.end(), name) == gPhases.end())
      return true;
    if (!LineDone(kPhaseLimit)) {
      PhaseFailed(name, prefix + "the walks before it still in line " +
                            std::to_string(kPhaseLimit.count()) + " s on");
      return false;
    }
    QuietWatch quiet;
    quiet.Rest(std::chrono::milliseconds(1000));
    probe.Reset();
    quiet.Start();
    const double from = NowMs();
    double cpu = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) Pause(std::chrono::milliseconds(100));
      FromTheLoop([&] {
        const double at = ThreadCpuMs();
        Command(steps[i].command);
        cpu = std::max(cpu, ThreadCpuMs() - at);
        if (steps[i].after) steps[i].after();
      });
    }
    if (!effect()) RunLoop(effect, kPhaseLimit);
    if (!effect()) {
      PhaseFailed(name, prefix + effectName + ": not seen " + std::to_string(kPhaseLimit.count()) +
                            " s after the command");
      return false;
    }
    if (!LineDone(kPhaseLimit)) {
      PhaseFailed(name, prefix + "its walks still in line " + std::to_string(kPhaseLimit.count()) +
                            " s after its effect");
      return false;
    }
    const double done = NowMs() - from;
    if (!toQuiet)
      Pause(std::chrono::seconds(1));
    else if (!RunUntilQuiet(quiet, std::chrono::seconds(120)))
      PhaseFailed(name,
                  prefix + "not quiet 120 s after its walks (its figures hold what came after)");
    Figure(std::string(name) + "_command_cpu_ms", cpu);
    Figure(std::string(name) + "_done_ms", done);
    GapFigures(name, probe);
    // After the last phase named, the case ends.
    if (!gPhases.empty() && name == gPhases.back()) {
      std::fflush(stdout);
      _exit(gPhaseFailed ? 1 : 0);
    }
    return true;
  };
  const auto selected = [view] { return static_cast<long>(view->GetSelectedItemCount()); };
  const auto isActive = [](const Bump& item) { return item.GetState() == ItemState::Active; };
  const auto runsOrArmed = [](const Bump& item) {
    return item.GetRunning() != 0 || item.GetStartDelayArmed() != 0;
  };
  using namespace ui::cmd;
  if (!phase("set_all_active", {{kSetAllActive, {}}}, "every item Active", EveryItem(isActive),
             true))
    return 1;
  FromTheLoop([] {
    const auto& list = ui::GetHalvoryApp().Documents().Doc().GetBidList();
    for (std::size_t i = 1; i < list.size(); i += 2) list[i]->SetState(ItemState::Watch);
  });
  if (!phase(
          "select_active", {{kSelectActive, {}}}, "the Active half selected",
          [&] { return selected() == active; }, true))
    return 1;
  Figure("select_active_rows", static_cast<double>(selected()));
  if (!phase("start_selected", {{kStartSelected, {}}}, "every Active item started",
             EveryItem([&](const Bump& item) { return !isActive(item) || runsOrArmed(item); }),
             false))
    return 1;
  if (!phase("stop_selected", {{kStopSelected, {}}}, "every Active item stopped",
             EveryItem([&](const Bump& item) { return !isActive(item) || !runsOrArmed(item); }),
             true))
    return 1;
  if (!phase("stop_all_walk", {{kStopAll, {}}}, "every item stopped",
             EveryItem([&](const Bump& item) { return !runsOrArmed(item); }), true))
    return 1;
  // Ctrl+A selects every row at once; the refresh that follows the start's walk makes the
  // rows again, without a selection.
  bool allSelected = false;
  EveryItem allStarted(runsOrArmed);
  if (!phase(
          "start_all_select_all_refresh",
          {{kStartAll, {}},
           {kSelectAll, [&] { allSelected = selected() == items; }},
           {kRefresh, {}}},
          "every item started, every row selected, then none with the new rows",
          [&] { return allStarted() && allSelected && selected() == 0; }, true))
    return 1;
  EveryItem allStoppedAgain([&](const Bump& item) { return !runsOrArmed(item); });
  if (!phase(
          "stop_all_select_all", {{kStopAll, {}}, {kSelectAll, {}}},
          "every item stopped and every row selected",
          [&] { return allStoppedAgain() && selected() == items; }, true))
    return 1;
  // Bid Properties and Delete over the Active half of the items, selected (outside the
  // figures): the sheet answered OK with the maximum bid changed, copied into every item
  // (the prompter says Yes), and Delete answered Yes to All.
  // Every item's pass ends first (a running item refuses both).
  const auto idle = [] {
    for (const auto& item : ui::GetHalvoryApp().Documents().Doc().GetBidList())
      if (item->GetRunning() || item->GetStartDelayArmed() || item->GetChangeQueued())
        return false;
    return true;
  };
  RunLoop(idle, std::chrono::seconds(120));
  if (!idle()) {
    // The phases after it would time their items' passes too, and Delete refuses them.
    const std::string why =
        "state_commands " + std::to_string(items) + ": items still run 120 s after Stop All";
    for (const char* after : {"properties_half", "delete_half"})
      if (gPhases.empty() || std::find(gPhases.begin(), gPhases.end(), after) != gPhases.end())
        PhaseFailed(after, why);
  }
  FromTheLoop([] { Command(kSelectActive); });
  RunLoop([&] { return selected() == active; }, kPhaseLimit);
  Figure("half_selected_rows", static_cast<double>(selected()));
  if (selected() != active) {
    PhaseFailed("half_selected_rows", "state_commands " + std::to_string(items) +
                                          ": the Active half not selected for Properties");
    return 1;
  }
  wxTimer answer;
  int sheets = 0, questions = 0;
  answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* dialog = ModalDialog();
    if (auto* sheet = dynamic_cast<ui::BidPS*>(dialog)) {
      ++sheets;
      static_cast<wxTextCtrl*>(sheet->Page(ui::kSheetStandard)->FindWindow(1013))->SetValue("2.75");
      if (!sheet->TryOk(false)) sheet->EndModal(wxID_CANCEL);
    } else if (dynamic_cast<ui::YesNoAllDlg*>(dialog)) {
      ++questions;
      if (wxWindow* button = dialog->FindWindow(ui::kIdYesToAll)) {
        wxCommandEvent yesToAll(wxEVT_BUTTON, ui::kIdYesToAll);
        yesToAll.SetEventObject(button);
        button->ProcessWindowEvent(yesToAll);
      } else {
        dialog->EndModal(wxID_CANCEL);
      }
    } else if (dialog) {
      std::cerr << "state_commands " << items << ": an unlooked-for dialog ("
                << wxString(dialog->GetClassInfo()->GetClassName()).utf8_string() << ", \""
                << dialog->GetTitle().utf8_string()
                << "\"), closed\n";
      dialog->EndModal(wxID_CANCEL);
    }
  });
  answer.Start(20);
  if (!phase(
          "properties_half", {{kBidProperties, {}}},
          "the sheet answered and its maximum bid in every Active item",
          [&, changed = EveryItem([&](const Bump& item) {
                return !isActive(item) || std::abs(item.GetBidMax() - 2.75) < 1e-9;
              })]() mutable { return sheets > 0 && changed(); },
          true))
    return 1;
  Figure("properties_half_sheets", sheets);
  const auto left = [] {
    return static_cast<long>(ui::GetHalvoryApp().Documents().Doc().GetBidList().size());
  };
  if (!phase(
          "delete_half", {{kDeleteBid, {}}}, "the Active half gone",
          [&] { return questions > 0 && left() == items - active; }, true))
    return 1;
  answer.Stop();
  Figure("delete_half_questions", questions);
  Figure("delete_half_items_left", static_cast<double>(left()));
  return 0;
}

// The once-a-minute automation tick, driven as its timer drives it, with the items idle
// and then while Start All runs them: the longest gap and busy stretch from the tick on
// (idle: until the list is quiet again; running: for kTickRunWatch after it, beside the
// same time just before the tick, which is the run's own), and the tick's own call.
int CaseTick(const std::string& document, long items, Probe& probe) {
  constexpr auto kTickRunWatch = std::chrono::seconds(5);
  Program program(document);
  if (!StartShown(program, items)) return 1;
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  const auto tick = [](double& callMs) {
    FromTheLoop([&] {
      const double cpu = ThreadCpuMs();
      Frame()->View()->OnAutomationTick();
      callMs = ThreadCpuMs() - cpu;
    });
  };
  probe.Reset();
  double idleCallMs = 0;
  tick(idleCallMs);
  if (!RunUntilQuiet(watch, std::chrono::seconds(60))) {
    PhaseFailed("tick_idle",
                "tick " + std::to_string(items) + ": the list was not quiet 60 s after the tick");
    return 1;
  }
  GapFigures("tick_idle", probe);
  Figure("tick_idle_call_cpu_ms", idleCallMs);
  Figure("tick_idle_cpu_ms", watch.cpuMs);
  Command(ui::cmd::kStartAll);
  Pause(std::chrono::seconds(2));
  probe.Reset();
  Pause(kTickRunWatch);
  GapFigures("tick_run_before", probe);
  probe.Reset();
  double runCallMs = 0;
  tick(runCallMs);
  Pause(kTickRunWatch);
  GapFigures("tick_run", probe);
  Figure("tick_run_call_cpu_ms", runCallMs);
  return 0;
}

// A Paid Search report of `rows` rows of group 42 for 7 August 2003, the day the window
// opens on: flat, or nested as agency, campaign, creative and referral type: ten agencies,
// each of one campaign of one creative, with the rest of its tenth of the rows below that.
void WriteReport(const std::string& path, long rows, bool nested) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\"?><report><data>";
  const char* columns[][2] = {{"agency-name", "a"}, {"campaign-name", "b"},
                              {"creative-name", "d"}, {"refer-type", "r"}, {"clicks", "c"}};
  for (const auto& column : columns)
    out << "<report-element-column column-name=\"" << column[0] << "\" xml-attribute-name=\""
        << column[1] << "\"/>";
  const char* labels[] = {"a=\"Agency ", "b=\"Campaign ", "d=\"Creative ", "r=\"Type "};
  int open = 0;  // rows open around the next one
  int level = 0;  // flat: every row at the top
  for (long i = 0; i < rows; ++i) {
    if (nested) level = static_cast<int>(std::min(i % std::max(rows / 10, 1L), 3L));
    for (; open > level; --open) out << "</row>";
    out << "<row " << labels[level] << i << "\" c=\"" << i % 977 << "\">";
    ++open;
  }
  for (; open > 0; --open) out << "</row>";
  out << "</data></report>";
}

// The first row of the report selected, its list with the keyboard.
void SelectFirstReportRow() {
  ui::AnalyticsDisplayDlg* window = ui::GetHalvoryApp().Analytics();
  window->Raise();
  ui::TreeListCtrl* list = window->List(ui::kPaidSearchReport);
  list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->SetFocus();
}

int CaseReport(long items, bool nested, Probe& probe) {
  Program program("");
  {
    platform::FileProfile profile(program.ProfilePath());
    const std::string folder = std::string(std::getenv("HALVORY_GUI_HOME")) + "/reports" +
                               std::to_string(getpid());
    profile.WriteString("Analytics", "reportPath", folder);
    profile.WriteString("Analytics", "groupId", "42");
    profile.WriteString("Analytics", "u", "analyst");
    WriteReport(folder + "/PaidSearch42Day2003-08-07.xml", items, nested);
  }
  if (!StartShown(program, 0)) return 1;
  // A report over the rows a report may have shows one line instead, that says so: its
  // figures are those of that line.
  const bool refused = items > ui::kMaxReportRows;
  if (refused)
    std::cerr << "report " << items << ": over the " << ui::kMaxReportRows
              << " rows a report may have; the figures are those of the line that says so\n";
  const auto shown = [&] {
    ui::AnalyticsDisplayDlg* window = ui::GetHalvoryApp().Analytics();
    if (!window) return false;
    const ui::TreeRows& rows = window->Reports().Rows(ui::kPaidSearchReport);
    if (!refused) return rows.size() == items;
    return rows.size() == 1 && rows.Row(0).cells.size() > 1 &&
           rows.Row(0).cells[1] == ui::kTooManyRowsText;
  };
  probe.Reset();
  const double start = NowMs();
  const double startCpu = ThreadCpuMs();
  FromTheLoop([] { Command(ui::cmd::kViewReports); });
  RunLoop(shown, std::chrono::minutes(15));
  if (!shown()) return 1;
  Figure("report_refused", refused ? 1 : 0);
  const double rowsMs = NowMs() - start;
  Pause(std::chrono::seconds(1));
  Figure("report_longest_gap_ms", probe.longestGapMs);
  Figure("report_longest_busy_ms", probe.longestBusyMs);
  Figure("report_rows_ms", rowsMs);
  // All the window thread did, from the command to a second after the rows showed.
  Figure("report_window_cpu_ms", ThreadCpuMs() - startCpu);
  if (!nested || refused) return 0;
  // "*" on the first row, as the user types it.
  FromTheLoop(&SelectFirstReportRow);
  Pause(std::chrono::milliseconds(300));
  probe.Reset();
  FromTheLoop([] { wxUIActionSimulator().Char(WXK_NUMPAD_MULTIPLY); });
  Pause(std::chrono::seconds(1));
  Figure("report_expand_longest_gap_ms", probe.longestGapMs);
  Figure("report_expand_longest_busy_ms", probe.longestBusyMs);
  // The lines shown after it: the agencies and all that the first one holds.
  Figure("report_expand_lines",
         static_cast<double>(ui::GetHalvoryApp().Analytics()->List(ui::kPaidSearchReport)->GetItemCount()));
  return 0;
}

// The modal dialog on screen, if any.
wxDialog* ModalDialog() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = wxDynamicCast(window, wxDialog);
        dialog && dialog->IsModal() && dialog->IsShown())
      return dialog;
  return nullptr;
}

// File > New (the keyword wizard over a new document) after the N-item document: from
// the command until the window is quiet with the wizard up, then the wizard is
// cancelled.
int CaseNew(const std::string& document, long items, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ResidentAfterReleases();
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  bool quiet = false, shown = false;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* wizard = ModalDialog();
    if (!wizard) return;
    shown = true;
    if (!quiet && !(quiet = watch.Look())) return;
    probe.Pause();
    look.Stop();
    wizard->EndModal(wxID_CANCEL);
  });
  look.Start(20);
  SwapPaintWatch firstPaint;
  firstPaint.Arm();
  probe.Reset();
  FromTheLoop([] { Command(ui::cmd::kNewKeywordsWizard); });
  look.Stop();
  if (!shown || !quiet || Frame()->View()->GetItemCount() != 0) return 1;
  GapFigures("new", probe);
  Figure("new_quiet_ms", watch.quietMs);
  Figure("new_cpu_ms", watch.cpuMs);
  FirstPaintFigures("new", firstPaint);
  return 0;
}

// The peak of the resident memory from now on: the kernel's mark is put back to the
// memory now.
void ResetResidentPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
// The peak of the resident memory since the last reset, in MB.
double ResidentPeakMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1000;
  return 0;
}

// The bytes of `path` written to a new file beside it with plain calls, 64 KiB at a time,
// flushed and renamed over a second name, as any program writes a file: none of the
// program's code. Its wall time in ms; -1 when a call failed.
double PlainWriteMs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string temp = path + ".plain-temp", target = path + ".plain";
  const double start = NowMs();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  const double ms = NowMs() - start;
  std::filesystem::remove(target);
  return ok ? ms : -1;
}

// What is wrong with the file the export wrote at `path` for `items`, empty when nothing: it
// must hold one line per item in the document's order and nothing else (the export writes
// no header and no byte-order mark), each line ended by CR LF, and the keywords of nine
// items spread over the document, the first and the last among them, in their own lines
// as fields of their own (between two ","; none of the benchmark's keywords needs quotes).
// Read with plain calls, not the program's reader.
std::string ExportWrong(const std::string& path, const BumpList& items) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "the file could not be read";
  std::vector<std::size_t> samples;
  for (std::size_t j = 0; j <= 8 && !items.empty(); ++j)
    samples.push_back((items.size() - 1) * j / 8);
  std::size_t lines = 0, sample = 0;
  std::ostringstream wrong;
  for (std::string line; std::getline(in, line); ++lines) {
    // A last line without its line end leaves the stream at its end.
    if (in.eof() || line.empty() || line.back() != '\r') {
      wrong << "line " << lines + 1 << " not ended by CR LF; ";
      break;
    }
    line.pop_back();
    for (; sample < samples.size() && samples[sample] == lines; ++sample) {
      const std::string keyword = items[lines]->GetKeyword();
      if (line.find("," + keyword + ",") == std::string::npos)
        wrong << "line " << lines + 1 << " without its item's keyword \"" << keyword << "\"; ";
    }
  }
  if (lines != items.size()) wrong << lines << " lines for " << items.size() << " items; ";
  return wrong.str();
}

// A disk whose flushes each take `Ms` more than its own, counted.
std::atomic<int> slowFlushes{0};
template <int Ms>
int SlowFlushBy(int fd) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  ++slowFlushes;
  return ::fsync(fd);
}
int SlowFlush(int fd) {
  return SlowFlushBy<2000>(fd);
}

// File > Export of the document to a new file, typed into the export's dialog; from 99 %
// of its progress window until the command has returned. The file is then read (outside
// the figures): one that does not hold every item (ExportWrong) fails the case. With
// `slowFlush`, on a disk whose flushes are slow (SlowFlush): the file's flush and the
// folder's must both have come (two at least), else the case fails.
int CaseExport(const std::string& document, long items, Probe& probe, bool slowFlush) {
  const std::string prefix = slowFlush ? "export_slow_flush" : "export";
  Program program(document);
  if (!StartShown(program, items)) return 1;
  const std::string target = std::filesystem::path(document).parent_path().string() + "/export-" +
                             std::to_string(getpid()) + ".csv";
  ResidentAfterReleases();
  double lastFrom = 0;
  bool typed = false, returned = false;
  // Looked at every millisecond, in the dialog's loop and in the export's pumps.
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!typed) {
      auto* dialog = dynamic_cast<ui::FileExportDlg*>(ModalDialog());
      if (!dialog) return;
      typed = true;
      static_cast<wxTextCtrl*>(dialog->FindWindow(ui::kCsvPathEdit))
          ->SetValue(wxString::FromUTF8(target));
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(dialog->FindWindow(wxID_OK));
      dialog->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
      return;
    }
    if (lastFrom > 0) return;
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* progress = dynamic_cast<ui::CProgressWnd*>(window); progress && progress->Percent() >= 99) {
        lastFrom = NowMs();
        probe.Reset();
      }
  });
  look.Start(1);
  ResetResidentPeak();
  const double before = ResidentMb();
  if (slowFlush) platform::SetDiskFlush(&SlowFlush);
  const double start = NowMs();
  wxTheApp->CallAfter([&] {
    Command(ui::cmd::kExport);
    returned = true;
  });
  RunLoop([&] { return returned; }, std::chrono::seconds(900));
  const double end = NowMs();
  probe.Pause();
  look.Stop();
  platform::SetDiskFlush(nullptr);
  const double peak = ResidentPeakMb();
  std::error_code error;
  const auto size = std::filesystem::file_size(target, error);
  if (!returned || lastFrom == 0 || error) return 1;
  GapFigures(prefix, probe);
  Figure(prefix + "_ms", end - start);
  Figure(prefix + "_last_ms", end - lastFrom);
  if (slowFlush) {
    Figure(prefix + "_flushes", slowFlushes.load());
    if (slowFlushes.load() < 2)
      PhaseFailed(prefix, prefix + " " + std::to_string(items) + ": " +
                              std::to_string(slowFlushes.load()) + " slow flushes, not 2");
  } else {
    Figure("export_peak_extra_mb", peak - before);
    Figure("export_file_mb", static_cast<double>(size) / 1e6);
    Figure("export_plain_write_ms", PlainWriteMs(target));
  }
  const std::string wrong = ExportWrong(target, ui::GetHalvoryApp().Documents().Doc().GetBidList());
  if (!wrong.empty())
    PhaseFailed(prefix,
                prefix + " " + std::to_string(items) + ": the file does not hold the items: " + wrong);
  std::filesystem::remove(target);
  return 0;
}

// File > Save of a copy of the document, one item's keyword changed first, on a slow disk
// (SlowFlush): the longest gap and busy stretch from the command until it has returned. The
// file is then read (outside the figures): the case fails when the file's flush and the
// folder's did not both come, the document is still modified, or the file in its place
// does not hold every item, the changed keyword among them.
int CaseSaveSlowFlush(const std::string& document, long items, Probe& probe) {
  const std::string prefix = "save_slow_flush";
  const std::string copy = std::filesystem::path(document).parent_path().string() + "/save-" +
                           std::to_string(getpid()) + ".bid";
  std::filesystem::copy_file(document, copy, std::filesystem::copy_options::overwrite_existing);
  struct Removed {
    const std::string& path;
    ~Removed() { std::filesystem::remove(path); }
  } removed{copy};
  Program program(copy);
  if (!StartShown(program, items)) return 1;
  CHalvoryDoc& doc = ui::GetHalvoryApp().Documents().Doc();
  const BidList& list = doc.GetBidList();
  const std::size_t changed = list.size() / 2;
  const std::string keyword = "saved by " + std::to_string(getpid());
  list[changed]->SetKeyword(keyword);
  doc.SetModifiedFlag();
  slowFlushes = 0;
  platform::SetDiskFlush(&SlowFlush);
  probe.Reset();
  const double start = NowMs();
  FromTheLoop([] { Command(ui::cmd::kFileSave); });
  const double end = NowMs();
  probe.Pause();
  platform::SetDiskFlush(nullptr);
  GapFigures(prefix, probe);
  Figure(prefix + "_ms", end - start);
  Figure(prefix + "_flushes", slowFlushes.load());
  const std::string failed = prefix + " " + std::to_string(items) + ": ";
  if (slowFlushes.load() < 2)
    PhaseFailed(prefix, failed + std::to_string(slowFlushes.load()) + " slow flushes, not 2");
  if (doc.IsModified()) PhaseFailed(prefix, failed + "the document is still modified");
  BumpList saved;
  std::string error;
  if (!ReadDocumentFile(copy, saved, error)) {
    PhaseFailed(prefix, failed + "the file does not read: " + error);
  } else if (saved.size() != list.size() || saved[changed]->GetKeyword() != keyword) {
    PhaseFailed(prefix, failed + "the file holds " + std::to_string(saved.size()) +
                            " items, not the document's " + std::to_string(list.size()));
  } else {
    for (std::size_t i = 0; i < list.size(); i += 997)
      if (saved[i]->GetKeyword() != list[i]->GetKeyword()) {
        PhaseFailed(prefix, failed + "item " + std::to_string(i) + " is not the document's");
        break;
      }
  }
  return 0;
}

// File > Exit of the document, unmodified, on a disk whose flushes each take 500 ms more than
// its own: from the command until the program's shutdown has returned, every write of its
// profile made (what the user waits for before the program is gone). The profile is the
// program's first, so the close writes every setting it keeps. Beside it, one replacement of
// the profile's bytes by plain calls on the same disk: written, flushed, renamed and its
// folder flushed. The case fails when the profile does not hold the close's writes (the
// list's settings, the window's place, the document among the recent files).
int CaseCloseSlowFlush(const std::string& document, long items) {
  const std::string prefix = "close_slow_flush";
  Program program(document);
  if (!StartShown(program, items)) return 1;
  if (ui::GetHalvoryApp().Documents().Doc().IsModified()) return 1;
  slowFlushes = 0;
  platform::SetDiskFlush(&SlowFlushBy<500>);
  const double start = NowMs();
  FromTheLoop([] { Command(ui::cmd::kAppExit); });
  RunLoop([] { return Frame() == nullptr; }, std::chrono::seconds(120));
  const bool closed = Frame() == nullptr;
  program.Exit();
  const double end = NowMs();
  const int flushes = slowFlushes.load();
  if (!closed) return 1;
  Figure(prefix + "_ms", end - start);
  Figure(prefix + "_flushes", flushes);

  const std::string& path = program.ProfilePath();
  std::string bytes;
  if (!platform::ReadPlainFile(path, std::size_t{1} << 20, bytes).empty()) return 1;
  const std::string copy = path + ".plain";
  const double plainStart = NowMs();
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
      platform::FlushToDisk(fd) == 0;
  if (fd >= 0) ::close(fd);
  const int folder =
      ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool renamed = written && ::rename(copy.c_str(), (copy + ".done").c_str()) == 0 &&
                       folder >= 0 && platform::FlushToDisk(folder) == 0;
  if (folder >= 0) ::close(folder);
  Figure(prefix + "_one_replacement_ms", NowMs() - plainStart);
  platform::SetDiskFlush(nullptr);
  std::filesystem::remove(copy + ".done");
  if (!renamed) return 1;

  platform::FileProfile profile(path);
  const std::vector<std::string> recent = ui::LoadRecentFiles(profile, 7);
  const std::string failed = prefix + " " + std::to_string(items) + ": ";
  if (profile.GetInt("Settings", "threadCount", 0) != 48 ||
      profile.GetInt("Window", "right", -1) == -1 ||
      std::find(recent.begin(), recent.end(), ui::FullDocumentPath(document)) == recent.end())
    PhaseFailed(prefix, failed + "the profile does not hold the close's writes");
  return 0;
}

// ---------------------------------------------------------------- selections as users make them

// Rows selected by the selection cases: a block from the top.
constexpr long kBlockRows = 1000;

// The window that shows the rows in the icon modes (null until one was chosen).
wxWindow* IconsWindow() {
#ifdef HALVORY_ICON_ROWS
  return Frame()->View()->IconRows();
#else
  return Frame()->View()->IconList();
#endif
}

// The list's rows window, and its header above the rows (its other child is the icons').
wxWindow* RowsWindow() {
  ui::CHalvoryView* view = Frame()->View();
  for (wxWindow* child : view->GetChildren())
    if (static_cast<const void*>(child) == static_cast<const void*>(view->m_mainWin)) return child;
  return nullptr;
}
wxWindow* HeaderWindow() {
  ui::CHalvoryView* view = Frame()->View();
  for (wxWindow* child : view->GetChildren())
    if (child != IconsWindow() && child != RowsWindow()) return child;
  return nullptr;
}

// A point on the screen over a row on screen, as the list's own hit test sees it.
wxPoint RowOnScreen(long row) {
  ui::CHalvoryView* view = Frame()->View();
  wxRect rect;
  view->GetItemRect(row, rect);
  wxPoint point(rect.x + 80, 0);
  int flags = 0;
  while (point.y < rect.GetBottom() + 60 && view->HitTest(point, flags) != row) ++point.y;
  point.y += rect.height / 2 - 1;
  return RowsWindow()->ClientToScreen(point);
}

// A real click on a row on screen, with a key held (WXK_NONE: none), long enough after
// the last one that the two do not make a double click (which opens the sheet).
void ClickRow(long row, int key = WXK_NONE) {
  Frame()->View()->EnsureVisible(row);
  Pause(std::chrono::milliseconds(700));
  wxUIActionSimulator user;
  if (key != WXK_NONE) user.KeyDown(key);
  user.MouseMove(RowOnScreen(row));
  user.MouseClick();
  if (key != WXK_NONE) user.KeyUp(key);
}

// The selection named `which` made with clicks (and Ctrl+A): "none", "block" (the first
// kBlockRows rows: a click and a Shift+click), "a_third" (Select Active over every third
// item), "all_but_one" (Ctrl+A, then a Ctrl+click on the top row) or "one" (a click on the
// top row). Back when the list shows it, the rows keep it and no walk is left in line (a
// Select Active still looking at rows after its last would select again, after a later
// sort, a row the case's input deselects); the rows it selected, -1 when that did not come
// within a minute.
long Select(const std::string& which, long items) {
  ui::CHalvoryView* view = Frame()->View();
  long want = 0;
  if (which == "none") {
    ClickRow(0);
    RunLoop([&] { return view->GetSelectedItemCount() == 1; }, std::chrono::seconds(60));
    ClickRow(0, WXK_CONTROL);
  } else if (which == "one") {
    want = 1;
    ClickRow(0);
  } else if (which == "block") {
    want = std::min(kBlockRows, items);
    ClickRow(0);
    RunLoop([&] { return view->GetSelectedItemCount() == 1; }, std::chrono::seconds(60));
    ClickRow(want - 1, WXK_SHIFT);
  } else if (which == "a_third") {
    // Every third item of the document Active, the others Watch (outside the figures),
    // then Select Active: a third of the rows, scattered over the display.
    want = (items + 2) / 3;
    FromTheLoop([] {
      const auto& list = ui::GetHalvoryApp().Documents().Doc().GetBidList();
      for (std::size_t i = 0; i < list.size(); ++i)
        list[i]->SetState(i % 3 == 0 ? ItemState::Active : ItemState::Watch);
      Command(ui::cmd::kSelectActive);
    });
  } else if (which == "all_but_one") {
    want = items - 1;
    FromTheLoop([] { Command(ui::cmd::kSelectAll); });
    RunLoop([&] { return view->GetSelectedItemCount() == items; }, std::chrono::seconds(60));
    ClickRow(0, WXK_CONTROL);
  }
  const auto made = [&] {
    return view->GetSelectedItemCount() == want && view->Rows().SelectedCount() == want &&
           !view->WalksGoOn();
  };
  RunLoop(made, std::chrono::seconds(60));
  if (!made()) {
    std::ostringstream why;
    why << which << ": " << view->GetSelectedItemCount() << " rows selected in the list and "
        << view->Rows().SelectedCount() << " in the rows, not " << want
        << (view->WalksGoOn() ? ", walks still in line" : "") << " (the focus on row "
        << view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) << ", row "
        << view->GetTopItem() << " at the top)";
    PhaseFailed("select_" + which, why.str());
    return -1;
  }
  return want;
}

// The selections of the sort and rest cases, one after another in one program.
const char* const kSelections[] = {"none", "block", "a_third", "all_but_one"};

// A real click on the heading of the "Keywords" column: each one sorts the rows the other
// way round, so every row moves.
void ClickKeywordsHeading() {
  ui::CHalvoryView* view = Frame()->View();
  wxWindow* header = HeaderWindow();
  const int position = view->PositionOf(ui::kKeywordsColumn);
  int x = 0;
  for (int p = 0; p < position; ++p) x += view->GetColumnWidth(p);
  wxUIActionSimulator user;
  user.MouseMove(header->ClientToScreen(
      wxPoint(x + view->GetColumnWidth(position) / 2, header->GetClientSize().y / 2)));
  user.MouseClick();
}

// A header click with no row, a block of rows and all rows but one selected: for each,
// the longest gap and busy stretch from the click until the list is quiet (goal 50 ms),
// the time to it (sort_*_quiet_ms, -1 when not quiet within a minute) and the window
// thread's CPU time, and whether the same rows are selected after it.
int CaseSort(const std::string& document, long items, Probe& probe) {
  constexpr auto kSortLimit = std::chrono::seconds(60);
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  for (const std::string which : kSelections) {
    const long selected = Select(which, items);
    if (selected < 0) return 1;
    const std::string prefix = "sort_" + which;
    const int firstId = view->Rows().Row(0).itemId;
    const double cpu = ThreadCpuMs();
    probe.Reset();
    watch.Start();
    ClickKeywordsHeading();
    RunLoop([&] { return view->Rows().Row(0).itemId != firstId; }, kSortLimit);
    const bool quiet = view->Rows().Row(0).itemId != firstId && RunUntilQuiet(watch, kSortLimit);
    probe.Pause();
    if (!quiet)
      PhaseFailed(prefix,
                  prefix + " " + std::to_string(items) + ": not sorted and quiet within a minute");
    GapFigures(prefix, probe);
    Figure(prefix + "_quiet_ms", quiet ? watch.quietMs : -1);
    Figure(prefix + "_cpu_ms", quiet ? watch.cpuMs : ThreadCpuMs() - cpu);
    Figure(prefix + "_selection_kept", view->GetSelectedItemCount() == selected ? 1 : 0);
  }
  return 0;
}

// Whether the program's list keeps a selection of its own beside the rows', handed to it
// after a sort (the benchmark is built from one source against programs with and without
// one), and whether that hand-over still goes on.
template <class View>
constexpr bool kHandsOver = requires(const View* view) { view->HandingOverSelection(); };
template <class View>
bool HandingOver(const View* view) {
  if constexpr (kHandsOver<View>)
    return view->HandingOverSelection();
  else
    return false;
}

// Input that changes the selection from the list's own anchor while the selection is
// still being handed to the list after a header click (a third of the rows selected): a
// Shift click on a row on screen, then, after the next header click, Shift+Down. For
// each, the longest gap and busy stretch from the input until the list is quiet (goal
// 50 ms), and whether the list and the rows then hold the same count of selected rows.
int CaseHandOver(const std::string& document, long items, Probe& probe) {
  constexpr auto kLimit = std::chrono::seconds(60);
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  for (const std::string input : {"shift_click", "shift_down"}) {
    if (Select("a_third", items) < 0) return 1;
    ClickRow(0);
    RunLoop([&] { return view->GetSelectedItemCount() == 1; }, kLimit);
    // Back once Select Active's walk has ended (Select).
    if (Select("a_third", items) < 0) return 1;
    const int firstId = view->Rows().Row(0).itemId;
    ClickKeywordsHeading();
    RunLoop([&] { return view->Rows().Row(0).itemId != firstId; }, kLimit);
    const std::string prefix = "handover_" + input;
    if (kHandsOver<ui::CHalvoryView> && !HandingOver(view)) {
      PhaseFailed(prefix,
                  prefix + " " + std::to_string(items) + ": the hand-over ended before the input");
      return 1;
    }
    const long row = view->GetTopItem() + 5;
    wxUIActionSimulator user;
    probe.Reset();
    watch.Start();
    if (input == "shift_click") {
      user.KeyDown(WXK_SHIFT);
      user.MouseMove(RowOnScreen(row));
      user.MouseClick();
      user.KeyUp(WXK_SHIFT);
    } else {
      RowsWindow()->SetFocus();
      user.Char(WXK_DOWN, wxMOD_SHIFT);
    }
    const bool quiet = RunUntilQuiet(watch, kLimit) && !HandingOver(view);
    probe.Pause();
    if (!quiet)
      PhaseFailed(prefix, prefix + " " + std::to_string(items) + ": not quiet within a minute");
    GapFigures(prefix, probe);
    Figure(prefix + "_quiet_ms", quiet ? watch.quietMs : -1);
    Figure(prefix + "_selected", view->GetSelectedItemCount());
    Figure(prefix + "_counts_agree",
           view->GetSelectedItemCount() == view->Rows().SelectedCount() ? 1 : 0);
  }
  return 0;
}

// A list of the toolkit's own in Details, virtual, with as many rows and none of the
// program's code: the reference for what a Shift range costs the toolkit itself.
class PlainRows : public wxListCtrl {
 public:
  PlainRows(wxWindow* parent, long items)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
    AppendColumn("Keywords", wxLIST_FORMAT_LEFT, 200);
    SetItemCount(items);
  }
  wxWindow* Rows() const {
    for (wxWindow* child : GetChildren())
      if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin)) return child;
    return nullptr;
  }
  wxString OnGetItemText(long row, long) const override { return wxString::Format("k%ld", row); }
};

// A real click on the first row, then a real Shift+End, in `list` (its rows window
// `rows`): the longest gap and busy stretch from the key until the list is quiet, the time
// to that, and the rows selected then, as `list` counts them (the program's list, the rows'
// count). Back with the rows selected, -1 when the click or the key did not show within a
// minute or the list was not quiet.
template <class List>
long ShiftEnd(const std::string& prefix, List& list, wxWindow& rows, long items, Probe& probe,
              QuietWatch& watch) {
  constexpr auto kLimit = std::chrono::seconds(60);
  list.EnsureVisible(0);
  Pause(std::chrono::milliseconds(700));
  wxRect rect;
  list.GetItemRect(0, rect);
  wxPoint point(rect.x + 40, 0);
  int flags = 0;
  while (point.y < rect.GetBottom() + 60 && list.HitTest(point, flags) != 0) ++point.y;
  point.y += rect.height / 2 - 1;
  wxUIActionSimulator user;
  user.MouseMove(rows.ClientToScreen(point));
  user.MouseClick();
  RunLoop([&] { return list.GetSelectedItemCount() == 1; }, kLimit);
  if (list.GetSelectedItemCount() != 1) {
    PhaseFailed(prefix,
                prefix + " " + std::to_string(items) + ": the first row not alone selected");
    return -1;
  }
  Pause(std::chrono::milliseconds(700));
  rows.SetFocus();
  probe.Reset();
  watch.Start();
  user.Char(WXK_END, wxMOD_SHIFT);
  RunLoop([&] { return list.GetSelectedItemCount() == items; }, kLimit);
  const bool quiet = list.GetSelectedItemCount() == items && RunUntilQuiet(watch, kLimit);
  probe.Pause();
  if (!quiet)
    PhaseFailed(prefix, prefix + " " + std::to_string(items) +
                            ": not every row selected and quiet within a minute");
  GapFigures(prefix, probe);
  Figure(prefix + "_quiet_ms", quiet ? watch.quietMs : -1);
  Figure(prefix + "_selected", list.GetSelectedItemCount());
  return quiet ? list.GetSelectedItemCount() : -1;
}

// Shift+End from the first row with nothing else going on: a real click on the first row,
// then a real Shift+End, which selects every row. The longest gap and busy stretch from the
// key until the list is quiet (goal 50 ms), the time to that, the rows selected and whether
// the list and the rows agree on them; then the same in a list of the toolkit's own
// (shift_end_toolkit_), the part of it that is the toolkit's range selection.
int CaseShiftEnd(const std::string& document, long items, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  if (ShiftEnd("shift_end", *view, *RowsWindow(), items, probe, watch) < 0) return 1;
  Figure("shift_end_counts_agree", view->Rows().SelectedCount() == items ? 1 : 0);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Plain rows", wxPoint(0, 0), Frame()->GetSize());
  auto* plain = new PlainRows(frame, items);
  frame->Show();
  frame->Raise();
  Pause(std::chrono::seconds(1));
  watch.Rest(std::chrono::milliseconds(1500));
  const long plainSelected =
      ShiftEnd("shift_end_toolkit", *plain, *plain->Rows(), items, probe, watch);
  frame->Destroy();
  return plainSelected < 0 ? 1 : 0;
}

// The window at rest with no row, a block of rows and all rows but one selected: the
// window thread's CPU time over kRestWatch, a second after the selection was made, and
// its longest gap and busy stretch then (goal: as with none selected).
int CaseRest(const std::string& document, long items, Probe& probe) {
  constexpr auto kRestWatch = std::chrono::seconds(4);
  Program program(document);
  if (!StartShown(program, items)) return 1;
  for (const std::string which : kSelections) {
    if (Select(which, items) < 0) return 1;
    Pause(std::chrono::seconds(1));
    const std::string prefix = "rest_" + which;
    probe.Reset();
    const double cpu = ThreadCpuMs();
    Pause(kRestWatch);
    Figure(prefix + "_cpu_ms", ThreadCpuMs() - cpu);
    GapFigures(prefix, probe);
  }
  return 0;
}

// The commands given during a walk, by their case names' last part.
const std::pair<const char*, int> kCommandsDuringWalks[] = {
    {"select_all", ui::cmd::kSelectAll},
    {"refresh", ui::cmd::kRefresh},
    {"properties", ui::cmd::kBidProperties}};

// The top row's item made Inactive, as a document may hold it, before the figures: its
// state set, then a Refresh (the rows take states from the items only when a command set
// them) and a rest until the rows are built again and no walk is left in line. Start All
// leaves an Inactive item alone, so the sheet of Properties opens on it whatever the walk
// has reached (the program refuses to edit an item while it is queued or being checked).
// False, said on standard error, when the top row's item after it is not the Inactive one.
bool TopItemInactive() {
  ui::CHalvoryView* view = Frame()->View();
  const std::shared_ptr<Bump> item = view->Rows().ItemOf(0);
  if (!item) return false;
  const std::uint64_t build = view->Rows().BuildStamp();
  FromTheLoop([&] {
    item->SetState(ItemState::Inactive);
    item->SetChanged(1);
    Command(ui::cmd::kRefresh);
  });
  const auto rebuilt = [&] { return view->Rows().BuildStamp() != build && !view->WalksGoOn(); };
  RunLoop(rebuilt, std::chrono::seconds(300));
  if (!rebuilt() || view->Rows().ItemOf(0) != item) {
    std::cerr << "the rows not built again with the Inactive item on top\n";
    return false;
  }
  Pause(std::chrono::seconds(1));
  return true;
}

// During a Start All (`walk` "start": the command right after the click) or a Stop All
// ("stop": Start All, 5 s later Stop All and the command right after it) of every item,
// with the top row selected: Ctrl+A, Refresh or Properties (its sheet closed as soon as
// it shows; the top row's item made Inactive first, TopItemInactive, so that neither walk
// has it in line). The command's own call (until a loop inside it first looks for input),
// the time until what it does shows (every row selected, the new rows in place, the sheet
// up; -1 when not within a minute), and the longest gap and busy stretch from the walk's
// command to 2 s after that (goal 16 ms).
int CaseDuring(const std::string& document, long items, const std::string& walk,
               const std::string& command, Probe& probe) {
  int id = 0;
  for (const auto& [name, commandId] : kCommandsDuringWalks)
    if (command == name) id = commandId;
  if (id == 0) return 2;
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  if (id == ui::cmd::kBidProperties && !TopItemInactive()) {
    PhaseFailed(walk + "_" + command, "during_" + walk + "_" + command + " " +
                                          std::to_string(items) + ": no Inactive item on top");
    return 1;
  }
  if (Select("one", items) < 0) return 1;
  if (walk == "stop") {
    FromTheLoop([] { Command(ui::cmd::kStartAll); });
    Pause(std::chrono::seconds(5));
  }
  // The sheet is closed as soon as it shows.
  double shownAtMs = 0;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (wxDialog* dialog = ModalDialog(); dialog && id == ui::cmd::kBidProperties) {
      if (shownAtMs == 0) shownAtMs = NowMs();
      dialog->EndModal(wxID_CANCEL);
    }
  });
  look.Start(20);
  // The new rows of a refresh: the bottom row's keyword is marked here, which only rows
  // made again from the items lose (a small list's new rows may take the old ones' memory).
  const std::string marker = "(before the refresh)";
  const auto bottomKeyword = [view]() -> const std::string& {
    return view->Rows().Row(view->Rows().Count() - 1).item.keyword;
  };
  const_cast<std::string&>(bottomKeyword()) = marker;
  const auto done = [&] {
    if (id == ui::cmd::kSelectAll) return view->GetSelectedItemCount() == items;
    if (id == ui::cmd::kRefresh) return bottomKeyword() != marker;
    return shownAtMs > 0;
  };
  probe.Reset();
  FromTheLoop([&] { Command(walk == "stop" ? ui::cmd::kStopAll : ui::cmd::kStartAll); });
  // The command's own call: the window thread's CPU time until it returns, or until a loop
  // inside it first looks for input (Properties runs the sheet's modal loop inside its call
  // when nothing is in line before it, and Refresh may pump a progress window): the one
  // piece of work the command holds the window for, whether or not the walk has ended.
  double commandMs = 0, commandAt = 0;
  bool loopInside = false;
  FromTheLoop([&] {
    commandAt = NowMs();
    const double cpu = ThreadCpuMs();
    LoopTurnWatch::MarkFirstLook();
    Command(id);
    const double end = ThreadCpuMs();
    LoopTurnWatch::EndFirstLook();
    loopInside = LoopTurnWatch::firstLookCpuMs >= 0;
    commandMs = (loopInside ? LoopTurnWatch::firstLookCpuMs : end) - cpu;
  });
  // Looked at once the command's call is over, then every 20 ms.
  if (!done()) RunLoop(done, std::chrono::seconds(60));
  const double doneMs = done() ? (id == ui::cmd::kBidProperties ? shownAtMs : NowMs()) - commandAt
                               : -1;
  Pause(std::chrono::seconds(2));
  look.Stop();
  const std::string prefix = walk + "_" + command;
  if (doneMs < 0)
    PhaseFailed(prefix, "during_" + prefix + " " + std::to_string(items) +
                            ": what the command does not seen within a minute");
  Figure(prefix + "_command_cpu_ms", commandMs);
  Figure(prefix + "_command_loop_inside", loopInside ? 1 : 0);
  Figure(prefix + "_done_ms", doneMs);
  GapFigures(prefix, probe);
  return 0;
}

// ---------------------------------------------------------------- the icon modes

// The icons are on screen with every row of the document.
bool IconsUp(long items) {
  wxWindow* icons = IconsWindow();
  if (!icons || !icons->IsShownOnScreen()) return false;
#ifdef HALVORY_ICON_ROWS
  return Frame()->View()->IconRows()->Layout().Count() == items;
#else
  return Frame()->View()->IconList()->GetItemCount() == items;
#endif
}

// The item with the keyboard's focus in the icons; -1 for none.
long IconFocus() {
#ifdef HALVORY_ICON_ROWS
  return Frame()->View()->IconRows()->Focus();
#else
  return Frame()->View()->IconList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
#endif
}

// A point on the screen over an item's label in the icons.
wxPoint IconLabelOnScreen(long item) {
#ifdef HALVORY_ICON_ROWS
  ui::IconRowsWindow* icons = Frame()->View()->IconRows();
  const wxRect label = icons->PartRect(static_cast<int>(item), ui::IconPart::kLabel);
  return icons->ClientToScreen(
      wxPoint(label.x + std::min(label.width / 2, 20), label.y + label.height / 2));
#else
  wxListCtrl* icons = Frame()->View()->IconList();
  wxRect whole;
  icons->GetItemRect(item, whole);
  return icons->ClientToScreen(wxPoint(whole.x + whole.width / 2, whole.GetBottom() - 6));
#endif
}

// Whether `row` is the one row selected (from the counts the rows keep: no look over the
// rows).
bool AloneSelected(long row) {
  const ui::BidRows& rows = Frame()->View()->Rows();
  return rows.SelectedCount() == 1 && row >= 0 && row < rows.Count() &&
         rows.Selected(static_cast<int>(row));
}

// View > Large Icons, Small Icons or List (`mode` "large", "small", "list"), then in that
// mode a real Page Down, End and a click on the item before the last, then View > Details,
// each measured from its input until its effect shows and on to a quiet list (while items
// run, `running`: to 2 s after the effect).
int CaseView(const std::string& document, long items, const std::string& mode, bool running,
             Probe& probe) {
  constexpr auto kEffectLimit = std::chrono::seconds(300);
  constexpr auto kQuietLimit = std::chrono::seconds(60);
  const int command = mode == "large"   ? ui::cmd::kViewLargeIcons
                      : mode == "small" ? ui::cmd::kViewSmallIcons
                      : mode == "list"  ? ui::cmd::kViewList
                                        : 0;
  if (command == 0 || items < 3) return 2;
  Program program(document);
  if (!StartShown(program, items)) return 1;
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1500));
  if (running) {
    FromTheLoop([] { Command(ui::cmd::kStartAll); });
    Pause(std::chrono::seconds(2));
  }
  const std::string prefix = "view_" + mode + (running ? "_run" : "");
  // One phase: `input` from the loop, then the loop until `effect` holds, and on.
  const auto phase = [&](const std::string& name, const std::function<void()>& input,
                         const std::function<bool()>& effect) {
    const std::string figure = prefix + "_" + name;
    const double cpu = ThreadCpuMs(), start = NowMs();
    probe.Reset();
    watch.Start();
    // The input's own call: a real key or click waits in it for the X server (asleep, not
    // the program's work), which the longest gap holds.
    double inputMs = 0;
    FromTheLoop([&] {
      const double from = NowMs();
      input();
      inputMs = NowMs() - from;
    });
    Figure(figure + "_input_ms", inputMs);
    // When, in the program's life: its minute tick walks every item a minute after its
    // rows were first shown, a walk of several seconds at a million items.
    Figure(figure + "_at_s", (start - SpawnedAtMs()) / 1000);
    RunLoop(effect, kEffectLimit);
    const bool done = effect();
    Figure(figure + "_done_ms", done ? NowMs() - start : -1);
    if (!done)
      PhaseFailed(figure, figure + " " + std::to_string(items) + ": no effect within " +
                              std::to_string(kEffectLimit.count()) + " s");
    if (running) {
      Pause(std::chrono::seconds(2));
    } else {
      const bool quiet = RunUntilQuiet(watch, kQuietLimit);
      Figure(figure + "_quiet_ms", quiet ? watch.quietMs : -1);
      Figure(figure + "_cpu_ms", quiet ? watch.cpuMs : ThreadCpuMs() - cpu);
      if (!quiet)
        PhaseFailed(figure, figure + " " + std::to_string(items) + ": not quiet within a minute");
    }
    probe.Pause();
    GapFigures(figure, probe);
    return done;
  };
  // The keys go to the icons, which have the focus after the switch.
  const auto key = [](int code) {
    return [code] {
      if (wxWindow* icons = IconsWindow()) icons->SetFocus();
      wxUIActionSimulator().Char(code);
    };
  };
  if (!phase(
          "switch", [&] { Command(command); }, [&] { return IconsUp(items); }))
    return 1;
  // The icons at rest beside Details at rest (the quiet watch's baseline), in 300 ms.
  if (!running) {
    QuietWatch icons;
    icons.Rest(std::chrono::milliseconds(1500));
    Figure(prefix + "_rest_cpu_ms", icons.restCpuMs);
    Figure(prefix + "_details_rest_cpu_ms", watch.restCpuMs);
  }
  const long focus = IconFocus();
  phase("page_down", key(WXK_PAGEDOWN),
        [&] { return IconFocus() > std::max(0L, focus) && AloneSelected(IconFocus()); });
  phase("end", key(WXK_END), [&] { return AloneSelected(items - 1); });
  phase(
      "click",
      [&] {
        wxUIActionSimulator user;
        user.MouseMove(IconLabelOnScreen(items - 2));
        user.MouseClick();
      },
      [&] { return AloneSelected(items - 2); });
  phase(
      "back", [] { Command(ui::cmd::kViewDetails); },
      [] { return RowsWindow() && RowsWindow()->IsShownOnScreen(); });
  if (running) FromTheLoop([] { Command(ui::cmd::kStopAll); });
  return 0;
}

// The command of the view mode `mode` ("details", "large", "small", "list"); 0 for none.
int ModeCommand(const std::string& mode) {
  return mode == "details" ? ui::cmd::kViewDetails
         : mode == "large" ? ui::cmd::kViewLargeIcons
         : mode == "small" ? ui::cmd::kViewSmallIcons
         : mode == "list"  ? ui::cmd::kViewList
                           : 0;
}

// The window as large as the screen, as a user works in it with many rows: as many of them on
// it as the screen takes. Its size is printed under `prefix`.
void ScreenSized(const std::string& prefix) {
  const wxRect screen = wxGetClientDisplayRect();
  FromTheLoop([&] { Frame()->SetSize(screen); });
  RunLoop([&] { return Frame()->GetSize() == screen.GetSize(); }, std::chrono::seconds(10));
  Pause(std::chrono::milliseconds(500));
  Figure(prefix + "_window_width", Frame()->GetSize().x);
  Figure(prefix + "_window_height", Frame()->GetSize().y);
}

// The view mode of `command` shown: in an icon mode, the icons up with every row (false, and
// a note under `prefix`, when they are not within 300 s).
bool InMode(int command, long items, const std::string& prefix) {
  if (command == ui::cmd::kViewDetails) return true;
  FromTheLoop([command] { Command(command); });
  RunLoop([&] { return IconsUp(items); }, std::chrono::seconds(300));
  if (IconsUp(items)) return true;
  std::cerr << prefix << " " << items << ": the icons not up within 300 s\n";
  return false;
}

// Edit > Select > Active or Watch (`which` "active", "watch") in one view mode (`mode`
// "details", "large", "small", "list"), with every other item of the document Active and the
// rest Watch (set outside the figures), from a rest with no selection: the command's own
// call, the time until the rows and the list hold that half selected and no walk is left in
// line (-1 and a failed case: not within 600 s), the longest gap, busy stretch and turn from
// the command until the list is quiet (goal 50 ms), the time to that, the window thread's CPU
// time, and the paints of the rows (or the icons) meanwhile: their count, the median and
// longest of their CPU times and how many took over 16 ms (a case not quiet within 120 s
// fails).
int CaseSelectByState(const std::string& document, long items, const std::string& which,
                      const std::string& mode, Probe& probe) {
  constexpr auto kEffectLimit = std::chrono::seconds(600);
  constexpr auto kQuietLimit = std::chrono::seconds(120);
  const int command = ModeCommand(mode);
  const int select = which == "active" ? ui::cmd::kSelectActive
                     : which == "watch" ? ui::cmd::kSelectWatch
                                        : 0;
  if (command == 0 || select == 0 || items < 2) return 2;
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  const std::string prefix = "select_" + which + "_" + mode;
  ScreenSized(prefix);
  if (!InMode(command, items, prefix)) return 1;
  const long half = which == "active" ? (items + 1) / 2 : items / 2;
  FromTheLoop([] {
    const auto& list = ui::GetHalvoryApp().Documents().Doc().GetBidList();
    for (std::size_t i = 0; i < list.size(); ++i)
      list[i]->SetState(i % 2 == 0 ? ItemState::Active : ItemState::Watch);
  });
  if (!LineDone(kEffectLimit) || view->GetSelectedItemCount() != 0) {
    std::cerr << prefix << " " << items << ": not at rest with no selection before the command\n";
    return 1;
  }
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1000));
  PaintTimes paints;
  probe.Reset();
  watch.Start();
  const double start = NowMs();
  double commandCpu = 0;
  FromTheLoop([&] {
    const double at = ThreadCpuMs();
    Command(select);
    commandCpu = ThreadCpuMs() - at;
  });
  const auto selected = [&] {
    return view->GetSelectedItemCount() == half && view->Rows().SelectedCount() == half &&
           !view->WalksGoOn();
  };
  RunLoop(selected, kEffectLimit);
  const bool done = selected() && LineDone(std::chrono::seconds(1));
  Figure(prefix + "_command_cpu_ms", commandCpu);
  Figure(prefix + "_done_ms", done ? NowMs() - start : -1);
  if (!done) {
    PhaseFailed(prefix, prefix + " " + std::to_string(items) + ": the " + which +
                            " half not selected within " + std::to_string(kEffectLimit.count()) +
                            " s (" + std::to_string(view->Rows().SelectedCount()) + " of " +
                            std::to_string(half) + ")");
    return 1;
  }
  const bool quiet = RunUntilQuiet(watch, kQuietLimit);
  probe.Pause();
  Figure(prefix + "_quiet_ms", quiet ? watch.quietMs : -1);
  Figure(prefix + "_cpu_ms", watch.cpuMs);
  GapFigures(prefix, probe);
  paints.Figures(prefix);
  if (!quiet) {
    PhaseFailed(prefix, prefix + " " + std::to_string(items) + ": not quiet within " +
                            std::to_string(kQuietLimit.count()) + " s");
    return 1;
  }
  return 0;
}

// Where `keys` presses of `code` (WXK_DOWN or WXK_PAGEDOWN) take the focus from `from` in the
// view mode of `command`, as the view moves it at each: the row itself, or in List, where a
// page is as many columns as the window shows from where it stands then, the least row (a
// column on at each press) and the last.
struct KeysEnd {
  long least = -1, most = -1;
  bool Holds(long row) const { return row >= least && row <= most; }
};
KeysEnd HeldKeysEnd(int command, long from, int code, int keys) {
  ui::CHalvoryView* view = Frame()->View();
  const bool down = code == WXK_DOWN;
  const long last = view->GetItemCount() - 1;
  long at = from;
  for (int i = 0; i < keys; ++i) {
    long next = -1;
    if (command == ui::cmd::kViewDetails) {
      next = ui::DetailsMoved(static_cast<int>(at),
                              down ? ui::ListKey::kDown : ui::ListKey::kPageDown,
                              view->GetItemCount(), view->GetCountPerPage());
    } else {
#ifdef HALVORY_ICON_ROWS
      const ui::IconLayout& layout = view->IconRows()->Layout();
      if (!down && !layout.Lines()) return {std::min(last, from + keys * layout.PerLane()), last};
      next = layout.Moved(static_cast<int>(at), down ? ui::IconKey::kDown : ui::IconKey::kPageDown);
#else
      return {from + 1, last};  // the icons' model is not there to say more
#endif
    }
    if (next >= 0) at = next;
  }
  return {at, at};
}

// A key held in one view mode (`mode` "details", "large", "small", "list"): from the first row
// alone selected, Page Down given kHeldKeys times, one every kRepeatMs (a key's repeat), then
// Down as often: for each key, the paints of the rows (or the icons) from its first press
// until the list is quiet after its last (their count, the median and longest of their CPU
// times, and how many took over 16 ms, the goal of a paint), and the longest gap, busy
// stretch and turn meanwhile (goal 50 ms); every press must have moved the focus as the view
// moves it (HeldKeysEnd), with its row alone selected, or the case fails.
int CaseHeldKeys(const std::string& document, long items, const std::string& mode, Probe& probe) {
  constexpr int kHeldKeys = 30;
  constexpr int kRepeatMs = 33;
  constexpr auto kQuietLimit = std::chrono::seconds(120);
  const int command = ModeCommand(mode);
  if (command == 0 || items < 2) return 2;
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  const std::string prefix = "held_keys_" + mode;
  ScreenSized(prefix);
  if (!InMode(command, items, prefix)) return 1;
  const auto keys = [command] {
    return command == ui::cmd::kViewDetails ? RowsWindow() : IconsWindow();
  };
  const auto focus = [view] { return static_cast<long>(view->Rows().Cursor().focus); };
  FromTheLoop([&] {
    keys()->SetFocus();
    wxUIActionSimulator().Char(WXK_HOME);
  });
  RunLoop([&] { return focus() == 0 && AloneSelected(0); }, std::chrono::seconds(60));
  if (!AloneSelected(0)) {
    std::cerr << prefix << " " << items << ": Home did not select the first row\n";
    return 1;
  }
  QuietWatch watch;
  watch.Rest(std::chrono::milliseconds(1000));
  for (const auto& [name, code] : {std::pair<std::string, int>{"page_down", WXK_PAGEDOWN},
                                   std::pair<std::string, int>{"down", WXK_DOWN}}) {
    const std::string figure = prefix + "_" + name;
    // Down from the first row: the rows on screen first, then (where a lane of the window's
    // is passed) a lane on at each press.
    if (code == WXK_DOWN) {
      FromTheLoop([&] {
        keys()->SetFocus();
        wxUIActionSimulator().Char(WXK_HOME);
      });
      RunLoop([&] { return focus() == 0 && AloneSelected(0); }, std::chrono::seconds(60));
      RunUntilQuiet(watch, kQuietLimit);
    }
    const long from = focus();
    const KeysEnd expected = HeldKeysEnd(command, from, code, kHeldKeys);
    PaintTimes paints;
    probe.Reset();
    watch.Start();
    int given = 0;
    wxTimer repeat;
    repeat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (given >= kHeldKeys) return;
      keys()->SetFocus();
      wxUIActionSimulator().Char(code);
      if (++given < kHeldKeys) repeat.StartOnce(kRepeatMs);
    });
    repeat.StartOnce(1);
    RunLoop([&] { return given >= kHeldKeys; }, std::chrono::seconds(300));
    const bool quiet = RunUntilQuiet(watch, kQuietLimit);
    probe.Pause();
    Figure(figure + "_quiet_ms", quiet ? watch.quietMs : -1);
    Figure(figure + "_cpu_ms", watch.cpuMs);
    Figure(figure + "_moved_rows", static_cast<double>(focus() - from));
    GapFigures(figure, probe);
    paints.Figures(figure);
    if (!quiet || !expected.Holds(focus()) || !AloneSelected(focus()))
      PhaseFailed(figure, figure + " " + std::to_string(items) + ": the focus at " +
                              std::to_string(focus()) + ", not at " +
                              std::to_string(expected.least) +
                              (expected.most > expected.least
                                   ? " to " + std::to_string(expected.most)
                                   : std::string()) +
                              " where every key takes it with its row alone selected, or no "
                              "quiet within " + std::to_string(kQuietLimit.count()) + " s");
  }
  return 0;
}

// ---------------------------------------------------------------- the menus

// Sees every menu of the menu bar open and close.
class MenuWatch : public wxEventFilter {
 public:
  MenuWatch() { wxEvtHandler::AddFilter(this); }
  ~MenuWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU_OPEN)
      open = static_cast<wxMenuEvent&>(event).GetMenu();
    else if (event.GetEventType() == wxEVT_MENU_CLOSE)
      open = nullptr;
    return Event_Skip;
  }
  wxMenu* open = nullptr;
};

// The menu bar's menu titled `title` ("&Edit") of `frame` (the program's, by default),
// opened with its key (Alt and its letter) as the user opens it, the keys going to `focus`
// (the list's rows window, by default), or closed with Escape.
wxMenu* BarMenu(const std::string& title, wxFrame* frame = nullptr) {
  wxMenuBar* bar = (frame ? frame : Frame())->GetMenuBar();
  const int at = bar->FindMenu(wxString::FromUTF8(title));
  return at == wxNOT_FOUND ? nullptr : bar->GetMenu(static_cast<size_t>(at));
}
// The letter of the menu's key ('e' for "&Edit").
char MenuKey(const std::string& title) {
  return static_cast<char>(wxTolower(title[title.find('&') + 1]));
}

// How a menu's openings are made and watched (MenuOpenings).
struct MenuOpeningsRun {
  std::string prefix;
  long items = 0;
  std::string title;
  wxMenu* menu = nullptr;
  int openings = 0;
  // The window that has the keys when the menu's key is given (null: the list's rows).
  wxWindow* focus = nullptr;
  // With the items running: no quiet before an opening, and 2 s after each.
  bool running = false;
  // Called from the loop right before each key; then, once the menu has closed, `settled`
  // says whether what it began is done (looked at for up to a minute; false fails the
  // case with `unsettled` as its reason).
  std::function<void()> beforeKey;
  std::function<bool()> settled;
  std::string unsettled;
};

// A menu's openings one at a time, each from its key to kMenuWatch after it showed and
// then closed with Escape, and their figures: the longest gap and busy stretch over every
// opening, each from its key to kMenuWatch after the menu showed (the figures are those of
// the opening with the longest busy stretch), the openings over kPieceGoalMs, the openings
// seen (each must show: a menu that does not within 10 s fails the case) and the median of
// the openings' longest busy stretches. The key is given from the display's side
// (bench::DisplayWatch), as the keyboard gives it, and what the user waits for is seen
// there too: the time from the key until the menu was first drawn on the screen, the
// median and the most over the openings (_on_screen_median_ms, _on_screen_max_ms).
class MenuOpener {
 public:
  static constexpr auto kMenuWatch = std::chrono::seconds(1);
  static constexpr auto kShowLimit = std::chrono::seconds(10);
  static constexpr double kPieceGoalMs = 16;

  // Opening `i` (from 0) of `r.menu`, `r.beforeKey` called from the loop right before its
  // key; `where` goes into its line on standard error. Non-zero when it failed (the case's
  // phase marked so).
  int Open(const MenuOpeningsRun& r, int i, const std::string& where, Probe& probe) {
    const std::string items = std::to_string(r.items);
    if (!screen_.Ready()) {
      PhaseFailed(r.prefix, r.prefix + " " + items +
                                ": no connection of its own to the display, with XTest and Damage");
      return 1;
    }
    probe.Reset();
    FromTheLoop([&] {
      if (r.beforeKey) r.beforeKey();
      (r.focus ? r.focus : RowsWindow())->SetFocus();
    });
    screen_.PressAlt(MenuKey(r.title));
    RunLoop([&] { return menus_.open == r.menu && screen_.KeyToDrawnMs() >= 0; }, kShowLimit);
    if (menus_.open != r.menu || screen_.KeyToDrawnMs() < 0) {
      PhaseFailed(r.prefix, r.prefix + " " + items + ": the menu not " +
                                (menus_.open != r.menu ? "shown " : "drawn on the screen ") +
                                std::to_string(kShowLimit.count()) + " s after its key");
      return 1;
    }
    ++shown_;
    onScreen_.push_back(screen_.KeyToDrawnMs());
    Pause(kMenuWatch);
    probe.Pause();
    std::fprintf(stderr,
                 "%s opening %d%s: on the screen %.3f ms after its key (mapped after %.3f ms); "
                 "%.3f ms of window CPU at most, from %.3f to %.3f ms\n",
                 r.prefix.c_str(), i + 1, where.c_str(), screen_.KeyToDrawnMs(),
                 screen_.KeyToMappedMs(), probe.longestBusyMs, probe.busiestFromClockMs,
                 probe.busiestToClockMs);
    if (probe.longestBusyMs > kPieceGoalMs) ++overGoal_;
    busy_.push_back(probe.longestBusyMs);
    longestTurnMs_ = std::max(longestTurnMs_, LoopTurnWatch::longestMs);
    if (!longest_ || probe.longestBusyMs > longest_->longestBusyMs) longest_ = probe;
    FromTheLoop([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    RunLoop([&] { return menus_.open == nullptr; }, kShowLimit);
    if (menus_.open != nullptr) {
      PhaseFailed(r.prefix, r.prefix + " " + items + ": the menu still up " +
                                std::to_string(kShowLimit.count()) + " s after Escape");
      return 1;
    }
    return 0;
  }

  // The figures over every opening (at least one).
  void Figures(const std::string& prefix) {
    LoopTurnWatch::longestMs = longestTurnMs_;
    GapFigures(prefix, *longest_);
    Figure(prefix + "_shown", shown_);
    Figure(prefix + "_over_goal", overGoal_);
    std::sort(busy_.begin(), busy_.end());
    Figure(prefix + "_opening_busy_median_ms", busy_[busy_.size() / 2]);
    std::sort(onScreen_.begin(), onScreen_.end());
    Figure(prefix + "_on_screen_median_ms", onScreen_[onScreen_.size() / 2]);
    Figure(prefix + "_on_screen_max_ms", onScreen_.back());
  }

 private:
  MenuWatch menus_;
  bench::DisplayWatch screen_;
  int shown_ = 0, overGoal_ = 0;
  double longestTurnMs_ = 0;
  std::vector<double> busy_;      // each opening's longest busy stretch
  std::vector<double> onScreen_;  // each opening's time from its key to the menu drawn
  std::optional<Probe> longest_;  // the opening with the longest busy stretch
};

// A menu opened `r.openings` times (MenuOpener), from a quiet window when no item runs,
// else 2 s after the last; once each has closed, `r.settled` is waited for. `quiet` has had
// its rest measured.
int MenuOpenings(const MenuOpeningsRun& r, QuietWatch& quiet, Probe& probe) {
  const std::string& prefix = r.prefix;
  const std::string items = std::to_string(r.items);
  MenuOpener opener;
  for (int i = 0; i < r.openings; ++i) {
    if (!r.running && !RunUntilQuiet(quiet, std::chrono::seconds(60))) {
      PhaseFailed(prefix, prefix + " " + items + ": not quiet before an opening");
      return 1;
    }
    if (const int status = opener.Open(r, i, "", probe); status != 0) return status;
    if (r.settled) {
      RunLoop(r.settled, std::chrono::seconds(60));
      if (!r.settled()) {
        PhaseFailed(prefix, prefix + " " + items + ": " + r.unsettled);
        return 1;
      }
    }
    quiet.Start();
    Pause(std::chrono::milliseconds(r.running ? 2000 : 300));
  }
  opener.Figures(prefix);
  return 0;
}

// A menu of the menu bar opened `openings` times (MenuOpenings): with `tick`, each opening
// right after the minute tick, called as its timer calls it (a walk over every item, in
// slices); with `running`, while Start All runs every item (goal 16 ms: items run or a walk
// goes on).
int CaseMenu(const std::string& document, long items, const std::string& title, int openings,
             bool tick, bool running, const std::string& prefix, Probe& probe) {
  Program program(document);
  if (!StartShown(program, items)) return 1;
  wxMenu* menu = BarMenu(title);
  if (!menu) return 2;
  QuietWatch quiet;
  quiet.Rest(std::chrono::milliseconds(1500));
  if (running) {
    FromTheLoop([] { Command(ui::cmd::kStartAll); });
    Pause(std::chrono::seconds(2));
  }
  double tickCpuMs = 0;
  MenuOpeningsRun r;
  r.prefix = prefix;
  r.items = items;
  r.title = title;
  r.menu = menu;
  r.openings = openings;
  r.running = running;
  if (tick) {
    r.beforeKey = [&] {
      const double cpu = ThreadCpuMs();
      Frame()->View()->OnAutomationTick();
      tickCpuMs = std::max(tickCpuMs, ThreadCpuMs() - cpu);
    };
    // A tick's walk ends before the next tick: a walk left would make it follow.
    r.settled = [] { return !Frame()->View()->WalksGoOn(); };
    r.unsettled = "the tick's walk not done";
  }
  const int status = MenuOpenings(r, quiet, probe);
  if (status != 0) return status;
  if (tick) Figure(prefix + "_tick_call_cpu_ms", tickCpuMs);
  if (running) FromTheLoop([] { Command(ui::cmd::kStopAll); });
  return 0;
}

// ---------------------------------------------------------------- the toolkit's own menus

// The toolkit's own preparations that the program makes at its start (ToolkitPreload),
// made here with the toolkit's calls alone: its icon theme read (the submenu arrows) and
// its SVG picture loader loaded, so that the reference's first opening does not pay for
// what the program's start paid for.
void PreloadLikeTheProgram() {
  using Default = void* (*)();
  using Lookup = void* (*)(void*, const char*, int, int);
  using Unref = void (*)(void*);
  using NewLoader = void* (*)(const char*, void**);
  using Write = int (*)(void*, const unsigned char*, unsigned long, void**);
  using Close = int (*)(void*, void**);
  const auto theme = reinterpret_cast<Default>(dlsym(RTLD_DEFAULT, "gtk_icon_theme_get_default"));
  const auto lookup = reinterpret_cast<Lookup>(dlsym(RTLD_DEFAULT, "gtk_icon_theme_lookup_icon"));
  const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
  const auto newLoader =
      reinterpret_cast<NewLoader>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_new_with_type"));
  const auto write = reinterpret_cast<Write>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_write"));
  const auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_close"));
  if (!theme || !lookup || !unref || !newLoader || !write || !close) return;
  if (void* icons = theme())
    if (void* info = lookup(icons, "pan-end-symbolic", 16, 0)) unref(info);
  std::thread([&] {
    if (void* loader = newLoader("svg", nullptr)) {
      static constexpr char kPixel[] =
          "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><rect width='1' "
          "height='1'/></svg>";
      write(loader, reinterpret_cast<const unsigned char*>(kPixel), sizeof kPixel - 1, nullptr);
      close(loader, nullptr);
      unref(loader);
    }
  }).join();
}

// A menu bar of the toolkit's own with the program's menus: the same titles, labels (with
// the keys shown beside them), prompts and kinds of item (normal, check, radio), separators
// and submenus in the same places, read as data from the program's menu layout and made
// with plain calls; the checks and the radio item as the program shows them at its start
// (Toolbar and Status Bar checked, Details chosen). The recent files of the File menu are
// left out, and every item is enabled (the program greys some by its rules).
wxMenuBar* PlainMenuBar() {
  auto* bar = new wxMenuBar;
  std::vector<wxMenu*> menus;  // the menu being filled, then its open submenus
  std::vector<wxString> subTitles;
  int id = wxID_HIGHEST + 1;
  for (const ui::MenuEntry& entry : ui::MenuBarLayout()) {
    switch (entry.kind) {
      case ui::MenuEntry::kMenu:
        menus.assign(1, new wxMenu);
        subTitles.clear();
        bar->Append(menus.front(), wxString::FromUTF8(entry.title));
        break;
      case ui::MenuEntry::kCommand: {
        const ui::CommandRow* row = ui::FindCommand(entry.command);
        if (!row) break;
        std::string text = row->label;
        if (*row->accelerator) text += std::string("\t") + row->accelerator;
        const wxItemKind kind = row->kind == ui::ItemKind::kCheck   ? wxITEM_CHECK
                                : row->kind == ui::ItemKind::kRadio ? wxITEM_RADIO
                                                                    : wxITEM_NORMAL;
        wxMenuItem* item = menus.back()->Append(id++, wxString::FromUTF8(text),
                                                wxString::FromUTF8(row->prompt), kind);
        if (entry.command == ui::cmd::kViewToolbar || entry.command == ui::cmd::kViewStatusBar ||
            entry.command == ui::cmd::kViewDetails)
          item->Check(true);
        break;
      }
      case ui::MenuEntry::kSeparator:
        menus.back()->AppendSeparator();
        break;
      case ui::MenuEntry::kSubMenu:
        menus.push_back(new wxMenu);
        subTitles.push_back(wxString::FromUTF8(entry.title));
        break;
      case ui::MenuEntry::kEndSubMenu: {
        wxMenu* sub = menus.back();
        menus.pop_back();
        menus.back()->AppendSubMenu(sub, subTitles.back());
        subTitles.pop_back();
        break;
      }
      case ui::MenuEntry::kRecentFiles:
        break;
    }
  }
  return bar;
}
// A frame of the toolkit's own, made with plain calls, as large as the program's at its
// start (900 x 560): the plain menu bar, and a list of the toolkit's own in Details filling
// it, with the program's column headings at their default widths and `rows` rows of short
// texts in every column.
wxFrame* PlainFrame(long rows, bool bars = false) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Plain frame", wxDefaultPosition, wxSize(900, 560));
  frame->SetMenuBar(PlainMenuBar());
  if (bars) {
    // As many tools and separators as the program's tool bar, each a plain 16 x 16 picture,
    // and a status bar of as many panes.
    wxToolBar* tools = frame->CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
    tools->SetToolBitmapSize(wxSize(16, 16));
    wxBitmap picture(16, 16);
    {
      wxMemoryDC dc(picture);
      dc.SetBackground(*wxLIGHT_GREY_BRUSH);
      dc.Clear();
      dc.SetBrush(*wxBLUE_BRUSH);
      dc.DrawRectangle(3, 3, 10, 10);
    }
    int tool = wxID_HIGHEST + 500;
    for (int command : ui::ToolBarLayout()) {
      if (command == 0)
        tools->AddSeparator();
      else
        tools->AddTool(tool++, "Tool", picture, "Tool");
    }
    tools->Realize();
    frame->CreateStatusBar(6);
  }
  auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
  for (int c = 0; c < ui::kColumnCount; ++c)
    list->AppendColumn(wxString::FromUTF8(ui::kColumnNames[static_cast<size_t>(c)]),
                       wxLIST_FORMAT_LEFT, ui::DefaultColumnWidth(c));
  for (long row = 0; row < rows; ++row) {
    list->InsertItem(row, wxString::Format("keyword %ld", row));
    for (int c = 1; c < ui::kColumnCount; ++c)
      list->SetItem(row, c, wxString::Format("%ld", (row * 7 + c) % 100));
  }
  frame->Show();
  frame->Raise();
  return frame;
}
wxListCtrl* PlainList(wxFrame* frame) {
  for (wxWindow* child : frame->GetChildren())
    if (auto* list = wxDynamicCast(child, wxListCtrl)) return list;
  return nullptr;
}

// The reference of the refresh's progress window: a plain frame of the toolkit's own
// (PlainFrame, with a plain tool bar and status bar as the program's frame has, so that
// its list shows about as many rows), in a process that runs none of the program's code,
// disabled by the toolkit's own progress window (application-modal, with a Cancel button;
// one shown for half a second before, as the program showed one while it read the
// document) shown over it for as long as the refresh's was up (WINDOW_BENCH_HOLD_MS, from the
// refresh's run before it; 3 s without), moved on every 10 ms as the program moves its
// own: the longest gap and busy stretch from its show to its end, the time it was up, and
// the rows the list showed.
int CaseRefreshToolkit(Probe& probe) {
  const char* hold = std::getenv("WINDOW_BENCH_HOLD_MS");
  const double holdMs = hold && std::atof(hold) > 0 ? std::atof(hold) : 3000;
  PreloadLikeTheProgram();
  wxFrame* frame = PlainFrame(200, true);
  Pause(std::chrono::seconds(1));
  // The program has shown a progress window before its refresh's (the read of a large
  // document shows one): one shown for half a second first, so that the toolkit's first
  // show of such a window is not counted here either.
  FromTheLoop([&] {
    wxProgressDialog first("Opening...", " ", 100, frame, wxPD_APP_MODAL | wxPD_CAN_ABORT);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      first.Update(i);
    }
  });
  Pause(std::chrono::seconds(1));
  QuietWatch quiet;
  quiet.Rest(std::chrono::milliseconds(1500));
  if (!RunUntilQuiet(quiet, std::chrono::seconds(60))) {
    PhaseFailed("refresh_toolkit", "refresh_toolkit: not quiet before the progress window");
    return 1;
  }
  double upMs = 0;
  FromTheLoop([&] {
    constexpr int kSteps = 1000;
    auto* progress = new wxProgressDialog(
        "Refreshing the display...", " ", kSteps, frame,
        wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_SMOOTH | wxPD_AUTO_HIDE);
    probe.Reset();
    const double from = NowMs();
    while (NowMs() - from < holdMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const int at = static_cast<int>((NowMs() - from) / holdMs * (kSteps - 1));
      progress->Update(std::min(at, kSteps - 1));
    }
    delete progress;
    probe.Pause();
    upMs = NowMs() - from;
  });
  GapFigures("refresh_toolkit_progress", probe);
  Figure("refresh_toolkit_progress_up_ms", upMs);
  Figure("refresh_toolkit_progress_rows_shown", PlainList(frame)->GetCountPerPage());
  frame->Destroy();
  return 0;
}

// The reference of the menu case `ours` (menu_edit_run, menu_edit_sorted, menu_view_tick):
// the same menu of the plain menu bar (PlainMenuBar) in a plain frame, in a process that
// runs none of the program's code, opened with its key as many times and watched the same
// way (MenuOpenings), its figures named after `prefix` (ours and "_toolkit"). Nothing runs
// and no walk goes on: what the toolkit's opening of that menu costs by itself.
int CaseMenuToolkit(const std::string& ours, const std::string& prefix, Probe& probe) {
  const bool edit = ours.rfind("menu_edit_", 0) == 0;
  const std::string title = edit ? "&Edit" : "&View";
  // menu_edit_sorted opens its menu after every other pair of sorts: 4 times in 8.
  const int openings = ours == "menu_edit_run" ? 12 : ours == "menu_edit_sorted" ? 4 : 5;
  PreloadLikeTheProgram();
  wxFrame* frame = PlainFrame(60);
  Pause(std::chrono::seconds(1));
  wxMenu* menu = BarMenu(title, frame);
  wxListCtrl* list = PlainList(frame);
  if (!menu || !list) return 2;
  MenuOpeningsRun r;
  r.prefix = prefix;
  r.title = title;
  r.menu = menu;
  r.openings = openings;
  r.focus = list;
  r.running = ours == "menu_edit_run";
  QuietWatch quiet;
  quiet.Rest(std::chrono::milliseconds(1500));
  const int status = MenuOpenings(r, quiet, probe);
  frame->Destroy();
  return status;
}

// The Edit menu opened with its key after each of `openings` header clicks on Keywords, the
// last row alone selected, from a quiet list: the figures of CaseMenu, and on the error
// output the selected row after each sort (at 1 000 000 items, row 3333 one way and the
// last row the other).
int CaseMenuAfterSort(const std::string& document, long items, int openings, Probe& probe) {
  constexpr auto kLimit = std::chrono::seconds(60);
  const std::string prefix = "menu_edit_sorted";
  Program program(document);
  if (!StartShown(program, items)) return 1;
  ui::CHalvoryView* view = Frame()->View();
  wxMenu* menu = BarMenu("&Edit");
  if (!menu) return 2;
  QuietWatch quiet;
  quiet.Rest(std::chrono::milliseconds(1500));
  ClickRow(0);
  RunLoop([&] { return view->Rows().SelectedCount() == 1; }, kLimit);
  FromTheLoop([] {
    RowsWindow()->SetFocus();
    wxUIActionSimulator().Char(WXK_END);
  });
  const auto lastAlone = [&] {
    return view->Rows().SelectedCount() == 1 &&
           view->Rows().Selected(static_cast<int>(items - 1)) && !view->WalksGoOn();
  };
  RunLoop(lastAlone, kLimit);
  if (!lastAlone()) {
    PhaseFailed(prefix, prefix + " " + std::to_string(items) + ": the last row not selected alone");
    return 1;
  }
  const int lastId = view->Rows().Row(static_cast<int>(items - 1)).itemId;
  MenuOpeningsRun r;
  r.prefix = prefix;
  r.items = items;
  r.title = "&Edit";
  r.menu = menu;
  MenuOpener opener;
  double textCallMs = 0;
  for (int i = 0; i < openings; ++i) {
    const std::uint64_t order = view->Rows().OrderStamp();
    quiet.Start();
    ClickKeywordsHeading();
    RunLoop([&] { return view->Rows().OrderStamp() != order; }, kLimit);
    if (view->Rows().OrderStamp() == order || !RunUntilQuiet(quiet, kLimit)) {
      PhaseFailed(prefix,
                  prefix + " " + std::to_string(items) + ": not sorted and quiet within a minute");
      return 1;
    }
    const int row = view->Rows().RowOf(lastId);
    if (i % 4 >= 2) {
      double callMs = 0;
      FromTheLoop([&] {
        const double from = NowMs();
        const std::string text = view->CommandText(ui::cmd::kSearchEngine);
        callMs = NowMs() - from;
      });
      std::fprintf(stderr, "%s ask %d, the selected row at %d: %.3f ms\n", prefix.c_str(), i + 1,
                   row, callMs);
      textCallMs = std::max(textCallMs, callMs);
      continue;
    }
    if (const int status =
            opener.Open(r, i, ", the selected row at " + std::to_string(row), probe);
        status != 0)
      return status;
  }
  opener.Figures(prefix);
  Figure(prefix + "_text_call_ms", textCallMs);
  return 0;
}

// The case named `name`, 2 when none is so named.
int CaseByName(const std::string& name, const std::string& document, long items,
               const std::string& small, Probe& probe) {
  if (name == "open" || name == "open_empty") return CaseOpen(document, items, probe);
  if (name == "refresh") return CaseRefresh(document, items, probe);
  if (name == "run" || name == "run_selected")
    return CaseRun(document, items, name == "run_selected", probe);
  if (name == "mouse") return CaseMouse(document, items);
  if (name == "paint" || name == "paint_run")
    return CasePaint(document, items, name == "paint_run");
  if (name == "stop_close") return CaseStopClose(document, items);
  if (name == "walks") return CaseWalks(document, items, probe);
  if (name == "state_commands") return CaseStateCommands(document, items, probe);
  if (name == "tick") return CaseTick(document, items, probe);
  if (name == "new") return CaseNew(document, items, probe);
  if (name == "export" || name == "export_slow_flush")
    return CaseExport(document, items, probe, name == "export_slow_flush");
  if (name == "save_slow_flush") return CaseSaveSlowFlush(document, items, probe);
  if (name == "close_slow_flush") return CaseCloseSlowFlush(document, items);
  if (name == "reopen_big" || name == "reopen_small")
    return CaseReopen(document, items, small, name == "reopen_small", probe);
  if (name == "report" || name == "report_nested")
    return CaseReport(items, name == "report_nested", probe);
  if (name == "sort") return CaseSort(document, items, probe);
  if (name == "rest") return CaseRest(document, items, probe);
  if (name == "handover") return CaseHandOver(document, items, probe);
  if (name == "shift_end") return CaseShiftEnd(document, items, probe);
  if (name.rfind("during_start_", 0) == 0)
    return CaseDuring(document, items, "start", name.substr(13), probe);
  if (name.rfind("during_stop_", 0) == 0)
    return CaseDuring(document, items, "stop", name.substr(12), probe);
  if (name.rfind("select_active_", 0) == 0)
    return CaseSelectByState(document, items, "active", name.substr(14), probe);
  if (name.rfind("select_watch_", 0) == 0)
    return CaseSelectByState(document, items, "watch", name.substr(13), probe);
  if (name.rfind("held_keys_", 0) == 0) return CaseHeldKeys(document, items, name.substr(10), probe);
  if (name == "refresh_toolkit") return CaseRefreshToolkit(probe);
  if (name.size() > 8 && name.compare(name.size() - 8, 8, "_toolkit") == 0)
    return CaseMenuToolkit(name.substr(0, name.size() - 8), name, probe);
  if (name == "menu_edit_run")
    return CaseMenu(document, items, "&Edit", 12, false, true, name, probe);
  if (name == "menu_edit_sorted") return CaseMenuAfterSort(document, items, 8, probe);
  if (name == "menu_view_tick")
    return CaseMenu(document, items, "&View", 5, true, false, name, probe);
  if (name.rfind("view_", 0) == 0) {
    const bool running = name.size() > 4 && name.compare(name.size() - 4, 4, "_run") == 0;
    return CaseView(document, items, name.substr(5, name.size() - 5 - (running ? 4 : 0)), running,
                    probe);
  }
  return 2;
}

// Runs `run` inside one loop of the toolkit that lasts as long as it, as the program's
// main loop lasts as long as the program: every loop the case runs (RunLoop, Pause,
// FromTheLoop, a modal window's) is nested in it. Each time the toolkit's outermost loop
// ends, GTK writes its list of the user's recent files (recently-used.xbel, which the
// program's open document is in) to the disk again with an fsync, on the window thread:
// the case's figures would hold writes that the program, whose one main loop ends only at
// its exit, never makes while it runs.
int InOneLoop(const std::function<int()>& run) {
  int status = 2;
  wxGUIEventLoop outer;
  wxTheApp->CallAfter([&] {
    status = run();
    outer.Exit();
  });
  outer.Run();
  return status;
}

int RunCase(const std::string& name, const std::string& document, long items,
            const std::string& small) {
  if (name == "load" || name == "load_thread") return CaseLoad(document, name == "load_thread");
  // The toolkit's own cases run none of the program's code: a plain application object.
  const bool toolkitOnly = name.size() > 8 && name.compare(name.size() - 8, 8, "_toolkit") == 0;
  if (toolkitOnly) {
    wxApp::SetInstance(new wxApp);
  } else {
    halvory::ui::SetPrompter(std::make_unique<YesPrompter>());
    wxApp::SetInstance(new ui::CHalvoryApp);
  }
  int argc = 1;
  char program[] = "halvory";
  char* argv[] = {program, nullptr};
  if (!wxEntryStart(argc, argv)) return 2;
  delete wxLog::SetActiveTarget(new wxLogStderr);
  int status = 2;
  {
    RunSamples::Start();
    Probe probe;
    LoopTurnWatch::Start();
    status = InOneLoop([&] { return CaseByName(name, document, items, small, probe); });
  }
  if (!toolkitOnly) ui::SetPrompter(nullptr);
  if (status == 0 && gPhaseFailed) status = 1;
  // The process ends here: the toolkit's own clean-up adds nothing to the figures.
  std::fflush(stdout);
  _exit(status);
}

// ---------------------------------------------------------------- the parent

// A document of `items` items whose keywords are like a user's (test_support::UserKeywords):
// every one its own, of mixed lengths, a share in other scripts than Latin.
std::string WriteDocument(const std::string& folder, long items) {
  const std::string path = folder + "/items-" + std::to_string(items) + ".bid";
  BumpList list;
  test_support::UserKeywords keywords;
  for (long i = 0; i < items; ++i) {
    Bump source;
    source.SetKeyword(keywords.Next());
    source.SetDomain("shop.halvory.example");
    source.SetUserName("ann");
    source.SetPassword("pw");
    source.SetState(ItemState::Watch);
    source.SetTargetRank(1);
    source.SetBidMax(1.00);
    list.push_back(CreateBumpForEngine(14, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
  return path;
}

double LoadAverage() {
  double one = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = -1;
    std::fclose(f);
  }
  return one;
}

// Runs one case in a new process; its figures by name, those it printed before it
// failed too (`end` says how its process ended), and in `failedPhases` what it named as
// failed (its "failed PREFIX" lines: the figures whose names begin with PREFIX).
std::map<std::string, double> Spawn(bench::ProcessEnd& end, std::vector<std::string>& failedPhases,
                                    const std::string& self, const std::string& name,
                                    const std::string& document, long items,
                                    const std::string& small) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {self, "--case=" + name, "--document=" + document,
                                   "--items=" + std::to_string(items), "--small=" + small};
  if (!gPhases.empty()) {
    std::string phases = "--phases=";
    for (const std::string& phase : gPhases) phases += phase + ",";
    args.push_back(phases);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char at[64];
  std::snprintf(at, sizeof at, "%.3f", NowMs());
  setenv("WINDOW_BENCH_SPAWNED_AT", at, 1);
  pid_t pid = -1;
  const long oomKillsBefore = bench::OomKillsSoFar();
  const int error = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  end = {};
  end.spawnError = error;
  if (error == 0) waitpid(pid, &end.waitStatus, 0);
  const long oomKillsAfter = bench::OomKillsSoFar();
  if (oomKillsBefore >= 0 && oomKillsAfter >= 0) end.oomKills = oomKillsAfter - oomKillsBefore;
  std::map<std::string, double> figures;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    double value = 0;
    if (!(words >> key)) continue;
    if (key == "failed") {
      std::string phase;
      if (words >> phase) failedPhases.push_back(phase);
    } else if (words >> value) {
      figures[key] = value;
    }
  }
  return figures;
}

int Parent(const std::string& self, std::vector<std::string> cases, std::vector<long> sizes,
           int repetitions, int loadThreads) {
  testing::PrivateDesktop desktop;
  if (!desktop.Start("/tmp/")) {
    std::cerr << "Could not start Xvfb (is it installed?)\n";
    return 2;
  }
  std::map<long, std::string> documents;
  for (long items : sizes) documents[items] = WriteDocument(desktop.Home(), items);
  const std::string small = WriteDocument(desktop.Home(), kSmallItems);
  const BusyThreads load(loadThreads);
  if (loadThreads > 0) std::printf("%d busy threads beside the cases\n", loadThreads);
  const bool any = cases.empty();
  // The names asked for that named a case: one that named none fails the benchmark.
  std::vector<std::string> known;
  const auto wanted = [&](const std::string& c) {
    if (any) return true;
    if (std::find(cases.begin(), cases.end(), c) == cases.end()) return false;
    known.push_back(c);
    return true;
  };
  // Every run's figures, by "case items figure".
  bench::CaseTable table;
  // `runs` runs of the case (every repetition by default).
  const auto run = [&](const std::string& name, long items, int runs = -1) {
    const std::string caseKey = name + " " + std::to_string(items);
    for (int r = 0; r < (runs < 0 ? repetitions : runs); ++r) {
      const double load = LoadAverage();
      bench::ProcessEnd end;
      std::vector<std::string> failedPhases;
      // The busy threads are the only ones of this process that run meanwhile.
      const double loadCpu = ProcessCpuMs(), from = NowMs();
      auto figures =
          Spawn(end, failedPhases, self, name, items > 0 ? documents[items] : "", items, small);
      if (loadThreads > 0)
        figures[bench::kBusyThreadShare] =
            100 * (ProcessCpuMs() - loadCpu) / loadThreads / (NowMs() - from);
      const std::string failed = table.AddRun(caseKey, figures, load, end, failedPhases);
      if (!failed.empty()) std::cerr << failed << "\n";
    }
  };
  const bool openCases = wanted("open");
  if (openCases) run("open_empty", 0);
  for (long items : sizes) {
    if (openCases || wanted("load_thread")) run("load", items);
    if (wanted("load_thread")) run("load_thread", items);
    if (openCases) run("open", items);
    // The refresh and its progress window's reference (refresh_toolkit, only where the
    // refresh showed one), in turns, the reference's window up as long as the refresh's was.
    if (wanted("refresh") || wanted("refresh_toolkit"))
      for (int r = 0; r < repetitions; ++r) {
        if (wanted("refresh")) run("refresh", items, 1);
        const bench::Series* up = table.Find("refresh " + std::to_string(items) + " refresh_progress_up_ms");
        if (wanted("refresh") && !up) continue;
        setenv("WINDOW_BENCH_HOLD_MS", up ? std::to_string(up->values.back()).c_str() : "", 1);
        run("refresh_toolkit", items, 1);
      }
    for (const char* c : {"run", "mouse", "paint", "stop_close", "tick", "new", "export",
                          "export_slow_flush", "save_slow_flush", "close_slow_flush", "reopen_big",
                          "reopen_small", "report", "report_nested", "sort", "rest"})
      if (wanted(c)) run(c, items);
    // A command during a walk: one program for each walk and command.
    for (const char* walk : {"start", "stop"})
      for (const auto& command : kCommandsDuringWalks) {
        const std::string name = std::string("during_") + walk + "_" + command.first;
        if (wanted("during") || wanted(std::string("during_") + walk) || wanted(name))
          run(name, items);
      }
    // The icon modes: one program for each (while items run, only by name).
    for (const char* mode : {"large", "small", "list"}) {
      const std::string name = std::string("view_") + mode;
      if (wanted("views") || wanted(name)) run(name, items);
      if (!any && (wanted("views_run") || wanted(name + "_run"))) run(name + "_run", items);
    }
    // Select Active and Select Watch in each view mode, and keys held in it: one program for
    // each.
    for (const char* family : {"select_active", "select_watch", "held_keys"})
      for (const char* mode : {"details", "large", "small", "list"}) {
        const std::string name = std::string(family) + "_" + mode;
        if (wanted(family) || wanted(name)) run(name, items);
      }
    // Only when asked for by name.
    if (!any && wanted("walks")) run("walks", items);
    if (!any && wanted("handover")) run("handover", items);
    if (!any && wanted("shift_end")) run("shift_end", items);
    if (!any && wanted("paint_run")) run("paint_run", items);
    if (!any && wanted("state_commands")) run("state_commands", items);
    // Each menu case and its reference, the toolkit's own menu in a plain frame (its name
    // and "_toolkit"), in turns: one run of each, then the next (the reference alone when
    // asked for by its own name).
    const auto withToolkit = [&](const std::string& menu, bool asked) {
      const std::string toolkit = menu + "_toolkit";
      const bool ref = wanted(toolkit);
      for (int r = 0; r < repetitions; ++r) {
        if (asked) run(menu, items, 1);
        if (asked || ref) run(toolkit, items, 1);
      }
    };
    if (!any) withToolkit("menu_edit_sorted", wanted("menu_edit_sorted"));
    for (const char* menu : {"menu_edit_run", "menu_view_tick"})
      if (!any) withToolkit(menu, wanted("menus") || wanted(menu));
    if (wanted("run_selected") && items <= kRunSelectedItems)
      run("run_selected", items);
    else if (wanted("run_selected"))
      std::cerr << "run_selected " << items << ": run only at " << kRunSelectedItems
                << " items or fewer\n";
  }
  std::fputs(table.Text(repetitions).c_str(), stdout);
  bool unknown = false;
  for (const std::string& c : cases)
    if (std::find(known.begin(), known.end(), c) == known.end()) {
      std::fprintf(stderr, "%s: no such case\n", c.c_str());
      unknown = true;
    }
  // Any run that failed fails the benchmark.
  return unknown || table.AnyFailed() ? 1 : 0;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace
}  // namespace halvory

int main(int argc, char** argv) {
  std::string name, document, small, cases, sizes = "10000,100000";
  long items = 0;
  int repetitions = 3, loadThreads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* prefix) -> const char* {
      return arg.rfind(prefix, 0) == 0 ? argv[i] + std::strlen(prefix) : nullptr;
    };
    if (const char* v = value("--case="))
      name = v;
    else if (const char* v = value("--document="))
      document = v;
    else if (const char* v = value("--small="))
      small = v;
    else if (const char* v = value("--items="))
      items = std::atol(v), sizes = v;
    else if (const char* v = value("--cases="))
      cases = v;
    else if (const char* v = value("--repetitions="))
      repetitions = std::atoi(v);
    else if (const char* v = value("--load-threads="))
      loadThreads = std::atoi(v);
    else if (const char* v = value("--phases="))
      halvory::gPhases = halvory::Split(v);
  }
  if (!name.empty()) return halvory::RunCase(name, document, items, small);
  std::vector<long> counts;
  for (const std::string& s : halvory::Split(sizes)) counts.push_back(std::atol(s.c_str()));
  return halvory::Parent("/proc/self/exe", halvory::Split(cases), counts, repetitions, loadThreads);
}
