#include "ui/list/input_queue.h"

#include <algorithm>
#include <utility>

#include "ui/common/command_ids.h"

namespace halvory::ui {

CommandTurn TurnOf(int command, bool selectionWalkWaits) {
  using namespace cmd;
  switch (command) {
    // Stop All ends the starts itself; the view and the windows beside the list read no
    // item; the close waits itself for the walks that change the document
    // (CMainFrame::OnClose).
    case kStopAll:
    case kViewDetails:
    case kViewLargeIcons:
    case kViewSmallIcons:
    case kViewList:
    case kViewToolbar:
    case kViewStatusBar:
    case kMinimizeToTray:
    case kRestoreFromTray:
    case kHelpTopics:
    case kUserGuide:
    case kNewsInfo:
    case kAbout:
    case kApiKey:
    case kViewReports:
    case kAnalyticsSetup:
    case kAppExit:
      return CommandTurn::kAtOnce;
    // The selection is no walk's business, unless a selection walk still chooses it.
    case kSelectAll:
      return selectionWalkWaits ? CommandTurn::kFollows : CommandTurn::kAtOnce;
    case kStartSelected:
      return selectionWalkWaits ? CommandTurn::kFollows : CommandTurn::kInTurn;
    case kStartAll:
    case kStartActive:
    case kStartWatch:
    case kSetAllActive:
    case kSetAllWatch:
    case kSetAllInactive:
    case kSelectActive:
    case kSelectWatch:
    case kSelectInactive:
      return CommandTurn::kInTurn;
    default:
      return CommandTurn::kFollows;
  }
}

template <class F>
void InputQueue::EachLine(F each) const {
  each(waiting_);
  for (auto turn = turns_.rbegin(); turn != turns_.rend(); ++turn) each(turn->rest);
  each(behind_);
}

template <class F>
void InputQueue::EachLine(F each) {
  each(waiting_);
  for (auto turn = turns_.rbegin(); turn != turns_.rend(); ++turn) each(turn->rest);
  each(behind_);
}

bool InputQueue::Give(int command, const std::function<void()>& act) {
  // Left out only when the input just before it, with nothing between, is the same
  // command and has yet to begin: the last in the line inputs join, queued by the last
  // input counted.
  const std::deque<Waiting>& line = turns_.empty() ? waiting_ : behind_;
  if (command > 0 && !line.empty() && line.back().forCommand == command && !line.back().begun &&
      line.back().inputNumber == inputCount_)
    return false;
  ++inputCount_;
  const ForCommand forCommand(*this, command);
  // While the window holds its rows every input waits its turn.
  CommandTurn turn = RowsHeld() ? CommandTurn::kFollows : TurnOf(command, SelectionWaits());
  // Stop All acts on the items: given while a command runs (its dialog up), it waits for
  // it to return.
  if (turn == CommandTurn::kAtOnce && command == cmd::kStopAll && !turns_.empty())
    turn = CommandTurn::kFollows;
  if (turn == CommandTurn::kFollows)
    Follow(act);
  else if (turn == CommandTurn::kAtOnce)
    // One that touches no item nor the selection lets the walks before it take their
    // slices while its dialog is up (no command begins meanwhile: Step); Stop All and
    // Select All hold the line.
    RunInTurn(act, command, true, command == cmd::kStopAll || command == cmd::kSelectAll);
  else
    act();  // it joins the line itself
  return true;
}

bool InputQueue::SelectionWaits() const {
  return !turns_.empty() || RowsHeld() || SelectionToCome();
}

bool InputQueue::SelectionToCome() const {
  bool comes = false;
  EachLine([&comes](const std::deque<Waiting>& line) {
    comes = comes || std::any_of(line.begin(), line.end(),
                                 [](const Waiting& waiting) { return waiting.selection; });
  });
  return comes;
}

bool InputQueue::Follow(std::function<void()> command) {
  if (!CommandsWait()) {
    RunInTurn(std::move(command), forCommand_, true);
    return false;
  }
  Waiting waiting;
  waiting.command = std::move(command);
  waiting.edits = true;
  Queue(InputLine(), std::move(waiting));
  return true;
}

void InputQueue::Queue(std::deque<Waiting>& line, Waiting waiting) {
  waiting.forCommand = forCommand_;
  waiting.begun = ownSteps_;
  waiting.inputNumber = inputCount_;
  line.push_back(std::move(waiting));
}

void InputQueue::RunInTurn(std::function<void()> act, int command, bool atOnce, bool holdsLine) {
  // On its end, what it set aside follows the steps it left, and once no command runs,
  // behind_ follows them all.
  turns_.push_back(Turn{command, atOnce, holdsLine, {}});
  if (holdsLine) turns_.back().rest = std::exchange(waiting_, {});
  struct Ends {
    InputQueue& queue;
    ~Ends() {
      if (queue.turns_.empty()) return;  // a shutdown let go of everything
      Turn turn = std::move(queue.turns_.back());
      queue.turns_.pop_back();
      for (Waiting& waiting : turn.rest) queue.waiting_.push_back(std::move(waiting));
      if (!queue.turns_.empty()) return;
      for (Waiting& waiting : queue.behind_) queue.waiting_.push_back(std::move(waiting));
      queue.behind_.clear();
    }
  } ends{*this};
  // What it starts or makes wait is its own: begun with it.
  const ForCommand forCommand(*this, command, true);
  if (owner_.turnBegins) owner_.turnBegins();
  act();
}

bool InputQueue::Waits(int command) const {
  bool waits = false;
  EachLine([&](const std::deque<Waiting>& line) {
    waits = waits || std::any_of(line.begin(), line.end(), [command](const Waiting& waiting) {
              return waiting.forCommand == command && !waiting.begun;
            });
  });
  return waits;
}

InputQueue::WaitNote InputQueue::Note() const {
  WaitNote note;
  // In line: while a command runs in its turn, its own steps first, then the ones that
  // waited behind it. Each input is named once in its place, however many walks or
  // commands it made wait (they stand together in line), and a command clicked twice is
  // named twice.
  std::uint64_t lastInput = 0;
  EachLine([&note, &lastInput](const std::deque<Waiting>& line) {
    for (const Waiting& waiting : line) {
      if (waiting.forCommand == 0 || waiting.begun) continue;
      if (!note.waiting.empty() && note.waiting.back() == waiting.forCommand &&
          lastInput == waiting.inputNumber)
        continue;
      note.waiting.push_back(waiting.forCommand);
      lastInput = waiting.inputNumber;
    }
  });
  if (note.waiting.empty()) return note;
  if (StopGoesOn()) {
    note.goesOn = cmd::kStopAll;
    note.share = owner_.stopShare ? owner_.stopShare() : -1;
  } else if (!turns_.empty()) {
    note.goesOn = turns_.back().command;  // its dialog is up: how far it is, nobody knows
  } else if (!waiting_.empty() && waiting_.front().begun) {
    // (The first in line that has yet to begin waits itself: for what holds the line.)
    note.goesOn = waiting_.front().forCommand;
    note.share = waiting_.front().share ? waiting_.front().share() : -1;
  } else {
    note.menuOpen = CommandHeldByMenu();
  }
  return note;
}

bool InputQueue::FollowEdits(std::function<void()> command) {
  bool edits = RowsHeld();
  EachLine([&edits](const std::deque<Waiting>& line) {
    edits = edits || std::any_of(line.begin(), line.end(),
                                 [](const Waiting& waiting) { return waiting.edits; });
  });
  if (!edits) return false;
  Waiting waiting;
  waiting.command = std::move(command);
  waiting.edits = true;
  // While a command runs, the ones that waited behind it come before this one.
  Queue(turns_.empty() ? waiting_ : behind_, std::move(waiting));
  return true;
}

void InputQueue::Clear() {
  EachLine([](std::deque<Waiting>& line) { line.clear(); });
}

void InputQueue::EndStarts() {
  const auto start = [](const Waiting& waiting) { return waiting.start; };
  EachLine([&start](std::deque<Waiting>& line) { std::erase_if(line, start); });
}

void InputQueue::ItemsReplaced() {
  // While a command runs (the open that replaced them), the walks that waited behind it
  // were given after it, for the new items: they are set aside (Turn::rest, behind_) and
  // stay.
  std::erase_if(waiting_, [](const Waiting& waiting) { return !waiting.command; });
}

bool InputQueue::Step(const std::function<bool()>& outOfTime, bool fromGive) {
  if (!waiting_.empty() && (turns_.empty() || (fromGive && ownSteps_ && turns_.back().atOnce &&
                                               turns_.back().holdsLine))) {
    if (CommandHeldByMenu()) return false;
    // Handed over behind what an input before it left in line: the line goes on in the
    // window's slices alone.
    if (fromGive && turns_.empty() && waiting_.front().inputNumber != inputCount_) return true;
    StepWaiting(outOfTime, true);
    return true;
  }
  // While a command that touches no item nor the selection runs, the walks before it take
  // their slices, but no command of theirs begins until it has returned.
  if (WalkGoesOnBesideTurn()) {
    StepWaiting(outOfTime, false);
    return true;
  }
  return false;
}

void InputQueue::StepWaiting(const std::function<bool()>& outOfTime, bool commandMayBegin) {
  Waiting& first = waiting_.front();
  first.begun = true;
  if (first.command) {
    // A command in its turn. What it starts or makes wait comes before the ones that
    // waited behind it, as it would with the walks before it finished at once.
    std::function<void()> command = std::move(first.command);
    const int number = first.forCommand;
    waiting_.pop_front();
    RunInTurn(std::move(command), number, false);
    return;
  }
  bool done = false;
  try {
    done = first.walk(outOfTime);
  } catch (...) {
    // A walk whose slice fails ends there, and what waits behind it goes on; what the
    // slice threw goes on to the caller, once.
    waiting_.pop_front();
    throw;
  }
  if (!done) return;
  if (!first.then) {
    waiting_.pop_front();
    return;
  }
  // What follows the walk is its command's, first in line. When the slice has time left
  // and nothing waits behind it, it runs now, as a command given with nothing to wait for
  // does (a small walk's command runs with the click, as it did in one piece); else in a
  // turn of its own in the next slice.
  Waiting then;
  then.command = std::move(first.then);
  then.edits = true;  // as every command waiting its turn
  then.forCommand = first.forCommand;
  then.inputNumber = first.inputNumber;
  then.begun = true;
  waiting_.front() = std::move(then);
  if (!commandMayBegin || (outOfTime && outOfTime()) || waiting_.size() > 1 || StopGoesOn() ||
      MenuOpen())
    return;
  std::function<void()> command = std::move(waiting_.front().command);
  const int number = waiting_.front().forCommand;
  waiting_.pop_front();
  RunInTurn(std::move(command), number, true);
}

}  // namespace halvory::ui
