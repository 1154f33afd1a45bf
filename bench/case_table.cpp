#include "bench/case_table.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

namespace halvory::bench {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Whether the figure `figure` is one of the phase `phase`'s: its name is the phase's or
// begins with it and "_".
bool OfPhase(const std::string& figure, const std::string& phase) {
  return figure == phase ||
         (figure.size() > phase.size() && StartsWith(figure, phase) && figure[phase.size()] == '_');
}

// The goal of a piece of window work (a longest gap, busy stretch or turn) in the case
// `name`, in ms: 16 while items run or a walk goes on, 100 for a report, else 50.
double PieceGoalMs(const std::string& name, const std::string& figure) {
  const bool viewRun = StartsWith(name, "view_") && EndsWith(name, "_run");
  // The phases of state_commands given while items run or a walk goes on.
  bool duringWalk = false;
  for (const char* phase : {"start_selected_", "stop_selected_", "start_all_select_all_refresh_",
                            "stop_all_select_all_"})
    duringWalk = duringWalk || (name == "state_commands" && StartsWith(figure, phase));
  if (name == "run" || name == "run_selected" || StartsWith(figure, "tick_run") ||
      StartsWith(name, "during_") || viewRun || duringWalk || StartsWith(name, "menu_"))
    return 16;
  if (name == "report" || name == "report_nested") return 100;
  return 50;
}

void Append(std::string& out, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += buffer;
}

}  // namespace

