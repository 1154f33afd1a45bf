#pragma once
// The keyword-import wizard apart from its windows: the engines it offers and the pages
// each one walks through, the adapter it logs in with, the account cache, the pages'
// retrieval texts and outcomes, the keyword selection and the bid items made from the
// chosen keywords. The window classes (ui/wizard/keyword_wizard_window.h) only bind controls to
// these and forward events.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bump.h"
#include "engine/halvory_doc.h"
#include "engine/records.h"
#include "platform/profile.h"

namespace halvory::ui {

// --- Pages and engines ---------------------------------------------------------------

enum class WizardPage { UserInfo, Account, Campaign, AdGroup, Creative, Defaults, Keywords, Summary };

// Which pages follow the user-info page.
enum class PageSet { Default, Google, Msn, LookSmart, Creative };

// The wizard buttons, as a mask: Back, Back and Next, Back and Finish.
inline constexpr int kButtonsBack = 1;
inline constexpr int kButtonsBackNext = 3;
inline constexpr int kButtonsBackFinish = 5;

// One entry of the engine combo, by combo index.
struct WizardEngine {
  int engineId;
  PageSet pages;
};
inline constexpr int kWizardEngineCount = 28;
const std::array<WizardEngine, kWizardEngineCount>& WizardEngineOrder();
// The combo's texts, in index order (the engines' display names).
std::vector<std::string> WizardEngineNames();
// The page set of a combo index; the default set outside the table.
PageSet WizardPageSet(int comboIndex);
// Every page of a set, the user-info page first.
std::vector<WizardPage> PagesOf(PageSet set);
// A page's title, shown in the wizard's title bar while the page is current.
const char* PageTitle(WizardPage page);
// The keyword lists' columns share the list's width: the keyword gets this share (in
// percent), the address the rest, neither less than kKeywordColumnMin pixels.
inline constexpr int kKeywordColumnShare = 45;
inline constexpr int kKeywordColumnMin = 60;
struct KeywordColumns {
  int keyword;
  int url;
};
KeywordColumns KeywordColumnWidths(int listWidth);

// What the user-info page shows for a combo index.
struct UserInfoFields {
  bool userAndPassword = true;
  const char* userLabel = "Username:";
  const char* passwordLabel = "Password:";
  bool clientUserName = false;
  bool accountNumber = false;
  bool developerToken = false;
  bool googleHint = false;
  bool lookSmartHint = false;
  bool mccLink = false;
};
UserInfoFields UserInfoFieldsFor(int comboIndex);

inline constexpr const char* kWizardTitle = "Keyword Import Wizard";
inline constexpr const char* kUserInfoIntro =
    "Please enter your user name and password for the appropriate search engine.\n"
    "Halvory will download the keywords from your account.  You will then be able\n"
    "to select the keywords you wish to add from the downloaded list.";
extern const char* const kGoogleHint;
// The Google hint as shown: it points at the sign-up link only when that link is live.
std::string GoogleHint(bool linkLive);
extern const char* const kLookSmartHint;
inline constexpr const char* kMccLinkText = "Create a Google MCC account here.";
inline constexpr const char* kMccLinkKey = "GoogleMcc";  // its address: "Links"/"GoogleMcc"

// What the user typed on the first page.
struct UserInfoValues {
  int engineIndex = 0;
  std::string userName;
  std::string password;
  std::string accountNumber;
  std::string clientUserName;
  std::string developerToken;
  std::string masterAccountId;  // never shown; handed on empty
};

// Builds the adapter of an engine id as a copy of a bid item.
using AdapterMaker = std::function<std::shared_ptr<Bump>(int engineId, const Bump& source)>;
// CreateBumpForEngine.
AdapterMaker DefaultAdapterMaker();
// The wizard's adapter for the user's choice: a default item copied into the engine's
// adapter, then user name, password, master account id, client user name, account id and
// developer token. Null for an index outside the table.
std::shared_ptr<Bump> MakeWizardAdapter(const UserInfoValues& values, const AdapterMaker& maker);

// --- Retrieval pages -------------------------------------------------------------------

// The texts and job of a page that downloads (account, campaign, ad group, creative,
// keywords).
struct RetrievalTexts {
  WizardPage page;
  int op;                     // the EngineOp of its job
  const char* retrieving;     // %s: the adapter's user name
  const char* one;            // one record
  const char* many;           // %d records
  const char* nothing;        // the message of an empty result
};
const RetrievalTexts& RetrievalTextsOf(WizardPage page);
std::string RetrievingText(WizardPage page, const std::string& userName);
std::string RetrievedText(WizardPage page, size_t count);

// The text of a failed job: the adapter's status text, or "Error: Could not connect to
// SE." when that is blank.
std::string FailureText(const std::string& status);

// One entry of a tooltip combo: its text and its tooltip.
struct ComboEntry {
  std::string text;
  std::string tooltip;
  bool operator==(const ComboEntry&) const = default;
};

// What a retrieval page shows once its job has ended.
struct RetrievalOutcome {
  std::string status;              // the status line
  std::string message;             // a message box; empty for none
  std::vector<ComboEntry> entries; // the combo (account, campaign, ad group pages)
  std::string creatives;           // the creative page's text
  int buttons = kButtonsBack;
  bool filled = false;             // the page's controls were refilled
};
// The end of the account, campaign, ad group or creative job. The account records are
// taken out of the adapter's list; campaigns and ad groups stay there (entry i is record i).
RetrievalOutcome FinishRetrieval(WizardPage page, Bump& adapter, bool ok);

// Leaving the campaign or ad group page with Next: the chosen entry becomes the adapter's
// campaign (ad group) name and id; every record is marked with the download-all flag, the
// chosen one always.
void LeaveCampaignPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                       bool downloadAll);
void LeaveAdGroupPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                      bool downloadAll);

