// halvory-sample-document [--profile PROFILE] PATH: writes the sample bid document of scripts/run: items of
// every engine that works against halvory-fake-engines, with the accounts the fakes know
// (none of them running).

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/halvory_doc.h"
#include "platform/profile.h"
#include "ui/tools/sample_items.h"

namespace {

constexpr const char* kUsage = "usage: halvory-sample-document [--profile PROFILE] PATH\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace halvory;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  std::string path;
  if (args.size() == 3 && args[0] == "--profile") {
    // The profile halvory-fake-engines wrote: items read the addresses of their accounts.
    platform::SetAppProfile(std::make_shared<platform::FileProfile>(args[1]));
    path = args[2];
  } else if (args.size() == 1) {
    path = args[0];
  }
  // An option is never the name of the document to write ("./-x" names such a file).
  if (path.empty() || path.front() == '-') {
    std::cerr << kUsage;
    return 2;
  }
  CHalvoryDoc::Host host;
  host.showError = [](const std::string& message) { std::cerr << message << '\n'; };
  CHalvoryDoc doc(host);
  doc.GetBidList() = ui::SampleItems();
  return doc.OnSaveDocument(path) ? 0 : 1;
}
