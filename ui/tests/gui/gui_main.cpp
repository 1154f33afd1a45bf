// The window tests: a private X server and XDG folders (x_server.h), the program's
// application object, and the GoogleTest cases, which drive the windows by events and
// answer every question through a scripted prompter.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <iostream>

#include "ui/app/halvory_app.h"
#include "ui/tests/gui/x_server.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "toolkit assertion " << cond << " in " << func << ": " << msg;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  halvory::testing::PrivateDesktop desktop;
  if (!desktop.Start(::testing::TempDir())) {
    std::cerr << "Could not start Xvfb (is it installed?)\n";
    return 2;
  }

  int result = 2;
  wxApp::SetInstance(new halvory::ui::CHalvoryApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (wxEntryStart(wxArgc, wxArgv)) {
    wxSetAssertHandler(FailOnAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    result = RUN_ALL_TESTS();
    wxEntryCleanup();
  } else {
    std::cerr << "The toolkit could not start on " << desktop.Display() << '\n';
  }
  return result;
}
