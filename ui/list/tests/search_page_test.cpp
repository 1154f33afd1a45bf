#include <gtest/gtest.h>

#include <memory>

#include "engine/bump.h"
#include "engine/http/endpoint.h"
#include "platform/profile.h"
#include "ui/list/bid_commands.h"

namespace halvory::ui {
namespace {

// An item whose search page lies on one configurable host, as the engines' pages do.
class HostedSearchItem : public Bump {
 public:
  std::string GetSearchUrl() const override {
    return EndpointUrl({"demoSearch", Scheme::kHttp}, "/find?q=" + GetKeyword());
  }
};

TEST(SearchPageTest, AMissingHostIsNamedAndAConfiguredOneOpens) {
  auto profile = std::make_shared<platform::MemoryProfile>();
  const auto previous = platform::SetAppProfile(profile);
  HostedSearchItem item;
  item.SetKeyword("blue widgets");

  const SearchPage missing = ItemSearchPage(item);
  EXPECT_EQ(missing.url, "");
  EXPECT_EQ(missing.message,
            "There is no search page for this engine.\nNo search page address is set (profile "
            "section \"Endpoints\", key \"demoSearch\").");

  // An item with no search page at all keeps the plain message.
  EXPECT_EQ(ItemSearchPage(Bump()).message, kNoSearchPage);

  profile->WriteString("Endpoints", "demoSearch", "http://127.0.0.1:9");
  const SearchPage set = ItemSearchPage(item);
  EXPECT_EQ(set.url, "http://127.0.0.1:9/find?q=blue%20widgets");
  EXPECT_EQ(set.message, "");
  platform::SetAppProfile(previous);
}

}  // namespace
}  // namespace halvory::ui
