#pragma once
// The one order of the bid list's inputs, apart from any window. Every input that acts on
// the document, its items or its selection (a command, a click on a row's state picture or
// on a heading, a drop, a recent file, a key or click on the rows) is a value handed to this
// queue, and the walks over the items (a start, a Set All To, a sort aside, a take of the
// selection) wait in the same line. They are carried out in the order they came, one at a
// time: the next begins once the one before has returned, its dialogs and nested loops
// included, and what they do is what they do one after another. A walk joins the line
// after what came before it and goes on in slices of its own; a command that needs the walks
// before it done follows them, and no walk is finished in one piece for it. What comes while
// a command runs (its dialog up) waits behind everything, and what the command itself
// starts comes first. Which input runs at once (TurnOf) and which click is the same click as
// the one before it (Give) are decided here. The run side of the list (BidRun) feeds it its
// walks and steps it in its slices, and the view hands it the inputs. Everything here runs
// on the window thread.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace halvory::ui {

// When a command clicked while walks or commands wait for their turn (InputQueue::CommandsWait)
// is carried out, so that it does what it would do with them finished first.
enum class CommandTurn {
  kAtOnce,   // it needs no walk done and touches nothing a walk or a waiting command reads
  kInTurn,   // it is a walk itself: it is handed over at once and joins the line
  kFollows,  // it waits for the walks and commands before it
};
// `selectionWalkWaits`: a Select Active, Watch or Inactive is still choosing its rows.
CommandTurn TurnOf(int command, bool selectionWalkWaits);

class InputQueue {
 public:
  // What the queue asks of its owner; a hook left empty does nothing (answers no).
  struct Owner {
    // Whether the window holds its rows (it takes a Shift range in slices, builds them
    // aside in a loop of its own, or a save writes the items aside): meanwhile every
    // input, walk and close waits its turn.
    std::function<bool()> rowsHeld;
    // Whether a menu of the window is open: meanwhile no waiting command begins its turn
    // (a dialog of its would take the menu's keys), and what is chosen in the menu joins
    // the line behind it; the walks go on.
    std::function<bool()> menuOpen;
    // Whether a Stop All goes on ahead of every line, and how far it is (a share from 0 to
    // 1), for the note.
    std::function<bool()> stopGoesOn;
    std::function<double()> stopShare;
    // A waiting command begins its turn (it may show a dialog): what waits behind it now
    // waits for it (Note).
    std::function<void()> turnBegins;
  };

  // A walk or a command waiting for the ones before it; the first one goes on.
  struct Waiting {
    // A walk: a slice of it, ending by `outOfTime`; true once it is done.
    std::function<bool(const std::function<bool()>& outOfTime)> walk;
    std::function<void()> then;  // after the walk, as a command
    std::function<void()> command;
    bool edits = false;  // it may change what a save of the document writes
    bool selection = true;  // it may read or set the selection
    bool start = false;  // a start of items, which Stop All ends
    int forCommand = 0;  // the number of the command it is for (ForCommand), 0 for none
    std::uint64_t inputNumber = 0;  // the inputs counted when it was queued (CountInput)
    bool begun = false;  // its work, or its command's, has begun
    std::function<double()> share;  // how far the walk is, from 0 to 1 (empty: not known)
  };

