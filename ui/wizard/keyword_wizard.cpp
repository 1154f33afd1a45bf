/*
 * Holds the keyword wizard's logic apart from its widgets: the engines it offers and their order,
 * the pages each engine walks through, each retrieval page's texts, and how page results move
 * between the adapter and the page. MakeWizardAdapter builds an adapter from the user-info values
 * for the engine at a combo index. FinishRetrieval turns the adapter's lists into combo entries,
 * and the Leave functions write the choice back into the adapter and mark its records. Downloaded
 * keywords go through KeywordSelection, which filters, sorts and collects the ones to add.
 * CopyChosen copies them out, and AddKeywordsToList makes bid items of them and appends those the
 * bid list does not already hold.
 */
#include "ui/wizard/keyword_wizard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "engine/engine_factory.h"
#include "engine/engine_types.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "ui/sheet/bid_sheet.h"

namespace halvory::ui {
namespace {

// clang-format off
constexpr std::array<WizardEngine, kWizardEngineCount> kOrder = {{
    {29, PageSet::Google},   {31, PageSet::Msn},      {30, PageSet::LookSmart},
    {2,  PageSet::Default},  {3,  PageSet::Default},  {9,  PageSet::Default},
    {4,  PageSet::Creative}, {5,  PageSet::Creative}, {6,  PageSet::Creative},
    {7,  PageSet::Creative}, {8,  PageSet::Creative}, {23, PageSet::Default},
    {24, PageSet::Default},  {25, PageSet::Default},  {10, PageSet::Default},
    {11, PageSet::Default},  {13, PageSet::Default},  {14, PageSet::Default},
    {16, PageSet::Default},  {17, PageSet::Default},  {19, PageSet::Default},
    {20, PageSet::Default},  {21, PageSet::Default},  {26, PageSet::Default},
    {22, PageSet::Default},  {18, PageSet::Default},  {27, PageSet::Default},
    {28, PageSet::Default},
}};

// One row per retrieval page: the operation, the text shown while it runs (its first %s becomes
// the user name), the texts for one and for several results (%d becomes the count), and the
// message for none. The last row, Keywords, also serves every page that has no row.
const RetrievalTexts kTexts[] = {
    {WizardPage::Account, OpGetAccounts, "Retrieving account numbers for %s...",
     "1 account number retrieved.", "%d account numbers retrieved.",
     "No accounts were retrieved. Please go back and try a new username and password."},
    {WizardPage::Campaign, OpGetCampaigns, "Retrieving Campaign ids for %s...",
     "1 Campaign id retrieved.", "%d Campaign ids retrieved.",
     "No Campaigns were retrieved. Please go back and try a different campaign."},
    {WizardPage::AdGroup, OpGetAdGroups, "Retrieving AdGroup ids for %s...",
     "1 AdGroup id retrieved.", "%d AdGroup ids retrieved.",
     "No AdGroups were retrieved. Please go back and try a different campaign."},
    {WizardPage::Creative, OpGetCreatives, "Retrieving Creative for %s...",
     "1 Creative retrieved.", "%d Creatives retrieved.",
     "No Creatives were retrieved. Please go back and try a different AdGroup selection."},
    {WizardPage::Keywords, OpGetKeywords, kRetrievingKeywords, "1 keyword", "%d keywords",
     "No keywords were retrieved. Please go back and try again."},
};
// clang-format on

constexpr int kMaxTargetRank = 40;
// Bounds of the Bid Max field read by ParseDefaults; Target Rank runs from 1 to kMaxTargetRank.
constexpr double kMinBidMax = 0.01;
constexpr double kMaxBidMax = 200.0;

// Profile keys of cache pair i, "account_i" and "market_i", which ReadAccountCache and
// LeaveAccountPage read from index 0 upward.
std::string AccountKey(int i) {
  return platform::Format("account_%d", i);
}
std::string MarketKey(int i) {
  return platform::Format("market_%d", i);
}

// Entry i is record i: each shows the record's name and keeps its id as tooltip.
template <typename List>
std::vector<ComboEntry> NamedEntries(const List& list) {
  std::vector<ComboEntry> entries;
  for (const auto& record : list) entries.push_back({record->name, record->id});
  return entries;
}

// Marks the first entries' records (list order) with the download-all flag, the chosen
// one always.
template <typename List>
void MarkRecords(List& list, size_t entries, int chosen, bool downloadAll) {
  // Bounded by both the entry count and the list size, so a list shorter than the combo is not
  // overrun. With 3 entries, chosen 1 and downloadAll false, the marks are 0, 1, 0; with chosen -1
  // every mark is 0.
  for (size_t i = 0; i < entries && i < list.size(); ++i) {
    const int mark = downloadAll || static_cast<int>(i) == chosen ? 1 : 0;
    list[i]->selected = mark;
    list[i]->wizardSelected = mark;
  }
}

// Null for a negative or past-the-end index, so callers change nothing when no entry is chosen.
const ComboEntry* Chosen(const std::vector<ComboEntry>& entries, int chosen) {
  return chosen >= 0 && static_cast<size_t>(chosen) < entries.size() ? &entries[chosen] : nullptr;
}

// Leaving the campaign or ad group page: the chosen entry's text and tooltip become the
// adapter's name and id of that kind; the records are marked.
template <typename List>
void LeaveListPage(Bump& adapter, List& list, void (Bump::*setName)(const std::string&),
                   void (Bump::*setId)(const std::string&), const std::vector<ComboEntry>& entries,
                   int chosen, bool downloadAll) {
  // With no chosen entry, the adapter keeps its earlier name and id of this kind, but the records
  // are still marked.
  if (const ComboEntry* entry = Chosen(entries, chosen)) {
    (adapter.*setName)(entry->text);
    (adapter.*setId)(entry->tooltip);
  }
  // The list is touched only inside the adapter's WithResults, as FinishRetrieval reads it.
  adapter.WithResults([&] { MarkRecords(list, entries.size(), chosen, downloadAll); });
}

// Only keywords whose engine id lies in one of these two ranges become bid items;
// MakeItemFromKeyword returns null for any other.
bool InEngineRange(int id) {
  return (id >= 2 && id <= 31) || (id >= 500 && id <= 513);
}

}  // namespace

// GoogleHint swaps two of these sentences by exact text, so those two must keep their wording.
const char* const kGoogleHint =
    "Google requires a My Client Center (MCC) account to work with this program.\n"
    "If you do not have one, sign up for it through the link below.\n"
    "After signing up, log out, then log in again through the link with your new\n"
    "MCC account and join the developers API.\n"
    "Your developer token is found under the My Accounts tab: AdWords API Center,\n"
    "Your Developer Token. Copy it into the Developer Token field above.\n"
    "Your regular account must be linked as a client of the MCC account:\n"
    "in the My Client Center tab choose Link existing account.\n"
    "Enter the MCC login above and the user name of that client account\n"
    "as the Client User Name.\n"
    "Halvory then downloads the keywords of the client account.";
// With linkLive the hint is returned unchanged; otherwise the two sentences that point at the link
// are reworded.
std::string GoogleHint(bool linkLive) {
  if (linkLive) return kGoogleHint;
  // Without an address the sign-up line below is plain text: the hint names the page.
  std::string hint = kGoogleHint;
  // Replaces only the first occurrence; if the phrase is not found the hint stays as it was.
  const auto replace = [&hint](const std::string& from, const std::string& to) {
    if (const size_t at = hint.find(from); at != std::string::npos) hint.replace(at, from.size(), to);
  };
  replace("sign up for it through the link below.", "sign up for it on Google's MCC sign-up page.");
  replace("log in again through the link with your new", "log in again with your new");
  return hint;
}
const char* const kLookSmartHint =
    "Request a developer token from LookSmart by e-mail.\n"
    "Include your account number in the body of the request.";

// --- Pages and engines ---------------------------------------------------------------

const std::array<WizardEngine, kWizardEngineCount>& WizardEngineOrder() {
  return kOrder;
}

// Names come in kOrder's order, so combo index i is kOrder[i], the index WizardPageSet,
// UserInfoFieldsFor and MakeWizardAdapter all take.
std::vector<std::string> WizardEngineNames() {
  std::vector<std::string> names;
  for (const WizardEngine& engine : kOrder) names.push_back(Bump::GetEngineDisplayName(engine.engineId));
  return names;
}

PageSet WizardPageSet(int comboIndex) {
  // An index outside the combo falls back to the Default pages instead of failing.
  if (comboIndex < 0 || comboIndex >= kWizardEngineCount) return PageSet::Default;
  return kOrder[comboIndex].pages;
}

const char* PageTitle(WizardPage page) {
  switch (page) {
    case WizardPage::UserInfo:
      return "User Information";
    case WizardPage::Account:
      return "Account Selection";
    case WizardPage::Campaign:
      return "Campaign Selection";
    case WizardPage::AdGroup:
      return "AdGroup Selection";
    case WizardPage::Creative:
      return "Creative Retrieval";
    case WizardPage::Defaults:
      return "Defaults";
    case WizardPage::Keywords:
      return "Keyword Selection";
    case WizardPage::Summary:
      return "Summary";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// The keyword column takes kKeywordColumnShare percent of the width and the second column the
// rest, each at least kKeywordColumnMin. If the share were 60 and the minimum 100, a width of 400
// would give 240 and 160, and a width of 150 would give 100 and 100, wider together than the list.
KeywordColumns KeywordColumnWidths(int listWidth) {
  const int keyword = std::max(kKeywordColumnMin, listWidth * kKeywordColumnShare / 100);
  return {keyword, std::max(kKeywordColumnMin, listWidth - keyword)};
}

// Every set starts with UserInfo and ends with Defaults, Keywords and Summary. Google thus has six
// pages (adding Campaign and AdGroup), Msn seven, LookSmart and Creative five each, and Default
// four.
std::vector<WizardPage> PagesOf(PageSet set) {
  using P = WizardPage;
  std::vector<WizardPage> pages{P::UserInfo};
  switch (set) {
    case PageSet::Google:
      pages.insert(pages.end(), {P::Campaign, P::AdGroup});
      break;
    case PageSet::Msn:
      pages.insert(pages.end(), {P::Account, P::Campaign, P::AdGroup});
      break;
    case PageSet::LookSmart:
      pages.push_back(P::Campaign);
      break;
    case PageSet::Creative:
      pages.push_back(P::Creative);
      break;
    case PageSet::Default:
      break;
  }
  pages.insert(pages.end(), {P::Defaults, P::Keywords, P::Summary});
  return pages;
}

// Index 0 is kOrder's first engine, the one with Google pages: MCC labels, client user name,
// token, hint and link. Index 2, with LookSmart pages, asks for an account number and token
// instead of user name and password. Every other index keeps UserInfoFields' own values.
UserInfoFields UserInfoFieldsFor(int comboIndex) {
  UserInfoFields fields;
  if (comboIndex == 0) {
    fields.userLabel = "MCC Username:";
    fields.passwordLabel = "MCC Password:";
    fields.clientUserName = true;
    fields.developerToken = true;
    fields.googleHint = true;
    fields.mccLink = true;
  } else if (comboIndex == 2) {
    fields.userAndPassword = false;
    fields.accountNumber = true;
    fields.developerToken = true;
    fields.lookSmartHint = true;
  }
  return fields;
}

AdapterMaker DefaultAdapterMaker() {
  // The default maker for MakeWizardAdapter, which takes any AdapterMaker in its place.
  return [](int engineId, const Bump& source) -> std::shared_ptr<Bump> {
    return CreateBumpForEngine(engineId, source);
  };
}

std::shared_ptr<Bump> MakeWizardAdapter(const UserInfoValues& values, const AdapterMaker& maker) {
  // Null for an index outside the combo or when the maker builds nothing. The maker gets a blank
  // Bump as its source, and all six credential fields are then set whatever the page showed.
  if (values.engineIndex < 0 || values.engineIndex >= kWizardEngineCount) return nullptr;
  const Bump source;
  std::shared_ptr<Bump> adapter = maker(kOrder[values.engineIndex].engineId, source);
  if (!adapter) return nullptr;
  adapter->SetUserName(values.userName);
  adapter->SetPassword(values.password);
  adapter->SetMasterAccountId(values.masterAccountId);
  adapter->SetClientUserName(values.clientUserName);
  adapter->SetAccountId(values.accountNumber);
  adapter->SetDeveloperToken(values.developerToken);
  return adapter;
}

// --- Retrieval pages -------------------------------------------------------------------

const RetrievalTexts& RetrievalTextsOf(WizardPage page) {
  // Linear search over the five rows; a page without a row gets the last, Keywords row.
  for (const RetrievalTexts& texts : kTexts)
    if (texts.page == page) return texts;
  return kTexts[std::size(kTexts) - 1];
}

// Only the first %s is replaced: for the Account page and user "ann" this gives "Retrieving
// account numbers for ann...". A text with no %s is returned as it is.
std::string RetrievingText(WizardPage page, const std::string& userName) {
  const RetrievalTexts& texts = RetrievalTextsOf(page);
  if (!std::strstr(texts.retrieving, "%s")) return texts.retrieving;
  std::string text = texts.retrieving;
  text.replace(text.find("%s"), 2, userName);
  return text;
}

// One result uses the singular text; any other count fills %d, so 3 campaigns give "3 Campaign ids
// retrieved." and 5 keywords give "5 keywords".
std::string RetrievedText(WizardPage page, size_t count) {
  const RetrievalTexts& texts = RetrievalTextsOf(page);
  if (count == 1) return texts.one;
  std::string text = texts.many;
  text.replace(text.find("%d"), 2, std::to_string(count));
  return text;
}

std::string FailureText(const std::string& status) {
  // A status that is empty or only blanks becomes the could-not-connect text.
  return TrimBlanks(status).empty() ? texts::kCouldNotConnect : status;
}

RetrievalOutcome FinishRetrieval(WizardPage page, Bump& adapter, bool ok) {
  RetrievalOutcome outcome;
  // On failure only the message is set: filled stays false and buttons keep their default.
  if (!ok) {
    outcome.message = FailureText(adapter.GetStatus());
    return outcome;
  }
  // Set before counting, so a page that retrieved nothing still reports filled, with the nothing
  // message and no buttons.
  outcome.filled = true;
  size_t count = 0;
  adapter.WithResults([&] {
    switch (page) {
      case WizardPage::Account: {
        AccountList& accounts = adapter.GetAccountList();
        for (const auto& account : accounts)
          outcome.entries.push_back({account->accountId, account->accountName});
        count = accounts.size();
        // The account records are dropped once copied; the page works from the entries and the
        // profile cache from here on.
        accounts.clear();
        break;
      }
      case WizardPage::Campaign:
        outcome.entries = NamedEntries(adapter.GetCampaignList());
        count = outcome.entries.size();
        break;
      case WizardPage::AdGroup:
        outcome.entries = NamedEntries(adapter.GetAdGroupList());
        count = outcome.entries.size();
        break;
      case WizardPage::Creative:
        // Each creative becomes a block of its headline followed by its two descriptions and its
        // address, each of these three on its own line indented by three spaces.
        for (const auto& creative : adapter.GetCreativeList())
          outcome.creatives += creative->headline + "\n   " + creative->description1 + "\n   " +
                               creative->description2 + "\n   " + creative->destinationUrl + "\n";
        count = adapter.GetCreativeList().size();
        break;
      // The Keywords page and pages without results leave count at 0 and get the nothing message.
      default:
        break;
    }
  });
  if (count == 0) {
    outcome.message = RetrievalTextsOf(page).nothing;
    return outcome;
  }
  outcome.status = RetrievedText(page, count);
  outcome.buttons = kButtonsBackNext;
  return outcome;
}

void LeaveCampaignPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                       bool downloadAll) {
  LeaveListPage(adapter, adapter.GetCampaignList(), &Bump::SetCampaignName, &Bump::SetCampaignId,
                entries, chosen, downloadAll);
}

void LeaveAdGroupPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                      bool downloadAll) {
  LeaveListPage(adapter, adapter.GetAdGroupList(), &Bump::SetAdGroupName, &Bump::SetAdGroupId,
                entries, chosen, downloadAll);
}

// --- The account cache -----------------------------------------------------------------

std::optional<std::vector<ComboEntry>> ReadAccountCache(const platform::Profile& profile,
                                                        const std::string& userName) {
  // The cache serves only the user who wrote it: an empty or different stored user name gives
  // nullopt, which differs from an empty list for the right user.
  const std::string owner = profile.GetString(kAccountCacheSection, "username", "");
  if (owner.empty() || owner != userName) return std::nullopt;
  std::vector<ComboEntry> entries;
  for (int i = 0;; ++i) {
    ComboEntry entry{profile.GetString(kAccountCacheSection, AccountKey(i), ""),
                     profile.GetString(kAccountCacheSection, MarketKey(i), "")};
    // Pairs are read until the first index with either half empty; anything after such a gap is
    // not read.
    if (entry.text.empty() || entry.tooltip.empty()) break;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string UsingCacheText(const std::string& userName) {
  return "Using locally stored account ids for " + userName + ".";
}

void LeaveAccountPage(Bump& adapter, const std::vector<ComboEntry>& entries, int chosen,
                      platform::Profile& profile) {
  // The chosen entry's text is the account id (see FinishRetrieval); the account name is taken
  // from the cache section's APIURLBase value, not from the entry.
  if (const ComboEntry* entry = Chosen(entries, chosen)) adapter.SetAccountId(entry->text);
  adapter.SetAccountName(profile.GetString(kAccountCacheSection, "APIURLBase", ""));
  profile.WriteString(kAccountCacheSection, "username", adapter.GetUserName());
  // Old pairs are deleted up to the first gap before the new ones are written, so a shorter new
  // list leaves no stale pairs after it for ReadAccountCache to read.
  for (int i = 0;; ++i) {
    if (profile.GetString(kAccountCacheSection, AccountKey(i), "").empty() ||
        profile.GetString(kAccountCacheSection, MarketKey(i), "").empty())
      break;
    profile.DeleteKey(kAccountCacheSection, AccountKey(i));
    profile.DeleteKey(kAccountCacheSection, MarketKey(i));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    profile.WriteString(kAccountCacheSection, AccountKey(static_cast<int>(i)), entries[i].text);
    profile.WriteString(kAccountCacheSection, MarketKey(static_cast<int>(i)), entries[i].tooltip);
  }
}

// --- Defaults ------------------------------------------------------------------------

std::optional<WizardDefaults> ParseDefaults(const std::string& targetRank,
                                            const std::string& bidMax, FieldReader& read) {
  // Both fields are read even when the first fails, and any error the reader records makes the
  // result nullopt.
  WizardDefaults values;
  read.Whole(kDefaultsTargetRank, "Target Rank", true, targetRank, 1, kMaxTargetRank,
             values.targetRank);
  read.AmountIn(kDefaultsBidMax, "Bid Max", true, bidMax, kMinBidMax, kMaxBidMax, values.bidMax);
  if (!read.Error().empty()) return std::nullopt;
  return values;
}

// --- Keywords ------------------------------------------------------------------------

std::string KeywordProgressText(size_t received) {
  // Before any keyword arrives this shows the retrieving text; after, for example, "12 keywords
  // retrieved.".
  return received == 0 ? std::string(kRetrievingKeywords)
                       : std::to_string(received) + " keywords retrieved.";
}

std::string KeywordCountText(size_t count) {
  return RetrievedText(WizardPage::Keywords, count);
}

// For adapter engine 2 a keyword is known by its keyword id alone; for every other engine by
// engine id, text and user name together. The loop costs one pass over the bid list per keyword;
// Filter applies the same rule through hash sets.
bool IsNewKeyword(const Keyword& record, const BumpList& bidList, int adapterEngineId) {
  for (const auto& item : bidList) {
    if (adapterEngineId == 2) {
      if (item->GetKeywordId() == record.keywordId) return false;
    } else if (item->GetEngineId() == record.engineId && item->GetKeyword() == record.text &&
               item->GetUserName() == record.userName) {
      return false;
    }
  }
  return true;
}

int CompareKeywords(const Keyword& a, const Keyword& b, int column, bool ascending) {
  // Descending order is made by swapping the operands. Columns past 1 compare equal, so the stable
  // sort keeps the rows' order.
  const Keyword& first = ascending ? a : b;
  const Keyword& second = ascending ? b : a;
  switch (column) {
    case 0:
      return first.text.compare(second.text);
    case 1:
      return first.domain.compare(second.domain);
    default:
      return 0;
  }
}

void KeywordSelection::Clear() {
  // The pointers in found_ and toAdd_ point into records_, so all three are cleared together.
  found_.clear();
  toAdd_.clear();
  records_.clear();
}

namespace {

// What the new-only filter compares a keyword and an item by (IsNewKeyword): for FindWhat
// the keyword id alone, for the other engines the engine id, the text and the user name.
struct FilterKey {
  int engineId = 0;
  std::string text;
  std::string userName;
  bool operator==(const FilterKey&) const = default;
};

struct FilterKeyHash {
  // Combines the three members' hashes by multiplying by 31; keys for engine 2 hash only the
  // keyword id, as their other two members are fixed.
  size_t operator()(const FilterKey& key) const {
    const std::hash<std::string> hash;
    return (hash(key.text) * 31 + hash(key.userName)) * 31 + std::hash<int>()(key.engineId);
  }
};

using FilterKeys = std::unordered_set<FilterKey, FilterKeyHash>;

// Both KeyOf overloads must build keys by the same rule, or a keyword would never match its bid
// item.
FilterKey KeyOf(const Keyword& record, int adapterEngineId) {
  if (adapterEngineId == 2) return {0, record.keywordId, {}};
  return {record.engineId, record.text, record.userName};
}

FilterKey KeyOf(const Bump& item, int adapterEngineId) {
  if (adapterEngineId == 2) return {0, item.GetKeywordId(), {}};
  return {item.GetEngineId(), item.GetKeyword(), item.GetUserName()};
}

}  // namespace

void KeywordSelection::Filter() {
  found_.clear();
  // The keys of the downloaded keywords that some item of the document has, found in one
  // pass over the items: the filter costs what the items and the keywords count together,
  // not their product.
  FilterKeys known;
  // With the filter off, no bid list or no records, known stays empty and every record is shown.
  // The scan stops as soon as every wanted key has been found.
  if (newOnly_ && bidList_ && !records_.empty()) {
    FilterKeys wanted;
    for (const auto& record : records_) wanted.insert(KeyOf(*record, engineId_));
    for (const auto& item : *bidList_) {
      FilterKey key = KeyOf(*item, engineId_);
      if (wanted.count(key) > 0) known.insert(std::move(key));
      if (known.size() == wanted.size()) break;
    }
  }
  // Three records of which the bid list holds one give a known set of one and two rows in found_.
  for (const auto& record : records_)
    if (known.empty() || known.count(KeyOf(*record, engineId_)) == 0)
      found_.push_back(record.get());
  Sort(found_);
}

void KeywordSelection::Sort(std::vector<Keyword*>& rows) const {
  // A stable sort, so rows that compare equal keep the order they had.
  std::stable_sort(rows.begin(), rows.end(), [this](const Keyword* a, const Keyword* b) {
    return CompareKeywords(*a, *b, sortColumn_, ascending_) < 0;
  });
}

RetrievalOutcome KeywordSelection::Fill(KeywordList& downloaded, bool ok,
                                        const std::string& status) {
  // Clear runs before the move so no pointer into the old records survives; the caller's list is
  // cleared since a moved-from vector has no guaranteed contents.
  Clear();
  records_ = std::move(downloaded);
  downloaded.clear();
  Filter();

  RetrievalOutcome outcome;
  outcome.buttons = Buttons();
  // No records means an empty page: the nothing message after a clean download, or the failure
  // text.
  if (records_.empty()) {
    outcome.message = ok ? RetrievalTextsOf(WizardPage::Keywords).nothing : FailureText(status);
    return outcome;
  }
  outcome.filled = true;
  outcome.status = " ";
  // A failed download that still brought records shows them, with kStoppedEarly in front of the
  // reason.
  if (!ok) outcome.message = kStoppedEarly + FailureText(status);
  return outcome;
}

// Row numbers index found_ in its current order; out-of-range rows are skipped and a record
// already chosen is not added twice.
void KeywordSelection::Add(const std::vector<int>& foundRows) {
  for (int row : foundRows) {
    if (row < 0 || static_cast<size_t>(row) >= found_.size()) continue;
    Keyword* record = found_[row];
    if (std::find(toAdd_.begin(), toAdd_.end(), record) == toAdd_.end()) toAdd_.push_back(record);
  }
}

void KeywordSelection::AddAll() {
  std::vector<int> rows(found_.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  Add(rows);
}

std::vector<Keyword*> KeywordSelection::ToAddRows() const {
  // A sorted copy: Remove's row numbers refer to this order, not to the order keywords were added.
  std::vector<Keyword*> rows = toAdd_;
  Sort(rows);
  return rows;
}

void KeywordSelection::Remove(const std::vector<int>& toAddRows) {
  // Rows are turned into records before anything is erased, so erasing does not shift the rows
  // still to be read.
  const std::vector<Keyword*> rows = ToAddRows();
  std::vector<Keyword*> gone;
  for (int row : toAddRows)
    if (row >= 0 && static_cast<size_t>(row) < rows.size()) gone.push_back(rows[row]);
  std::erase_if(toAdd_, [&](Keyword* record) {
    return std::find(gone.begin(), gone.end(), record) != gone.end();
  });
}

void KeywordSelection::RemoveAll() {
  toAdd_.clear();
}

void KeywordSelection::SetNewOnly(bool newOnly) {
  // Only found_ changes; records already chosen stay chosen even when the filter now hides them.
  newOnly_ = newOnly;
  Filter();
}

void KeywordSelection::SortBy(int column) {
  // Clicking the sorted column again flips the direction; a new column starts ascending. Only
  // found_ is resorted here, while ToAddRows sorts on each call.
  ascending_ = column == sortColumn_ ? !ascending_ : true;
  sortColumn_ = column;
  Sort(found_);
}

size_t KeywordSelection::CopyChosen(KeywordList& result, double defaultBidMax) {
  result.clear();
  size_t withoutBid = 0;
  // Copies follow toAdd_'s adding order, not the shown sort.
  for (const Keyword* record : toAdd_) {
    auto copy = std::make_unique<Keyword>(*record);
    // A keyword without a valid bid gets the default, and is counted: two chosen keywords with one
    // missing bid return 1.
    if (!platform::IsAmount(copy->bidMax)) {
      copy->bidMax = defaultBidMax;
      ++withoutBid;
    }
    result.push_back(std::move(copy));
  }
  // The copies own their data, so the downloaded records can be freed along with every pointer to
  // them.
  Clear();
  return withoutBid;
}

// --- Summary -------------------------------------------------------------------------

std::string WithoutBidText(size_t count, double defaultBidMax) {
  // Nothing is said when every keyword brought its bid; one keyword gets the singular sentence.
  if (count == 0) return {};
  const std::string bid = platform::Money(defaultBidMax);
  if (count == 1) return "1 keyword came without its bid: it starts with the default Bid Max " + bid + ".";
  return std::to_string(count) + " keywords came without their bid: they start with the default Bid Max " +
         bid + ".";
}

SummaryValues Summarize(const Bump& adapter, size_t chosen, size_t withoutBid,
                        double defaultBidMax) {
  // Target rank and bid max come from the adapter, not from the values ParseDefaults read.
  return {Bump::GetEngineDisplayName(adapter.GetEngineId()),
          adapter.GetUserName(),
          adapter.GetAccountId(),
          std::to_string(chosen),
          std::to_string(adapter.GetTargetRank()),
          platform::Money(adapter.GetBidMax()),
          WithoutBidText(withoutBid, defaultBidMax)};
}

// --- Adding the keywords as bid items ------------------------------------------------

std::shared_ptr<Bump> MakeItemFromKeyword(const Keyword& record) {
  // The keyword's fields are copied into a blank Bump that the factory uses as its template; a bid
  // max is copied only if valid, and then brought into the amount range.
  if (!InEngineRange(record.engineId)) return nullptr;
  Bump source;
  source.SetKeywordId(record.keywordId, 1);
  source.SetAccountName(record.accountName);
  source.SetUserName(record.userName);
  source.SetPassword(record.password);
  source.SetAccountId(record.accountId);
  source.SetMasterAccountId(record.masterAccountId);
  source.SetDomain(record.domain);
  source.SetKeyword(record.text);
  source.SetTargetRank(record.targetRank);
  if (platform::IsAmount(record.bidMax)) source.SetBidMax(platform::IntoAmountRange(record.bidMax));
  source.SetCampaignId(record.campaignId);
  source.SetCampaignName(record.campaignName);
  source.SetAdGroupId(record.adGroupId);
  source.SetAdGroupName(record.adGroupName);
  source.SetClientUserName(record.clientUserName);
  source.SetDeveloperToken(record.developerToken);
  source.SetKeywordType(record.matchType);
  std::shared_ptr<Bump> item = CreateBumpForEngine(record.engineId, source);
  // A new item starts with the Reset status.
  if (item) item->SetStatusCode(StatusCode::Reset);
  return item;
}

KeywordAddResult AddKeywordsToList(KeywordList& result, BidList& bidList, KeywordAddHost& host) {
  KeywordAddResult outcome;
  const size_t count = result.size();
  for (size_t i = 0; i < count; ++i) {
    // Cancelling is checked before each keyword, so a cancel keeps the items already added.
    if (host.Cancelled()) {
      outcome.cancelled = true;
      break;
    }
    host.SetProgress(static_cast<int>(i));
    std::shared_ptr<Bump> item = MakeItemFromKeyword(*result[i]);
    // Each record is freed once handled; a record that gives no item is counted neither as added
    // nor as dropped.
    result[i].reset();
    if (!item) continue;
    if (item->IsDuplicate(bidList)) {
      ++outcome.dropped;
      continue;
    }
    // Five keywords with one duplicate and one engine id out of range give 3 added and 1 dropped.
    bidList.push_back(std::move(item));
    ++outcome.added;
  }
  // Cleared even after a cancel, so keywords not yet reached are discarded.
  result.clear();
  return outcome;
}

}  // namespace halvory::ui
