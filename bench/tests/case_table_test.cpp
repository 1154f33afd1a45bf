#include "bench/case_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

namespace halvory::bench {
namespace {

// The status waitpid gives for a child that ends as `end` does.
int StatusOf(void (*end)()) {
  const pid_t pid = fork();
  if (pid == 0) end();
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The table's line of `key` (the line that begins with it and a blank).
std::string LineOf(const std::string& table, const std::string& key) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + " ", 0) == 0) return line;
  return {};
}

TEST(CaseTableTest, SaysHowAFailedCaseProcessEnded) {
  ProcessEnd killed;
  killed.waitStatus = StatusOf([] { raise(SIGKILL); });
  killed.oomKills = 1;
  ProcessEnd terminated;
  terminated.waitStatus = StatusOf([] { raise(SIGTERM); });
  ProcessEnd exited;
  exited.waitStatus = StatusOf([] { _exit(3); });
  ProcessEnd clean;
  clean.waitStatus = StatusOf([] { _exit(0); });
  ProcessEnd notStarted;
  notStarted.spawnError = ENOENT;
  EXPECT_EQ(killed.Text(),
            "signal 9 (SIGKILL: Killed; the out-of-memory killer ended 1 process meanwhile)");
  EXPECT_EQ(terminated.Text(), "signal 15 (SIGTERM: Terminated)");
  EXPECT_EQ(exited.Text(), "exit status 3");
  EXPECT_EQ(notStarted.Text(), "not started: No such file or directory");
  EXPECT_FALSE(killed.Clean());
  EXPECT_FALSE(exited.Clean());
  EXPECT_FALSE(notStarted.Clean());
  EXPECT_TRUE(clean.Clean());

  // A run killed after it printed a figure, one that printed none, one that exited with a
  // phase named failed, and one that passed: each failed run says how its process ended,
  // at once and in the closing line, and its lines are marked.
  CaseTable table;
  EXPECT_EQ(table.AddRun("select_active_list 1000000", {{"select_active_list_command_cpu_ms", 4}},
                         1.5, killed, {}),
            "select_active_list 1000000: the case failed (" + killed.Text() +
                "); the figures it printed are kept, marked");
  EXPECT_NE(table.AddRun("export 300000", {}, 1.5, exited, {}), "");
  EXPECT_NE(table.AddRun("sort 100000", {{"sort_third_quiet_ms", 900}, {"sort_none_quiet_ms", 30}},
                         1.5, exited, {"sort_third"}),
            "");
  EXPECT_EQ(table.AddRun("open 100000", {{"open_ms", 900}}, 1.5, clean, {}), "");
  EXPECT_TRUE(table.AnyFailed());
  const std::string text = table.Text(3);
  EXPECT_NE(LineOf(text, "select_active_list 1000000 select_active_list_command_cpu_ms")
                .find("!1/3"),
            std::string::npos)
      << text;
  EXPECT_NE(LineOf(text, "export 300000 (no figures)").find("!1/3"), std::string::npos) << text;
  EXPECT_NE(LineOf(text, "sort 100000 sort_third_quiet_ms").find("!1/3"), std::string::npos)
      << text;
  EXPECT_EQ(LineOf(text, "sort 100000 sort_none_quiet_ms").find('!'), std::string::npos) << text;
  EXPECT_EQ(LineOf(text, "open 100000 open_ms").find('!'), std::string::npos) << text;
  const std::string failed = text.substr(text.find("FAILED:"));
  EXPECT_NE(failed.find("select_active_list 1000000 (1 of 3 runs: " + killed.Text() + ");"),
            std::string::npos)
      << failed;
  EXPECT_NE(failed.find("export 300000 (1 of 3 runs: exit status 3);"), std::string::npos)
      << failed;
  EXPECT_NE(failed.find("sort 100000 (1 of 3 runs: exit status 3; failed: sort_third);"),
            std::string::npos)
      << failed;
  EXPECT_EQ(failed.find("open 100000"), std::string::npos) << failed;
}