  explicit InputQueue(Owner owner) : owner_(std::move(owner)) {}
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // --- The inputs ---
  // The input `command` (0 for one with no command of its own: a click on a state
  // picture, a drop; below 0, a number the window names it by: a header click's sort),
  // carried out by `act`: at once when nothing it needs waits (TurnOf), else in its turn.
  // One that needs no walk done, run at once, lets the walks before it take their slices
  // while its dialog is up. False when it is left out: the input just before it, with
  // nothing between, is the same command (of the command table: its number says its
  // parameters) and has not begun (a second click of it).
  bool Give(int command, const std::function<void()>& act);
  // An input the window carries out itself, beside the queue (a click or key on the rows),
  // counted among the inputs: a click of a command after it is not the same click as one
  // before it.
  void CountInput() { ++inputCount_; }
  // Runs `command` at once when no command has to wait (CommandsWait), else after the
  // walks and commands before it, in a slice of its own: true then, and the window calls
  // Slice when its loop comes round.
  bool Follow(std::function<void()> command);
  // The close's turn. While a walk or command that may change what a save of the document
  // writes waits (a Set All To, a Properties copy, any command waiting its turn), or the
  // window holds its rows, `command` waits at the end of the line (also behind what waits
  // for a command that runs), and true is returned: the window calls Slice when its loop
  // comes round. False when none waits: `command` is not kept and the caller goes on at
  // once. A start, a stop, a selection walk, a sort and the minute tick change nothing a
  // save writes, and the minute tick, which comes again every minute, is never waited for.
  bool FollowEdits(std::function<void()> command);
  // A walk (or a walk and its command, `then`) joins the line.
  void Add(Waiting walk) { Queue(InputLine(), std::move(walk)); }

  // Whether walks or commands wait in line (or go on).
  bool Pending() const { return !waiting_.empty() || !behind_.empty(); }
  // Whether a command that needs the walks done has to follow them: a stop, a start, a
  // state or selection walk, a sort or a command waits, a command runs, or the window
  // holds its rows.
  bool CommandsWait() const {
    return StopGoesOn() || !waiting_.empty() || !turns_.empty() || RowsHeld();
  }
  // Whether something that came before reads or sets the selection and has yet to: anything
  // that waits but the starts of all, Active or Watch items, Set All To and the stop, or a
  // command that runs (Select All follows it; TurnOf). An input on the rows given now
  // waits its turn then.
  bool SelectionWaits() const;
  // Whether something in line may still set the selection: a command that reads it, given
  // now, is judged on the selection as it may be once that is done, not as it stands.
  bool SelectionToCome() const;

  // --- What waits, for the status bar ---
  // The command (its number) that the walks and commands queued from now on are for, for
  // the life of the scope; the window makes one around each command it carries out. What a
  // waiting command starts or makes wait when its turn comes is for it without one.
  class ForCommand {
   public:
    ForCommand(InputQueue& queue, int command, bool ownSteps = false)
        : queue_(queue),
          before_(std::exchange(queue.forCommand_, command)),
          ownStepsBefore_(std::exchange(queue.ownSteps_, ownSteps)) {}
    ~ForCommand() {
      queue_.forCommand_ = before_;
      queue_.ownSteps_ = ownStepsBefore_;
    }
    ForCommand(const ForCommand&) = delete;
    ForCommand& operator=(const ForCommand&) = delete;

   private:
    InputQueue& queue_;
    int before_;
    bool ownStepsBefore_;
  };
  // Whether `command` waits its turn, none of its work begun.
  bool Waits(int command) const;
  // The commands that wait their turn, in line, each input once (a command clicked twice
  // is there twice), and what goes on before them: the command whose walk or step goes on
  // (0 when none is named), how far that walk is (a share from 0 to 1; negative when not
  // known, as for a dialog up), and whether they wait for a menu of the window, open.
  struct WaitNote {
    std::vector<int> waiting;
    int goesOn = 0;
    double share = -1;
    bool menuOpen = false;
    bool operator==(const WaitNote&) const = default;
  };
  WaitNote Note() const;

  // --- Stepping, for the owner's slices ---
  // The step of a slice that ends by `outOfTime`: carries out the first waiting walk for a
  // slice, or runs the first waiting command, when its turn has come. The steps of a
  // command that runs wait for its end; but a command given with nothing to wait for has
  // the first slices of its own walks at once (`fromGive`: called as a command or walk is
  // handed over, not by the window's loop), and none of what waited before it (that goes on
  // in the window's slices alone). False when nothing may go on now.
  bool Step(const std::function<bool()>& outOfTime, bool fromGive);
  // Whether a step has more to do now.
  bool SlicesLeft() const {
    return (!waiting_.empty() && turns_.empty() && !CommandHeldByMenu()) || WalkGoesOnBesideTurn();
  }

