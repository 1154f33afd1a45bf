// halvory: the desktop program.

#include <wx/app.h>

#include "ui/app/halvory_app.h"

wxIMPLEMENT_APP_NO_MAIN(halvory::ui::CHalvoryApp);

int main(int argc, char** argv) {
  return wxEntry(argc, argv);
}
