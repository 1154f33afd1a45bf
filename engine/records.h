#pragma once
// Plain records that engine downloads produce for the keyword-import wizard, the login
// cache and the list columns. None of them is ever stored in a file; each belongs to the
// list it was appended to, which frees it when the list is emptied.
//
// A download fills its records from the engine's reply through the reply texts' gate
// (see engine/reply_text.h). A record whose value the gate refused (ReplyText::RecordValue)
// has refusedValue set, and the download leaves it out (see HoldEngineTexts).

#include <memory>
#include <string>
#include <vector>

namespace halvory {

// One advertiser account from an engine's account download (OpGetAccounts).
struct Account {
  std::string accountId;
  std::string accountName;
  std::string websiteUrl;  // set only when the engine sends it
  std::string market;
  bool refusedValue = false;  // see the top of this file

  std::string GetAccountId() const { return accountId; }
  void SetAccountId(const std::string& value) { accountId = value; }
  std::string GetAccountName() const { return accountName; }
  void SetAccountName(const std::string& value) { accountName = value; }
  std::string GetWebsiteUrl() const { return websiteUrl; }
  void SetWebsiteUrl(const std::string& value) { websiteUrl = value; }
  std::string GetMarket() const { return market; }
  void SetMarket(const std::string& value) { market = value; }
};

// One category of an account (OpGetCategories), or rebuilt from the wizard's cache.
struct Category {
  std::string id;
  std::string name;
  bool refusedValue = false;  // see the top of this file

  std::string GetId() const { return id; }
  void SetId(const std::string& value) { id = value; }
  std::string GetName() const { return name; }
  void SetName(const std::string& value) { name = value; }
};

// One campaign (OpGetCampaigns).
struct Campaign {
  std::string id;
  std::string maxCpc;  // as the engine sent it; empty where the engine sends none
  std::string name;
  int selected = 0;        // takes part in the next ad-group download
  int wizardSelected = 0;  // check state of the wizard's campaign page
  bool refusedValue = false;  // see the top of this file

  std::string GetId() const { return id; }
  void SetId(const std::string& value) { id = value; }
  std::string GetMaxCpc() const { return maxCpc; }
  void SetMaxCpc(const std::string& value) { maxCpc = value; }
  std::string GetName() const { return name; }
  void SetName(const std::string& value) { name = value; }
  int GetSelected() const { return selected; }
  void SetSelected(const int& value) { selected = value; }
  int GetWizardSelected() const { return wizardSelected; }
  void SetWizardSelected(const int& value) { wizardSelected = value; }
  // Takes the wizard page's check state before the next download.
  void TakeWizardSelection() { selected = wizardSelected; }
};

// One ad group of a campaign (OpGetAdGroups).
struct AdGroup {
  std::string id;
  std::string name;
  std::string maxCpc;  // the group's default maximum cost per click as the engine sent it
  std::string campaignId;
  std::string campaignName;
  int selected = 0;        // takes part in the next keyword or creative download
  int wizardSelected = 0;  // check state of the wizard's ad-group page
  bool refusedValue = false;  // see the top of this file

  std::string GetId() const { return id; }
  void SetId(const std::string& value) { id = value; }
  std::string GetName() const { return name; }
  void SetName(const std::string& value) { name = value; }
  std::string GetMaxCpc() const { return maxCpc; }
  void SetMaxCpc(const std::string& value) { maxCpc = value; }
  std::string GetCampaignId() const { return campaignId; }
  void SetCampaignId(const std::string& value) { campaignId = value; }
  std::string GetCampaignName() const { return campaignName; }
  void SetCampaignName(const std::string& value) { campaignName = value; }
  int GetSelected() const { return selected; }
  void SetSelected(const int& value) { selected = value; }
  int GetWizardSelected() const { return wizardSelected; }
  void SetWizardSelected(const int& value) { wizardSelected = value; }
  // Takes the wizard page's check state before the next download.
  void TakeWizardSelection() { selected = wizardSelected; }
};

// One ad of an ad group (OpGetCreatives).
struct Creative {
  std::string id;
  std::string headline;
  std::string displayUrl;
  std::string adGroupId;
  std::string description1;
  std::string description2;
  std::string destinationUrl;
  bool refusedValue = false;  // see the top of this file

  std::string GetId() const { return id; }
  void SetId(const std::string& value) { id = value; }
  std::string GetHeadline() const { return headline; }
  void SetHeadline(const std::string& value) { headline = value; }
  std::string GetDisplayUrl() const { return displayUrl; }
  void SetDisplayUrl(const std::string& value) { displayUrl = value; }
  std::string GetAdGroupId() const { return adGroupId; }
  void SetAdGroupId(const std::string& value) { adGroupId = value; }
  std::string GetDescription1() const { return description1; }
  void SetDescription1(const std::string& value) { description1 = value; }
  std::string GetDescription2() const { return description2; }
  void SetDescription2(const std::string& value) { description2 = value; }
  std::string GetDestinationUrl() const { return destinationUrl; }
  void SetDestinationUrl(const std::string& value) { destinationUrl = value; }
};

// One web site of a FindWhat advertiser account.
struct Extra {
  std::string websiteId;
  std::string url;

  std::string GetWebsiteId() const { return websiteId; }
  void SetWebsiteId(const std::string& value) { websiteId = value; }
  std::string GetUrl() const { return url; }
  void SetUrl(const std::string& value) { url = value; }
};

// One cached engine login. The process-wide list of these is used only while
// holding the named semaphore "AuthorizationAccess".
struct Authorization {
  std::string authToken;  // the reply text after "Auth="
  std::string userName;   // the account login the token belongs to
  std::string password;   // the password it was obtained with; a cached token serves only
                          // an item that signs in with the same user name and password
  std::string service;    // for example "Google"
  int valid = 0;          // 1 once the login succeeded

