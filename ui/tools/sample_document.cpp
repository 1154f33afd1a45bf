// halvory-sample-document [--profile PROFILE] PATH: writes the sample bid document of scripts/run: items of
// every engine that works against halvory-fake-engines, with the accounts the fakes know
// (none of them running).

#include <iostream>
#include <memory>
#include <string>

#include "engine/halvory_doc.h"
#include "platform/profile.h"
#include "ui/tools/sample_items.h"

int main(int argc, char** argv) {
  using namespace halvory;
  std::string path;
  if (argc == 4 && std::string(argv[1]) == "--profile") {
    // The profile halvory-fake-engines wrote: items read the addresses of their accounts.
    platform::SetAppProfile(std::make_shared<platform::FileProfile>(argv[2]));
    path = argv[3];
  } else if (argc == 2) {
    path = argv[1];
  } else {
    std::cerr << "usage: halvory-sample-document [--profile PROFILE] PATH\n";
    return 2;
  }
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  doc.GetBidList() = ui::SampleItems();
  return doc.OnSaveDocument(path) ? 0 : 1;
}
