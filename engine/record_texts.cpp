/*
 * Filters and tidies downloaded engine records by their text fields. Each HoldEngineTexts overload
 * passes Hold two lists of member pointers for its record type. The first holds the shown names,
 * which are shortened in place. The second holds the values, and one bad value drops the whole
 * record. The count of dropped records is returned.
 */
#include "engine/record_texts.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "engine/texts.h"
#include "platform/text.h"

namespace halvory {
namespace {

// Member pointers to a record's string fields, so one Hold serves every record type.
template <class Record>
using Texts = std::initializer_list<std::string Record::*>;

// Takes out of `list` every record with a value that is not one line within its bound and
// makes every name of the others one line within its bound; the order of the rest stays.
template <class Record>
std::size_t Hold(std::vector<std::unique_ptr<Record>>& list, Texts<Record> names,
                 Texts<Record> values) {
  // Only value fields decide refusal; names are never checked here.
  const auto refused = [&](const std::unique_ptr<Record>& record) {
    return std::any_of(values.begin(), values.end(), [&](std::string Record::*value) {
      return !platform::IsOneLine((*record).*value, texts::kMaxValueCharacters);
    });
  };
  // remove_if packs the kept records to the front in order; the tail left after them is exactly
  // the refused ones, e.g. 5 records with 2 refused leave kept at index 3 and out = 2.
  const auto kept = std::remove_if(list.begin(), list.end(), refused);
  const auto out = static_cast<std::size_t>(list.end() - kept);
  list.erase(kept, list.end());
  for (const std::unique_ptr<Record>& record : list)
    for (std::string Record::*name : names) {
      std::string& text = (*record).*name;
      // A name already one line within the bound is not rewritten, so its bytes stay exact.
      if (!platform::IsOneLine(text, texts::kMaxShownCharacters))
        text = platform::OneLine(text, texts::kMaxShownCharacters);
    }
  return out;
}

}  // namespace

std::size_t HoldEngineTexts(AccountList& list) {
  return Hold<Account>(list, {&Account::accountName, &Account::market},
                       {&Account::accountId, &Account::websiteUrl});
}

std::size_t HoldEngineTexts(CategoryList& list) {
  return Hold<Category>(list, {&Category::name}, {&Category::id});
}

std::size_t HoldEngineTexts(CampaignList& list) {
  return Hold<Campaign>(list, {&Campaign::name}, {&Campaign::id, &Campaign::maxCpc});
}

std::size_t HoldEngineTexts(AdGroupList& list) {
  return Hold<AdGroup>(list, {&AdGroup::name, &AdGroup::campaignName},
                       {&AdGroup::id, &AdGroup::maxCpc, &AdGroup::campaignId});
}

std::size_t HoldEngineTexts(CreativeList& list) {
  return Hold<Creative>(
      list, {&Creative::headline, &Creative::description1, &Creative::description2},
      {&Creative::id, &Creative::displayUrl, &Creative::adGroupId, &Creative::destinationUrl});
}

// Login, password, client user name, developer token and master account are in neither list, so
// they are never checked or changed.
std::size_t HoldEngineTexts(KeywordList& list) {
  return Hold<Keyword>(
      list, {&Keyword::categoryName, &Keyword::campaignName, &Keyword::adGroupName},
      {&Keyword::accountName, &Keyword::accountId, &Keyword::mileStoneRecord,
       &Keyword::categoryId, &Keyword::campaignId, &Keyword::adGroupId, &Keyword::matchType,
       &Keyword::keywordId, &Keyword::text, &Keyword::domain});
}

}  // namespace halvory