// --- The account cache (profile section "AccountIdCache") -------------------------------

inline constexpr const char* kAccountCacheSection = "AccountIdCache";
// The cached entries when the cache belongs to `userName` (exact case), else nothing. The
// list ends at the first entry whose account or market is empty.
std::optional<std::vector<ComboEntry>> ReadAccountCache(const platform::Profile& profile,
                                                        const std::string& userName);
std::string UsingCacheText(const std::string& userName);
// Leaving the account page with Next: the chosen entry's text becomes the adapter's
// account id and "APIURLBase" its account name; the cache is rewritten for its user.
void LeaveAccountPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                      platform::Profile& profile);

// --- Defaults ------------------------------------------------------------------------

inline constexpr const char* kDefaultsText = "Set the defaults for the keywords that will be retrieved.";
inline constexpr const char* kDefaultsHint =
    "The above default for bid max will be used for search engines that do not support the "
    "retrieval of your current bid.";
struct WizardDefaults {
  int targetRank = 1;
  double bidMax = 0.1;
};
class FieldReader;
// The fields of the defaults page, as ParseDefaults names a refused one.
enum DefaultsField : int { kDefaultsTargetRank = 1, kDefaultsBidMax = 2 };
// Reads the two edits: nothing when one is out of range or not a number (target rank 1 to
// 40, bid max 0.01 to 200.0); `read` then holds the message, naming the field, and the
// field's DefaultsField.
std::optional<WizardDefaults> ParseDefaults(const std::string& targetRank,
                                            const std::string& bidMax, FieldReader& read);

// --- Keywords ------------------------------------------------------------------------

inline constexpr const char* kRetrievingKeywords = "Retrieving keywords...";
inline constexpr const char* kStoppedEarly = "The download stopped early: ";
// The status line of a keyword progress message.
std::string KeywordProgressText(size_t received);
// "1 keyword" or "%d keywords".
std::string KeywordCountText(size_t count);

// Whether a downloaded keyword is new to the document: for FindWhat (engine id 2) no item
// has its keyword id; for the other engines no item has its engine id, keyword text and
// user name. Exact, case-sensitive comparisons.
bool IsNewKeyword(const Keyword& record, const BumpList& bidList, int adapterEngineId);

// The keywords page: the downloaded keywords (owned here), the rows of the found list,
// the keywords to add (pointers into the downloaded ones), the new-only filter and the
// sort of both lists.
class KeywordSelection {
 public:
  KeywordSelection(const BumpList* bidList, int adapterEngineId)
      : bidList_(bidList), engineId_(adapterEngineId) {}