  std::string GetAuthToken() const { return authToken; }
  void SetAuthToken(const std::string& value) { authToken = value; }
  std::string GetUserName() const { return userName; }
  void SetUserName(const std::string& value) { userName = value; }
  std::string GetPassword() const { return password; }
  void SetPassword(const std::string& value) { password = value; }
  std::string GetService() const { return service; }
  void SetService(const std::string& value) { service = value; }
  int GetValid() const { return valid; }
  void SetValid(int value) { valid = value; }
};

// One column of the bid list.
struct Column {
  int index = 0;  // column id, fixed per heading (0..30)
  int order = 0;  // display position
  std::string
      name;  // heading; also the key in the profile sections "ColumnOrder" and "ColumnWidths"

  int GetIndex() const { return index; }
  void SetIndex(const int& value) { index = value; }
  int GetOrder() const { return order; }
  void SetOrder(const int& value) { order = value; }
  std::string GetName() const { return name; }
  void SetName(const std::string& value) { name = value; }
};

// One keyword downloaded from an engine (OpGetKeywords) or entered in the wizard; the
// wizard's add turns each chosen one into a bid item.
struct Keyword {
  int engineId = 2;  // EngineId of the keyword; selects the adapter of the new item
  std::string accountName;
  std::string userName;
  std::string password;
  std::string accountId;
  std::string masterAccountId;
  // Page marker of the keyword list that brought the keyword (the Espotting query
  // markets ask for the next page from the last keyword's); not copied into the new item.
  std::string mileStoneRecord;
  std::string categoryName;  // not copied into the new item
  std::string categoryId;    // not copied into the new item
  std::string campaignId;
  std::string campaignName;
  std::string adGroupId;
  std::string adGroupName;
  std::string matchType;  // becomes the item's keywordType
  std::string clientUserName;
  std::string developerToken;
  std::string keywordId;  // the engine's own id of the keyword
  std::string text;       // the keyword phrase
  std::string domain;     // the bidder's display domain or URL
  int targetRank = 1;
  double bidMax = 0.05;  // the maximum bid the new item starts with
  int contentMatch = 0;  // not copied into the new item
  bool refusedValue = false;  // see the top of this file

  int GetEngineId() const { return engineId; }
  void SetEngineId(const int& value) { engineId = value; }
  std::string GetAccountName() const { return accountName; }
  void SetAccountName(const std::string& value) { accountName = value; }
  std::string GetUserName() const { return userName; }
  void SetUserName(const std::string& value) { userName = value; }
  std::string GetPassword() const { return password; }
  void SetPassword(const std::string& value) { password = value; }
  std::string GetAccountId() const { return accountId; }
  void SetAccountId(const std::string& value) { accountId = value; }
  std::string GetMasterAccountId() const { return masterAccountId; }
  void SetMasterAccountId(const std::string& value) { masterAccountId = value; }
  std::string GetCategoryName() const { return categoryName; }
  void SetCategoryName(const std::string& value) { categoryName = value; }
  std::string GetCategoryId() const { return categoryId; }
  void SetCategoryId(const std::string& value) { categoryId = value; }
  std::string GetCampaignId() const { return campaignId; }
  void SetCampaignId(const std::string& value) { campaignId = value; }
  std::string GetCampaignName() const { return campaignName; }
  void SetCampaignName(const std::string& value) { campaignName = value; }
  std::string GetAdGroupId() const { return adGroupId; }
  void SetAdGroupId(const std::string& value) { adGroupId = value; }
  std::string GetAdGroupName() const { return adGroupName; }
  void SetAdGroupName(const std::string& value) { adGroupName = value; }
  std::string GetMatchType() const { return matchType; }
  void SetMatchType(const std::string& value) { matchType = value; }
  std::string GetClientUserName() const { return clientUserName; }
  void SetClientUserName(const std::string& value) { clientUserName = value; }
  std::string GetDeveloperToken() const { return developerToken; }
  void SetDeveloperToken(const std::string& value) { developerToken = value; }
  std::string GetKeywordId() const { return keywordId; }
  void SetKeywordId(const std::string& value) { keywordId = value; }
  std::string GetText() const { return text; }
  void SetText(const std::string& value) { text = value; }
  std::string GetDomain() const { return domain; }
  void SetDomain(const std::string& value) { domain = value; }
  int GetTargetRank() const { return targetRank; }
  void SetTargetRank(const int& value) { targetRank = value; }
  double GetBidMax() const { return bidMax; }
  void SetBidMax(const double& value) { bidMax = value; }
  int GetContentMatch() const { return contentMatch; }
  void SetContentMatch(const int& value) { contentMatch = value; }
};

// Owning lists: a record belongs to the list it was appended to and is freed when the
// list is emptied (which happens before a list is filled again).
using AccountList = std::vector<std::unique_ptr<Account>>;
using CategoryList = std::vector<std::unique_ptr<Category>>;
using CampaignList = std::vector<std::unique_ptr<Campaign>>;
using AdGroupList = std::vector<std::unique_ptr<AdGroup>>;
using CreativeList = std::vector<std::unique_ptr<Creative>>;
using ExtraList = std::vector<std::unique_ptr<Extra>>;
using AuthorizationList = std::vector<std::unique_ptr<Authorization>>;
using ColumnList = std::vector<std::unique_ptr<Column>>;
using KeywordList = std::vector<std::unique_ptr<Keyword>>;

}  // namespace halvory
