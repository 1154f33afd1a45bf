#include "engine/record_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/bump.h"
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
// gives this text's place in it.
struct Field {
  const char* name;
  bool sentBack;  // an id, keyword or address: refused, never changed
  std::function<std::string*(Bump&)> add;
};

template <class Record, class List>
std::function<std::string*(Bump&)> Adds(List& (Bump::*list)(), std::string Record::*field) {
  return [list, field](Bump& item) {
    auto record = std::make_unique<Record>();
    std::string* text = &((*record).*field);
    (item.*list)().push_back(std::move(record));
    return text;
  };
}

std::vector<Field> Fields() {
  return {
      {"account id", true, Adds<Account>(&Bump::GetAccountList, &Account::accountId)},
      {"account name", false, Adds<Account>(&Bump::GetAccountList, &Account::accountName)},
      {"category name", false, Adds<Category>(&Bump::GetCategoryList, &Category::name)},
      {"campaign id", true, Adds<Campaign>(&Bump::GetCampaignList, &Campaign::id)},
      {"campaign name", false, Adds<Campaign>(&Bump::GetCampaignList, &Campaign::name)},
      {"ad group id", true, Adds<AdGroup>(&Bump::GetAdGroupList, &AdGroup::id)},
      {"ad group name", false, Adds<AdGroup>(&Bump::GetAdGroupList, &AdGroup::name)},
      {"ad group's campaign name", false,
       Adds<AdGroup>(&Bump::GetAdGroupList, &AdGroup::campaignName)},
      {"creative headline", false, Adds<Creative>(&Bump::GetCreativeList, &Creative::headline)},
      {"creative line 2", false, Adds<Creative>(&Bump::GetCreativeList, &Creative::description2)},
      {"creative address", true,
       Adds<Creative>(&Bump::GetCreativeList, &Creative::destinationUrl)},
      {"keyword", true, Adds<Keyword>(&Bump::GetKeywordList, &Keyword::text)},
      {"keyword's address", true, Adds<Keyword>(&Bump::GetKeywordList, &Keyword::domain)},
      {"keyword id", true, Adds<Keyword>(&Bump::GetKeywordList, &Keyword::keywordId)},
      {"match type", true, Adds<Keyword>(&Bump::GetKeywordList, &Keyword::matchType)},
      {"keyword's account name", true,
       Adds<Keyword>(&Bump::GetKeywordList, &Keyword::accountName)},
      {"keyword's ad group name", false,
       Adds<Keyword>(&Bump::GetKeywordList, &Keyword::adGroupName)},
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
        text = field.add(item);
        *text = sent.text;
        plain = field.add(item);
        *plain = "Autumn";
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
    keyword->text = "blue\r\nwidgets";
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