  // --- The line changed from outside ---
  // A close: no walk goes on, and no waiting command runs.
  void Clear();
  // Stop All ends the starts in line (the items they have not reached are left alone).
  void EndStarts();
  // The document's items were replaced: the walks queued before the replacement end with
  // the old items; those queued after the command that replaced them, which are meant for
  // the new items, and the commands waiting stay.
  void ItemsReplaced();

 private:
  // Puts `waiting` at the end of `line`, for the command of the scope (ForCommand): a step
  // of a command that runs in its turn counts as begun.
  void Queue(std::deque<Waiting>& line, Waiting waiting);
  // The line an input joins now: waiting_, or behind_ while a command runs and it is none
  // of that command's own steps.
  std::deque<Waiting>& InputLine() { return turns_.empty() || ownSteps_ ? waiting_ : behind_; }
  // Runs `act`, command number `command`, as a Turn; the lines are put back together
  // however it ends. `holdsLine`: what waited in line is set aside (Turn::rest) while it
  // runs; else (a command that needs no walk done, given at once) it goes on meanwhile.
  // `atOnce`: it was given with nothing to wait for, and the first slices of its own walks
  // go on at once, as it does.
  void RunInTurn(std::function<void()> act, int command, bool atOnce, bool holdsLine = true);
  // Whether a command that runs holds the line (RunInTurn).
  bool LineHeld() const {
    return std::any_of(turns_.begin(), turns_.end(), [](const Turn& turn) { return turn.holdsLine; });
  }
  // Every line that waits, in the order they go: waiting_, what waited behind each command
  // that runs (the last begun first), behind_.
  template <class F>
  void EachLine(F each) const;
  template <class F>
  void EachLine(F each);
  bool RowsHeld() const { return owner_.rowsHeld && owner_.rowsHeld(); }
  bool MenuOpen() const { return owner_.menuOpen && owner_.menuOpen(); }
  bool StopGoesOn() const { return owner_.stopGoesOn && owner_.stopGoesOn(); }
  // Whether the first in line is a command whose turn waits for a menu of the window.
  bool CommandHeldByMenu() const {
    return !waiting_.empty() && waiting_.front().command && MenuOpen();
  }
  // Carries out the first waiting walk for a slice, or runs the first waiting command.
  // `commandMayBegin`: else a command waiting first, or a walk's command, is left waiting.
  void StepWaiting(const std::function<bool()>& outOfTime, bool commandMayBegin);
  // Whether the first in line is a walk that goes on beside a command that runs: one that
  // holds no line (it touches no item nor the selection), its dialog up.
  bool WalkGoesOnBesideTurn() const {
    return !waiting_.empty() && !turns_.empty() && !LineHeld() && !waiting_.front().command;
  }

  Owner owner_;
  std::deque<Waiting> waiting_;  // the walks and commands waiting, the first one going on
  // The commands that run (each may show a dialog), the last begun last: each with its
  // number, whether it was given with nothing to wait for, whether it holds the line, and
  // what waited in line behind it when its turn came (set aside while it holds the line).
  struct Turn {
    int command = 0;
    bool atOnce = false;
    bool holdsLine = true;
    std::deque<Waiting> rest;
  };
  std::deque<Turn> turns_;
  int forCommand_ = 0;     // the command of the scope (ForCommand)
  bool ownSteps_ = false;  // and it runs in its turn: what it queues is its own steps
  // While commands run, what came in their loops, after everything else.
  std::deque<Waiting> behind_;
  std::uint64_t inputCount_ = 0;  // inputs counted so far (Give, CountInput)
};

}  // namespace halvory::ui
