#pragma once
// The change pipeline that every engine class with a change run follows, and the job
// drivers of the keyword-import wizard.
//
// A bid change is made in two stages. A worker runs QueueChange on an item in state
// Active: the item is checked and, when its bid must change and the daily cap allows it,
// appended to one of its class's two change lists. The changer thread calls
// RunChangeQueue on its own executor object of each engine: the run takes the list that
// is not being filled, sends every item's change (OpSetBid), waits for the engine to take
// them, checks the changed items again and flips the class's toggle.
//
// Locks. Each class's toggle and lists are guarded by three named semaphores of one slot,
// "<lockWord>WhichChanger", "<lockWord>Changer0" and "<lockWord>Changer1", so that every
// running copy of the program takes turns on one engine. WhichChanger is always taken
// first, then one list semaphore; WhichChanger is given back before the list is worked.
// A run holds its list semaphore for the whole run (sends, pause and re-checks); nothing
// takes an engine's semaphores while holding an item's mutex, the bid-log lock or
// "AuthorizationAccess".
//
// What differs between engines is data: a ChangePolicy row (Bump::ChangeRules).

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/request_owner.h"
#include "engine/texts.h"
#include "platform/named.h"

namespace halvory {

class Bump;
struct HttpReply;
struct HttpRequest;

// What a 2xx answer to a change must be for the change to count, where the adapter reads
// the answer no further.
enum class ChangeAnswer {
  // Anything but a web page (of the type text/html, or a body opening with "<html" or
  // "<!DOCTYPE html"), which is a server's or a proxy's answer, never the engine's.
  kNoWebPage,
  // Anything: the engine's answer is not known and not read, so a change request that
  // went out and came back with a 2xx status is the change, whatever becomes of the body
  // after the status (cut short, too large).
  kAnyBody,
};

// How a change run walks its list.
enum class ChangeOrder {
  // Account by account: the first item's account (userName, exact comparison), every
  // item of that account in list order, then the next account left at the head.
  ByAccount,
  // In list order; consecutive items of one account form one group for the sign-in.
  ListOrder,
};

// When QueueChange first looks the item's keyword up in the account (OpFindListing). A
// failed lookup fails the item with the text the step left ("Keyword(s) not found in this
// account.", or the engine's refusal or transport text).
enum class KeywordLookup {
  None,
  WhenIdMissing,           // keywordIdValid is 0 or keywordId is empty
  WhenIdOrAccountMissing,  // as WhenIdMissing, or accountId is empty
};

// A paged keyword download sends at most this many requests.
inline constexpr int kMaxKeywordPages = 1000;

// How the wizard's keyword job (OpGetKeywords) pages. Whatever the paging, the job ends
// normally (result 1) when a page adds nothing or when the engine says there are no
// further keywords (Bump::MarkKeywordsEnded); it fails (result 0, the status text says
// why) when it is stopped, its failures end it, it reaches the record cap
// (Bump::KeywordCapReached) or kMaxKeywordPages requests still brought keywords
// (texts::kPageCapReached), so a download cut short is never taken for a whole one.
enum class KeywordPaging {
  SinglePage,          // one request
  UntilThreeFailures,  // pages until the third failed page of the job
  UntilFirstFailure,   // pages until the first failed page
};

// The change and job rules of one engine class.
struct ChangePolicy {
  // Prefix of the class's three named semaphores. Classes may share one ("Espotting" for
  // the UK, Es, Fr and It markets). Empty: the class has no change semaphores.
  std::string lockWord;
  // The class whose toggle and two change lists are used: its engine id. Every class has
  // its own pair, also where it shares the semaphores. 0: the class queues nothing.
  int listKey = 0;
  ChangeOrder order = ChangeOrder::ByAccount;
  // QueueChange sets changeQueued to 0 on entry, so an item it does not queue ends with 0.
  bool resetQueuedOnEntry = false;
  KeywordLookup lookup = KeywordLookup::None;
  // Shown on an item whose keyword lookup failed; null keeps the text the lookup left.
  const char* lookupFailedText = nullptr;
  // Each account group of a run signs in on its first item (OpSignIn), hands the key the
  // sign-in left in that item's sessionKey to every item of the group, and signs out after
  // the group (OpSignOut). A failed sign-in ends the group's items Failed with the
  // sign-in's text (they leave the list), signs nothing out, and the run goes on with the
  // next account.
  bool signInPerGroup = false;
  // Without a sign-in: sessionKey is emptied before each OpSetBid (else left as it is).
  bool clearSessionKey = true;
  // Shown on an item whose OpSetBid failed; null keeps the text the request left.
  const char* failedChangeText = nullptr;
  // What the answer to a change that the adapter does not read further must be.
  ChangeAnswer changeAnswer = ChangeAnswer::kNoWebPage;
  // Shown when an automated run of an item has reached dailyChangeLimit today.
  const char* dailyCapText = texts::kDailyAutomationExceeded;

  // Wizard jobs (RunXmlJob).
  bool accountsWithoutRequest = false;  // OpGetAccounts succeeds without a request
  bool creativesJob = false;            // OpGetCreatives: one request into the creative list
  KeywordPaging keywordPaging = KeywordPaging::SinglePage;