  // Forgets everything (a new visit, Back or Cancel): the records are freed.
  void Clear();
  // The end of the download: the adapter's records are moved here. The outcome's message
  // is empty, the failure's text, "The download stopped early: ..." with the records, or
  // the page's own message when nothing came.
  RetrievalOutcome Fill(KeywordList& downloaded, bool ok, const std::string& status);

  // The rows of the two lists, in the lists' sort order.
  const std::vector<Keyword*>& Found() const { return found_; }
  std::vector<Keyword*> ToAddRows() const;
  // The keywords to add in the order they were added.
  const std::vector<Keyword*>& Chosen() const { return toAdd_; }
  size_t Downloaded() const { return records_.size(); }

  // Rows of the found list (Add) or of the to-add list (Remove), by row index.
  void Add(const std::vector<int>& foundRows);
  void AddAll();
  void Remove(const std::vector<int>& toAddRows);
  void RemoveAll();
  void SetNewOnly(bool newOnly);
  bool NewOnly() const { return newOnly_; }
  // A header click: the column sorted last flips, another sorts ascending.
  void SortBy(int column);
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return ascending_; }

  // Buttons while the page is current: Back and Next with keywords to add, else Back.
  int Buttons() const { return toAdd_.empty() ? kButtonsBack : kButtonsBackNext; }
  // Leaving with Next: `result` is emptied (its records freed) and gets a copy of every
  // keyword to add, in the order added; the downloaded records are freed. A bid the engine
  // sent outside the one range of amounts is not taken: that copy gets `defaultBidMax`
  // (the defaults page's). Returns how many keywords came without their bid.
  size_t CopyChosen(KeywordList& result, double defaultBidMax);

 private:
  // The found list: every downloaded keyword, or with the new-only filter those new to
  // the document (IsNewKeyword), sorted.
  void Filter();
  void Sort(std::vector<Keyword*>& rows) const;

  const BumpList* bidList_;
  int engineId_;
  KeywordList records_;
  std::vector<Keyword*> found_;
  std::vector<Keyword*> toAdd_;
  bool newOnly_ = false;
  int sortColumn_ = 0;
  bool ascending_ = true;
};

// Compares two keyword rows by column 0 (text) or 1 (domain), byte-wise; 0 for others.
int CompareKeywords(const Keyword& a, const Keyword& b, int column, bool ascending);

// --- Summary -------------------------------------------------------------------------

struct SummaryValues {
  std::string engine;
  std::string userName;
  std::string account;
  std::string keywords;
  std::string targetRank;
  std::string bidMax;
  std::string withoutBid;  // a line of its own; empty when every keyword came with its bid
};
// `withoutBid` of the `chosen` keywords came without a usable bid and take `defaultBidMax`.
SummaryValues Summarize(const Bump& adapter, size_t chosen, size_t withoutBid = 0,
                        double defaultBidMax = 0.0);
// "1 keyword came without its bid ..." or "%d keywords came without their bid ..."; empty
// for none.
std::string WithoutBidText(size_t count, double defaultBidMax);

// --- Adding the keywords as bid items ------------------------------------------------

// The bid item of a chosen keyword: a default item with the keyword's fields, built as its
// engine's adapter with status Reset. A bid max outside the one range of amounts is not
// taken (the default item's stays). Null for an engine id outside 2 to 31 and 500 to 513.
std::shared_ptr<Bump> MakeItemFromKeyword(const Keyword& record);

// What the adding asks of the window around it.
class KeywordAddHost {
 public:
  virtual ~KeywordAddHost() = default;
  virtual bool Cancelled() = 0;
  virtual void SetProgress(int position) = 0;
};
struct KeywordAddResult {
  int added = 0;
  int dropped = 0;  // duplicates
  bool cancelled = false;
};
// Appends an item for every record of `result` to `bidList`, in order; the records are
// freed as they are used, and the rest when the progress is cancelled.
KeywordAddResult AddKeywordsToList(KeywordList& result, BidList& bidList, KeywordAddHost& host);

}  // namespace halvory::ui
