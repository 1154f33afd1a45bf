// halvory-sample-document PATH: writes the sample bid document of scripts/run: items of
// every engine that works against halvory-fake-engines, with the accounts the fakes know
// (none of them running).

#include <iostream>
#include <string>

#include "engine/halvory_doc.h"
#include "ui/tools/sample_items.h"

int main(int argc, char** argv) {
  using namespace halvory;
  if (argc != 2) {
    std::cerr << "usage: halvory-sample-document PATH\n";
    return 2;
  }
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  doc.GetBidList() = ui::SampleItems();
  return doc.OnSaveDocument(argv[1]) ? 0 : 1;
}
