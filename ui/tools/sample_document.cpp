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
    const char* user = "";  // the login the engine's fake takes
    const char* password = "";
  } kSamples[] = {
      {29, "blue widgets", 1, 1.25, ItemState::Active},   {31, "blue widgets", 2, 0.90, ItemState::Active},
      {30, "widget repair", 3, 0.60, ItemState::Watch},   {3, "cheap widgets", 1, 0.35, ItemState::Watch},
      {28, "widget parts", 5, 0.20, ItemState::Inactive},
      {17, "blue widgets", 1, 1.00, ItemState::Active, "demo", "demo-pass"},
  };
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  for (const auto& s : kSamples) {
    Bump source;
    source.SetKeyword(s.keyword);
    source.SetUserName(s.user);
    source.SetPassword(s.password);
    source.SetDomain("widgets.example");
    source.SetTargetRank(s.targetRank);
    source.SetBidMax(s.bidMax);
    source.SetState(s.state);
    doc.GetBidList().push_back(CreateBumpForEngine(s.engine, source));
  }
  return doc.OnSaveDocument(argv[1]) ? 0 : 1;
}