TEST(CaseTableTest, MarksTheRunsOverAFiguresGoal) {
  ProcessEnd clean;
  CaseTable table;
  struct Run {
    const char* caseKey;
    std::map<std::string, double> figures;
  } runs[] = {
      // A 23 s gap where the goal is 50 ms, in one run of three.
      {"select_active_list 1000000", {{"select_active_list_longest_gap_ms", 23000},
                                      {"select_active_list_command_cpu_ms", 4},
                                      // A paint is held to a frame.
                                      {"select_active_list_paint_longest_cpu_ms", 21},
                                      {"select_active_list_paint_median_cpu_ms", 9}}},
      {"select_active_list 1000000", {{"select_active_list_longest_gap_ms", 30}}},
      {"select_active_list 1000000", {{"select_active_list_longest_gap_ms", 40}}},
      // While items run the goal is 16 ms, also for a menu held against the toolkit's own.
      {"tick 100000", {{"tick_run_longest_busy_ms", 24.4}, {"tick_idle_longest_busy_ms", 24.4}}},
      {"menu_edit_run 100000", {{"menu_edit_run_longest_busy_ms", 22.7}}},
      {"menu_edit_run_toolkit 100000", {{"menu_edit_run_toolkit_longest_busy_ms", 9}}},
      // A menu on the screen within twice the time of the toolkit's own.
      {"menu_edit_run 100000", {{"menu_edit_run_on_screen_median_ms", 277}}},
      {"menu_edit_run_toolkit 100000", {{"menu_edit_run_toolkit_on_screen_median_ms", 48}}},
      {"menu_view_tick 100000", {{"menu_view_tick_on_screen_median_ms", 70}}},
      {"menu_view_tick_toolkit 100000", {{"menu_view_tick_toolkit_on_screen_median_ms", 40}}},
      {"report 100000", {{"report_longest_busy_ms", 90}}},
      // A fresh open against twice an empty start and a fresh load: 2 * (100 + 200).
      {"open_empty 0", {{"open_ms", 100}}},
      {"load 100000", {{"load_ms", 200}}},
      {"open 100000", {{"open_ms", 610}, {"rows_ms", 590}}},
      {"stop_close 100000", {{"close_cpu_ms", 101}, {"stop_all_cpu_ms", 99}}},
      // A figure without a goal is never marked.
      {"refresh 100000", {{"refresh_cpu_ms", 5000}}},
  };
  for (const Run& run : runs) EXPECT_EQ(table.AddRun(run.caseKey, run.figures, 2, clean, {}), "");
  EXPECT_FALSE(table.AnyFailed());

  struct Expected {
    const char* key;
    double goal;   // 0: none
    const char* over;  // the mark; "" for none
  } expected[] = {
      {"select_active_list 1000000 select_active_list_longest_gap_ms", 50, ">1/3"},
      {"select_active_list 1000000 select_active_list_command_cpu_ms", 0, ""},
      {"select_active_list 1000000 select_active_list_paint_longest_cpu_ms", 16, ">1/3"},
      {"select_active_list 1000000 select_active_list_paint_median_cpu_ms", 16, ""},
      {"tick 100000 tick_run_longest_busy_ms", 16, ">1/3"},
      {"tick 100000 tick_idle_longest_busy_ms", 50, ""},
      {"menu_edit_run 100000 menu_edit_run_longest_busy_ms", 16, ">1/3"},
      {"menu_edit_run_toolkit 100000 menu_edit_run_toolkit_longest_busy_ms", 16, ""},
      {"menu_edit_run 100000 menu_edit_run_on_screen_median_ms", 96, ">1/3"},
      {"menu_view_tick 100000 menu_view_tick_on_screen_median_ms", 80, ""},
      {"menu_edit_run_toolkit 100000 menu_edit_run_toolkit_on_screen_median_ms", 0, ""},
      {"report 100000 report_longest_busy_ms", 100, ""},
      {"open 100000 open_ms", 600, ">1/3"},
      {"open 100000 rows_ms", 600, ""},
      {"stop_close 100000 close_cpu_ms", 100, ">1/3"},
      {"stop_close 100000 stop_all_cpu_ms", 100, ""},
      {"refresh 100000 refresh_cpu_ms", 0, ""},
  };
  const std::string text = table.Text(3);
  for (const Expected& e : expected) {
    std::istringstream key(e.key);
    std::string name, figure;
    long items = 0;
    key >> name >> items >> figure;
    EXPECT_DOUBLE_EQ(table.HeldAgainst(name, items, figure).goal, e.goal) << e.key;
    const std::string line = LineOf(text, e.key);
    ASSERT_NE(line, "") << e.key << "\n" << text;
    if (*e.over)
      EXPECT_NE(line.find(std::string(" ") + e.over + " "), std::string::npos) << line;
    else
      EXPECT_EQ(line.find('>'), std::string::npos) << line;
  }
  // The menu's line keeps the toolkit's own as its reference.
  EXPECT_DOUBLE_EQ(table.HeldAgainst("menu_edit_run", 100000, "menu_edit_run_longest_busy_ms")
                       .reference,
                   9);
  EXPECT_NE(text.find("Over goal: 7 lines"), std::string::npos) << text;
  EXPECT_EQ(text.find("FAILED"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvory::bench
