#include "engine/record_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/bump.h"
#include "engine/reply_text.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {
namespace {

// Texts an engine may send for any text of a record: how a name shows it, and whether an
// id, keyword or address holding it is taken as it is.
struct Sent {
  const char* name;
  std::string text;
  std::string shown;
  bool valueTaken;
};
std::vector<Sent> SentTexts() {
  const std::string cut = std::string(texts::kMaxShownCharacters - 3, 's') + "...";
  return {
      {"CR LF", "Spring\r\n2026/03/07 09:05:07, forged", "Spring 2026/03/07 09:05:07, forged",
       false},
      {"line separator", "Spring\xE2\x80\xA8" "forged", "Spring forged", false},
      {"right-to-left override", "Spring\xE2\x80\xAE" "degrof", "Spring degrof", false},
      {"NUL", std::string("Spr\0ing", 7), "Spr ing", false},
      {"not UTF-8", "Spr\xFFing", "Spr\xFFing", false},
      {"a megabyte", std::string(1 << 20, 's'), cut, false},
      {"one past the value bound", std::string(texts::kMaxValueCharacters + 1, 's'), cut, false},
      {"at the value bound", std::string(texts::kMaxValueCharacters, 's'), cut, true},
      {"a plain text", "Spring \xE2\x82\xAC", "Spring \xE2\x82\xAC", true},
  };
}

// One text of one kind of record: `add` appends a record whose other texts are plain and
// fills this text from the reply's text as the download's readers do (a name as shown, a
// value through its gate), giving the text's place in the record.
struct Field {
  const char* name;
  bool sentBack;  // an id, keyword or address: refused, never changed
  std::function<std::string*(Bump&, const ReplyText&)> add;
};

template <class Record, class List>
std::function<std::string*(Bump&, const ReplyText&)> Adds(List& (Bump::*list)(),
                                                          std::string Record::*field,
                                                          bool sentBack) {
  return [list, field, sentBack](Bump& item, const ReplyText& sent) {
    auto record = std::make_unique<Record>();
    std::string* text = &((*record).*field);
    *text = sentBack ? sent.RecordValue(record->refusedValue) : sent.Shown();
    (item.*list)().push_back(std::move(record));
    return text;
  };
}

template <class Record, class List>
Field Name(const char* name, List& (Bump::*list)(), std::string Record::*field) {
  return {name, false, Adds<Record>(list, field, false)};
}
template <class Record, class List>
Field Value(const char* name, List& (Bump::*list)(), std::string Record::*field) {
  return {name, true, Adds<Record>(list, field, true)};
}

std::vector<Field> Fields() {
  return {
      Value<Account>("account id", &Bump::GetAccountList, &Account::accountId),
      Name<Account>("account name", &Bump::GetAccountList, &Account::accountName),
      Name<Category>("category name", &Bump::GetCategoryList, &Category::name),
      Value<Campaign>("campaign id", &Bump::GetCampaignList, &Campaign::id),
      Name<Campaign>("campaign name", &Bump::GetCampaignList, &Campaign::name),
      Value<AdGroup>("ad group id", &Bump::GetAdGroupList, &AdGroup::id),
      Name<AdGroup>("ad group name", &Bump::GetAdGroupList, &AdGroup::name),
      Name<AdGroup>("ad group's campaign name", &Bump::GetAdGroupList, &AdGroup::campaignName),
      Name<Creative>("creative headline", &Bump::GetCreativeList, &Creative::headline),
      Name<Creative>("creative line 2", &Bump::GetCreativeList, &Creative::description2),
      Value<Creative>("creative address", &Bump::GetCreativeList, &Creative::destinationUrl),
      Value<Creative>("creative display address", &Bump::GetCreativeList, &Creative::displayUrl),
      Value<Keyword>("keyword", &Bump::GetKeywordList, &Keyword::text),
      Value<Keyword>("keyword's address", &Bump::GetKeywordList, &Keyword::domain),
      Value<Keyword>("keyword id", &Bump::GetKeywordList, &Keyword::keywordId),
      Value<Keyword>("match type", &Bump::GetKeywordList, &Keyword::matchType),
      Value<Keyword>("keyword's account name", &Bump::GetKeywordList, &Keyword::accountName),
      Name<Keyword>("keyword's ad group name", &Bump::GetKeywordList, &Keyword::adGroupName),
  };
}

std::size_t Records(Bump& item) {
  return item.WithResults([&] {
    return item.GetAccountList().size() + item.GetCategoryList().size() +
           item.GetCampaignList().size() + item.GetAdGroupList().size() +
           item.GetCreativeList().size() + item.GetKeywordList().size();
  });
}

// A name the engine sent is kept as one line of a few hundred characters; an id, keyword
// or address it sent is never changed: its record is left out when it is not one line of
// at most kMaxValueCharacters, and the download fails saying so.
TEST(RecordTexts, NamesBecomeOneLineAndRecordsWithAnotherValueAreLeftOut) {
  const std::string leftOut = platform::Format(texts::kRecordsLeftOut, std::size_t{1},
                                               texts::kMaxValueCharacters);
  for (const Field& field : Fields()) {
    for (const Sent& sent : SentTexts()) {
      SCOPED_TRACE(std::string(field.name) + ", " + sent.name);
      Bump item;
      item.SetStatusText("Login successful.");
      std::string* text = nullptr;
      std::string* plain = nullptr;
      item.WithResults([&] {
        text = field.add(item, ReplyText(sent.text));
        plain = field.add(item, ReplyText("Autumn"));
      });
      if (field.sentBack && !sent.valueTaken) {
        EXPECT_FALSE(item.HoldDownloadedTexts(true));
        EXPECT_EQ(Records(item), 1u);  // the plain one
        EXPECT_EQ(item.GetStatus(), leftOut);
      } else {
        EXPECT_TRUE(item.HoldDownloadedTexts(true));
        EXPECT_EQ(Records(item), 2u);
        EXPECT_EQ(*text, field.sentBack ? sent.text : sent.shown);
        EXPECT_EQ(item.GetStatus(), "Login successful.");
      }
      EXPECT_EQ(*plain, "Autumn");
    }
  }
}

// What a failed job said stays behind the count of records left out; the user's own texts,
// which a keyword record copies from the item, are never looked at.
TEST(RecordTexts, AFailedJobKeepsItsWordsAndTheUsersOwnTextsAreLeftAlone) {
  Bump item;
  item.SetStatusText("Error: Could not connect to SE.");
  item.WithResults([&] {
    auto keyword = std::make_unique<Keyword>();
    keyword->text = ReplyText("blue\r\nwidgets").RecordValue(keyword->refusedValue);
    item.GetKeywordList().push_back(std::move(keyword));
    auto own = std::make_unique<Keyword>();
    own->text = "red shoes";
    own->password = "tab\there";
    own->developerToken = std::string(5000, 't');
    item.GetKeywordList().push_back(std::move(own));
  });
  EXPECT_FALSE(item.HoldDownloadedTexts(false));
  EXPECT_EQ(item.GetStatus(), platform::Format(texts::kRecordsLeftOut, std::size_t{1},
                                               texts::kMaxValueCharacters) +
                                  " Error: Could not connect to SE.");
  ASSERT_EQ(Records(item), 1u);
  item.WithResults([&] {
    EXPECT_EQ(item.GetKeywordList()[0]->password, "tab\there");
    EXPECT_EQ(item.GetKeywordList()[0]->developerToken, std::string(5000, 't'));
  });
  // Nothing left out: the job's result and words as they were.
  EXPECT_FALSE(item.HoldDownloadedTexts(false));
  EXPECT_EQ(item.GetStatus(), platform::Format(texts::kRecordsLeftOut, std::size_t{1},
                                               texts::kMaxValueCharacters) +
                                  " Error: Could not connect to SE.");
  EXPECT_TRUE(item.HoldDownloadedTexts(true));
}

}  // namespace
}  // namespace halvory
