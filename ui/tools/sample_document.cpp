// halvory-sample-document PATH: writes a small bid document for a first look at the
// program (a few keywords on a few engines, none of them running). The items of the
// engines that work carry the logins and ids that halvory-fake-engines knows, so that
// Start All shows checks, changes and re-checks against the fakes.

#include <iostream>
#include <string>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"

int main(int argc, char** argv) {
  using namespace halvory;
  if (argc != 2) {
    std::cerr << "usage: halvory-sample-document PATH\n";
    return 2;
  }
  const struct {
    int engine;
    const char* keyword;
    int targetRank;
    double bidMax;
    ItemState state;
    // What the engine's requests need, as the fake engines know it.
    const char* developerToken = "";
    const char* accountId = "";
    const char* campaignId = "";
    const char* adGroupId = "";
    const char* keywordId = "";
  } kSamples[] = {
      {29, "blue widgets", 1, 1.25, ItemState::Active},
      {31, "blue widgets", 2, 0.90, ItemState::Active, "", "A100", "C10", "G1", "K1"},
      {30, "widget repair", 2, 0.80, ItemState::Active, "ls-token-4417", "7001", "501", "", "9101"},
      {3, "cheap widgets", 1, 0.35, ItemState::Watch},
      {28, "widget parts", 5, 0.20, ItemState::Inactive},
  };
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  for (const auto& s : kSamples) {
    Bump source;
    source.SetKeyword(s.keyword);
    source.SetDomain("widgets.example");
    source.SetTargetRank(s.targetRank);
    source.SetBidMax(s.bidMax);
    source.SetState(s.state);
    source.SetDeveloperToken(s.developerToken);
    source.SetAccountId(s.accountId);
    source.SetCampaignId(s.campaignId);
    source.SetAdGroupId(s.adGroupId);
    if (*s.keywordId) source.SetKeywordId(s.keywordId, 1);
    doc.GetBidList().push_back(CreateBumpForEngine(s.engine, source));
  }
  return doc.OnSaveDocument(argv[1]) ? 0 : 1;
}
