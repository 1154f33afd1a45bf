#pragma once
// The search-engine API key dialog.

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

namespace halvory::ui {

inline constexpr int kApiKeyEdit = 1233;

class DlgAPIKey : public wxDialog {
 public:
  DlgAPIKey(wxWindow* parent, const std::string& key);
  std::string GetKey() const;

 private:
  wxTextCtrl* edit_;
};

// The API Key command: shows the stored key, and on OK stores it without blanks at
// either end and says that it takes effect at the next start.
void OnApiKey(wxWindow* parent);

}  // namespace halvory::ui