bool ProcessEnd::Clean() const {
  return spawnError == 0 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string ProcessEnd::Text() const {
  if (spawnError != 0) return std::string("not started: ") + std::strerror(spawnError);
  if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  if (!WIFSIGNALED(waitStatus)) return "wait status " + std::to_string(waitStatus);
  const int signal = WTERMSIG(waitStatus);
  const char* abbreviation = sigabbrev_np(signal);
  std::string text = "signal " + std::to_string(signal) + " (";
  if (abbreviation) text += std::string("SIG") + abbreviation + ": ";
  text += strsignal(signal);
  if (oomKills > 0)
    text += "; the out-of-memory killer ended " + std::to_string(oomKills) +
            (oomKills == 1 ? " process" : " processes") + " meanwhile";
  text += ")";
  if (WCOREDUMP(waitStatus)) text += ", core dumped";
  return text;
}

long OomKillsSoFar() {
  std::ifstream vmstat("/proc/vmstat");
  std::string name;
  long value = 0;
  while (vmstat >> name >> value)
    if (name == "oom_kill") return value;
  return -1;
}

double Series::Min() const {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
double Series::Max() const {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
double Series::Median() const {
  if (values.empty()) return 0;
  std::vector<double> v = values;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Series& CaseTable::Line(const std::string& key) {
  if (!results_.count(key)) order_.push_back(key);
  return results_[key];
}

const Series* CaseTable::Find(const std::string& key) const {
  const auto it = results_.find(key);
  return it == results_.end() ? nullptr : &it->second;
}

std::string CaseTable::AddRun(const std::string& caseKey,
                              const std::map<std::string, double>& figures, double load,
                              const ProcessEnd& end, std::vector<std::string> failedPhases) {
  for (const auto& [figure, value] : figures) {
    Series& series = Line(caseKey + " " + figure);
    series.values.push_back(value);
    series.loads.push_back(load);
  }
  // A case that failed or named a phase failed fails the benchmark. The lines of each
  // phase it named are marked (a phase that printed none gets a line of its own); a case
  // that failed without naming one has every line of its run marked (a line of its own
  // when it printed none).
  if (end.Clean() && failedPhases.empty()) return {};
  std::sort(failedPhases.begin(), failedPhases.end());
  failedPhases.erase(std::unique(failedPhases.begin(), failedPhases.end()), failedPhases.end());
  std::string how = end.Text();
  for (std::size_t i = 0; i < failedPhases.size(); ++i)
    how += (i == 0 ? "; failed: " : ", ") + failedPhases[i];
  failedRuns_[caseKey].push_back(how);
  const std::string said = caseKey + ": the case failed (" + how + ")" +
                           (figures.empty() ? "" : "; the figures it printed are kept, marked");
  if (failedPhases.empty()) {
    if (figures.empty()) ++Line(caseKey + " (no figures)").failed;
    for (const auto& [figure, value] : figures)
      if (figure != kBusyThreadShare) ++results_[caseKey + " " + figure].failed;
    return said;
  }
  for (const std::string& phase : failedPhases) {
    bool any = false;
    for (const auto& [figure, value] : figures)
      if (OfPhase(figure, phase)) {
        ++results_[caseKey + " " + figure].failed;
        any = true;
      }
    if (!any) ++Line(caseKey + " " + phase).failed;
  }
  return said;
}

Held CaseTable::HeldAgainst(const std::string& name, long items, const std::string& figure) const {
  const std::string n = std::to_string(items);
  // The median of another line, 0 when there is none.
  const auto median = [&](const std::string& key) {
    const Series* s = Find(key);
    return s ? s->Median() : 0.0;
  };
  Held held;
  // Every longest gap, busy stretch or turn is a piece of window work, held to its goal
  // whatever its reference.
  // A paint of the rows or the icons is held to a frame.
  if (EndsWith(figure, "_paint_longest_cpu_ms") || EndsWith(figure, "_paint_median_cpu_ms"))
    held.goal = 16;
  else if (figure.find("longest") != std::string::npos)
    held.goal = PieceGoalMs(name, figure);
  const Series* toolkit =
      (StartsWith(name, "menu_") || name == "refresh") && StartsWith(figure, name + "_") &&
              figure != name + "_busiest_at_ms" && figure != name + "_shown"
          ? Find(name + "_toolkit " + n + " " + name + "_toolkit" + figure.substr(name.size()))
          : nullptr;
  if (figure == "load_ms" && name == "load_thread") {
    held.reference = median("load " + n + " load_ms");
    held.note = "the same read on the process's first thread";
  } else if (figure == "open_ms" || figure == "rows_ms") {
    const Series* empty = Find("open_empty 0 open_ms");
    const Series* load = Find("load " + n + " load_ms");
    if (name == "open" && empty && load) {
      held.reference = empty->Median() + load->Median();
      held.goal = 2 * held.reference;
      held.note = "empty start + fresh load";
    }
  } else if (toolkit) {
    // A menu case beside the toolkit's own menu, the refresh's progress window beside the
    // toolkit's own over a plain frame.
    held.reference = toolkit->Median();
    held.note = name == "refresh" ? "the toolkit's own progress window over a plain frame"
                                  : "the toolkit's own menu in a plain frame";
    // A menu is on the screen within twice the time of the toolkit's own beside the same
    // load.
    if (figure.find("_on_screen_") != std::string::npos) held.goal = 2 * held.reference;
  } else if (held.goal > 0) {
    held.reference = held.goal;
    held.note = "ms";
  } else if (name == "rest" && EndsWith(figure, "_cpu_ms")) {
    held.reference = median("rest " + n + " rest_none_cpu_ms");
    if (figure != "rest_none_cpu_ms") held.goal = held.reference;
    held.note = "at rest with no row selected";
  } else if (StartsWith(name, "during_") && figure.find("_command_cpu_ms") != std::string::npos) {
    held.reference = held.goal = 16;
    held.note = "ms";
  } else if (StartsWith(name, "view_") && EndsWith(figure, "_switch_quiet_ms")) {
    held.reference = held.goal = 1000;
    held.note = "ms";
  } else if (figure == "tick_run_call_cpu_ms" || figure == "tick_idle_call_cpu_ms") {
    held.reference = held.goal = figure == "tick_run_call_cpu_ms" ? 16 : 50;
    held.note = "ms";
  } else if (figure.find("first_paint_cpu_ms") != std::string::npos) {
    held.reference = held.goal = 50;
    held.note = "ms";
  } else if (figure == "start_all_click_cpu_ms") {
    held.reference = held.goal = 16;
    held.note = "ms";
  } else if (figure == "mouse_move_extra_cpu_ms") {
    held.reference = median(name + " " + n + " list_paint_cpu_ms");
    held.note = "one paint of the list";
  } else if (figure == "refresh_cpu_ms") {
    held.reference = median(name + " " + n + " rows_built_cpu_ms");
    held.note = "the rows built and sorted in one go";
  } else if (figure == "rss_released_mb") {
    held.reference = median(name + " " + n + " rss_before_mb");
    held.note = "resident before the big document, same process";
  } else if (figure == "export_peak_extra_mb") {
    held.reference = median(name + " " + n + " export_file_mb");
    held.note = "the file's size: what holding the whole file costs";
  } else if (figure == "export_ms") {
    held.reference = median(name + " " + n + " export_plain_write_ms");
    held.note = "the file's bytes written, flushed and renamed by plain calls";
  } else if (figure == "close_slow_flush_ms") {
    held.reference = median(name + " " + n + " close_slow_flush_one_replacement_ms");
    held.goal = 2 * held.reference;
    held.note = "one replacement of the profile by plain calls on the same slow disk";
  } else if (figure == "rss_mb" && name == "reopen_big") {
    held.reference = median("open " + n + " rss_mb");
    held.note = "a fresh start on the document";
  } else if (figure == "stop_all_cpu_ms" || figure == "close_cpu_ms") {
    held.reference = held.goal = 100;
    held.note = "ms; from the answer: the question's window left out";
  }
  return held;
}

std::string CaseTable::Text(int repetitions) const {
  std::string out;
  // A line with runs over its goal is marked with them (">runs/of"), a line whose phase
  // failed in some run with the runs it failed in ("!runs/of").
  Append(out, "%-44s %10s %10s %10s %10s %8s %8s %10s %6s %7s  %s\n", "case items figure", "min",
         "median", "max", "reference", "ratio", "ratio", "goal", "over", "failed",
         "load average (1 min) per run");
  Append(out, "%-44s %10s %10s %10s %10s %8s %8s %10s %6s %7s\n", "", "", "", "", "", "min",
         "median", "", "goal", "runs");
  int overLines = 0;
  for (const std::string& key : order_) {
    const Series& s = results_.at(key);
    std::string name, figure;
    long items = 0;
    {
      const std::size_t first = key.find(' '), second = key.find(' ', first + 1);
      name = key.substr(0, first);
      items = std::atol(key.c_str() + first + 1);
      figure = second == std::string::npos ? "" : key.substr(second + 1);
    }
    const Held held = HeldAgainst(name, items, figure);
    std::string loads;
    for (double l : s.loads) {
      if (!loads.empty()) loads += ' ';
      loads += std::to_string(l).substr(0, 5);
    }
    const std::string failed =
        s.failed > 0 ? "!" + std::to_string(s.failed) + "/" + std::to_string(repetitions) : "";
    const long over = held.goal > 0 ? std::count_if(s.values.begin(), s.values.end(),
                                                    [&](double v) { return v > held.goal; })
                                    : 0;
    overLines += over > 0;
    const std::string overText =
        over > 0 ? ">" + std::to_string(over) + "/" + std::to_string(repetitions) : "";
    char goal[32] = "";
    if (held.goal > 0) std::snprintf(goal, sizeof goal, "%.2f", held.goal);
    if (s.values.empty()) {
      Append(out, "%-44s %10s %10s %10s %10s %8s %8s %10s %6s %7s\n", key.c_str(), "-", "-", "-",
             "", "", "", "", "", failed.c_str());
    } else if (held.reference > 0) {
      Append(out, "%-44s %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f %10s %6s %7s  %s  (%s)\n",
             key.c_str(), s.Min(), s.Median(), s.Max(), held.reference, s.Min() / held.reference,
             s.Median() / held.reference, goal, overText.c_str(), failed.c_str(), loads.c_str(),
             held.note.c_str());
    } else {
      Append(out, "%-44s %10.2f %10.2f %10.2f %10s %8s %8s %10s %6s %7s  %s\n", key.c_str(),
             s.Min(), s.Median(), s.Max(), "", "", "", goal, overText.c_str(), failed.c_str(),
             loads.c_str());
    }
  }
  if (overLines > 0)
    Append(out, "\nOver goal: %d line%s (marked \">runs/of\" in the \"over goal\" column).\n",
           overLines, overLines == 1 ? "" : "s");
  if (failedRuns_.empty()) return out;
  // Every case with a run that failed, and how each such run's process ended.
  out += "\nFAILED:";
  for (const auto& [caseKey, ends] : failedRuns_) {
    Append(out, " %s (%zu of %d runs:", caseKey.c_str(), ends.size(), repetitions);
    for (std::size_t i = 0; i < ends.size(); ++i)
      out += (i == 0 ? " " : " / ") + ends[i];
    out += ");";
  }
  out += "\n";
  return out;
}

}  // namespace halvory::bench