  bool QueuesChanges() const { return listKey != 0 && !lockWord.empty(); }
};

// The rules of an engine id until its class states its own: the model change run
// (accounts in turn, the request's own failure text), named semaphores "Engine<id>..."
// (the Espotting markets Es, Fr and It those of the UK class, id 4), and wizard jobs
// that fail. Ids 2 to 31 and 500 have change lists; the other ids queue nothing.
ChangePolicy DefaultChangePolicy(int engineId);

// Ids of the classes with a change run: 2 to 31 and 500.
bool HasChangeRun(int engineId);

// The toggle and the two change lists of one class. Guarded by the class's named
// semaphores: `toggle` by WhichChanger, lists[i] by Changer<i>.
struct ChangeListPair {
  int toggle = 0;  // 0: QueueChange fills lists[0] and the run drains lists[1]; 1: the reverse
  std::array<std::vector<std::shared_ptr<Bump>>, 2> lists;
};

// The change lists of every class and the named semaphores of every lock word, for the
// life of the process (ProgramStatics owns one).
class ChangeLists {
 public:
  struct Locks {
    explicit Locks(const std::string& word)
        : which(word + "WhichChanger"), changer0(word + "Changer0"), changer1(word + "Changer1") {}
    platform::NamedSemaphore& List(int index) { return index ? changer1 : changer0; }
    platform::NamedSemaphore which;
    platform::NamedSemaphore changer0;
    platform::NamedSemaphore changer1;
  };

  ChangeLists() = default;
  ChangeLists(const ChangeLists&) = delete;
  ChangeLists& operator=(const ChangeLists&) = delete;

  // The pair of a class; null for an id without a change run.
  ChangeListPair* Find(int listKey);
  // The semaphores of a lock word, opened on first use and kept.
  Locks& LocksFor(const std::string& lockWord);

  // The wait between a run's changes and its re-checks (5000 ms).
  void SetRunPause(std::chrono::milliseconds pause);
  std::chrono::milliseconds RunPause() const;
  // Waits the run pause; returns at once while pauses are cut (shutdown).
  void Pause();
  void CutPauses(bool cut);
  // Waits without time limit for one of an engine's semaphores, which another running
  // copy may hold for a whole change run; the wait ends without it as soon as pauses are
  // cut or `waiter` (the item queueing, the run's executor) is stopped. True when taken.
  bool Acquire(platform::NamedSemaphore& semaphore, const RequestOwner& waiter);

 private:
  std::array<ChangeListPair, 31> pairs_;  // ids 2 to 31, then 500

  std::mutex locksMutex_;
  std::map<std::string, std::unique_ptr<Locks>> locks_;

  mutable std::mutex pauseMutex_;
  std::condition_variable pauseCut_;
  std::chrono::milliseconds pause_{5000};
  bool cut_ = false;
};

// How an engine that changes a bid at once, inside QueueChange, goes about it: no change
// lists, the daily cap on every run, every change counted whoever started the run.
struct ImmediateChange {
  // Shown when the item has reached dailyChangeLimit today.
  const char* dailyLimitText = texts::kDailyLimitExceeded;
  // The listing is looked up first (OpFindListing) while the item holds no listing id.
  bool lookUpListing = false;
  // A change the engine took is checked again, which writes its bid-log line; without,
  // the line is written at once.
  bool recheck = false;
};

// The pipeline's operations. The Bump virtuals of the same names run them with the
// item's ChangeRules(); an adapter whose rules differ returns its own row.
class ChangePipeline {
 public:
  // Checks an Active item and, when its bid must change, queues it ("Change pending...").
  static void QueueChange(Bump& item, const ChangePolicy& policy);
  // Checks an Active item and, when its bid must change and today's changes allow it,
  // sends the change at once ("Bid changed.", code 2). A change the engine took is
  // logged, counted and signalled, also when a stop comes during it. True when the
  // engine took a change.
  static bool ChangeAtOnce(Bump& item, const ImmediateChange& rules);
  // One change run of the policy's class; `executor` is the changer thread's object of
  // the class, not one of the items. Its stop flag ends the run early (shutdown).
  static void RunChangeQueue(Bump& executor, const ChangePolicy& policy);
  // The wizard job in the item's xmlJob; true on success.
  static bool RunXmlJob(Bump& item, const ChangePolicy& policy);
  // Sign-in, account page, account selection and sign-out of the activity-report cycle.
  static void RetrieveActivityReport(Bump& item);
  // Reader of a change reply that an adapter does not read further: the change went
  // through when the engine answered with a 2xx status and with what `answer` takes (a
  // body that broke off only kAnyBody takes).
  static int AcceptChangeReply(const HttpReply& reply, ChangeAnswer answer);
  // Makes `request` a bid change whose reply is read as `answer` says: it changes the
  // engine (sent at most once), and where any 2xx answer is the change, a reply that
  // breaks off after its status still reaches the reader.
  static void MarkChange(HttpRequest& request, ChangeAnswer answer);
  // The same as the reply parser of a change request.
  static std::function<int(const HttpReply&)> ChangeReplyReader(ChangeAnswer answer);

 private:
  enum class Outcome { Changed, Failed, Stopped };
  struct Sent {
    std::shared_ptr<Bump> item;
    Outcome outcome;
  };
  static bool NeedsLookup(Bump& item, KeywordLookup lookup);
  static void SendChanges(Bump& executor, const ChangePolicy& policy,
                          std::vector<std::shared_ptr<Bump>>& list, std::vector<Sent>& done);
  static void Finish(Bump& item);
  static bool DownloadKeywords(Bump& item, KeywordPaging paging);
};

}  // namespace halvory
