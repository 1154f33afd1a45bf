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
    // The login, own listing and engine keyword id that the engine's fake knows; null
    // for the items that need none.
    const char* userName = nullptr;
    const char* password = nullptr;
    const char* domain = nullptr;
    const char* keywordId = nullptr;
  } kSamples[] = {
      {29, "blue widgets", 1, 1.25, ItemState::Active},   {31, "blue widgets", 2, 0.90, ItemState::Active},
      {30, "widget repair", 3, 0.60, ItemState::Watch},   {3, "cheap widgets", 1, 0.35, ItemState::Watch},
      {28, "widget parts", 5, 0.20, ItemState::Inactive},
      // Espotting UK (SOAP) and SE (query interface).
      {4, "garden tools", 1, 1.50, ItemState::Active, "buyer@garden-example.co.uk", "s3cret&<co>",
       "www.garden-example.co.uk", "1001"},
      {23, "garden tools", 3, 10.00, ItemState::Active, "annonsor 7&co", "hemligt+#1",
       "www.tradgard-example.se", "http://www.tradgard-example.se/?src=miva&c=1"},
  };
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  for (const auto& s : kSamples) {
    Bump source;
    source.SetKeyword(s.keyword);
    source.SetDomain(s.domain ? s.domain : "widgets.example");
    if (s.userName) source.SetUserName(s.userName);
    if (s.password) source.SetPassword(s.password);
    if (s.keywordId) source.SetKeywordId(s.keywordId, 1);
    source.SetTargetRank(s.targetRank);
    source.SetBidMax(s.bidMax);
    source.SetState(s.state);
    doc.GetBidList().push_back(CreateBumpForEngine(s.engine, source));
  }
  return doc.OnSaveDocument(argv[1]) ? 0 : 1;
}
