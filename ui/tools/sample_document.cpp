// halvory-sample-document PATH: writes a small bid document for a first look at the
// program (a few keywords on a few engines, none of them running).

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
    // The account the engine's fake knows (tests/fakes); empty for none.
    const char* user = "";
    const char* password = "";
    const char* keywordId = "";
  } kSamples[] = {
      {29, "blue widgets", 1, 1.25, ItemState::Active},   {31, "blue widgets", 2, 0.90, ItemState::Active},
      {30, "widget repair", 3, 0.60, ItemState::Watch},   {3, "cheap widgets", 1, 0.35, ItemState::Watch},
      {28, "widget parts", 5, 0.20, ItemState::Inactive},
      // 7Search finds the own listing by its listing id; Sprinks looks its id up itself.
      {28, "blue widgets", 1, 1.00, ItemState::Active, "ann7", "Seven&Pass", "u-501"},
      {10, "blue widgets", 1, 1.00, ItemState::Active, "annfox", "fox&pw"},
      {12, "blue widgets", 1, 1.00, ItemState::Active, "annsp", "sprinks<pw>"},
  };
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  for (const auto& s : kSamples) {
    Bump source;
    source.SetKeyword(s.keyword);
    source.SetDomain(*s.user ? "shop.halvory.example" : "widgets.example");
    source.SetTargetRank(s.targetRank);
    source.SetBidMax(s.bidMax);
    source.SetState(s.state);
    source.SetUserName(s.user);
    source.SetPassword(s.password);
    if (*s.keywordId) source.SetKeywordId(s.keywordId, 1);
    doc.GetBidList().push_back(CreateBumpForEngine(s.engine, source));
  }
  return doc.OnSaveDocument(argv[1]) ? 0 : 1;
}
