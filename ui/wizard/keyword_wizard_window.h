#pragma once
// The keyword-import wizard (ui/wizard/): its pages, their model, the retrieval runner
// and the tooltip combo.
//
// The keyword-import wizard's windows: KWPropertySheet (a wxWizard whose pages chain by
// the page set of the chosen engine), its eight pages, and the commands that run it and
// add the chosen keywords to the document. The rules live in ui/wizard/keyword_wizard.h
// and the downloads in RetrievalRunner; the pages bind controls to them.

#include <wx/wizard.h>

#include <functional>
#include <map>
#include <memory>

#include "engine/halvory_doc.h"
#include "engine/records.h"
#include "ui/wizard/keyword_wizard.h"
#include "ui/wizard/retrieval_runner.h"

class wxActivityIndicator;
class wxCheckBox;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;
class wxChoice;

namespace halvory::ui {

class CTooltipComboBox;
class DocumentController;
class KWPage;

// Control ids of the pages (tests find the controls by them).
enum WizardControl {
  kWizEngineCombo = 1100,
  kWizUserName,
  kWizPassword,
  kWizAccountNumber,
  kWizClientUserName,
  kWizDeveloperToken,
  kWizMasterAccount,
  kWizMccLink,
  kWizGoogleHint,
  kWizLookSmartHint,
  kWizCombo,        // the account, campaign or ad group combo
  kWizStatus,       // each page's status line
  kWizRefresh,
  kWizDownloadAll,
  kWizCreatives,
  kWizTargetRank,
  kWizBidMax,
  kWizFoundList,
  kWizToAddList,
  kWizAddAll,
  kWizAdd,
  kWizRemove,
  kWizRemoveAll,
  kWizNewOnly,
  kWizFoundCount,
  kWizToAddCount,
  kWizAnimation,
  kWizSummaryEngine,
  kWizSummaryUser,
  kWizSummaryAccount,
  kWizSummaryKeywords,
  kWizSummaryTargetRank,
  kWizSummaryBidMax,
  kWizSummaryWithoutBid,
};

class KWPropertySheet : public wxWizard {
 public:
  // `result` receives copies of the chosen keywords; `bidList` is the document's (read by
  // the new-only filter). `betweenPages`, when given, runs after each page is made (the
  // pages take a while to make: the caller may let the window paint between them).
  KWPropertySheet(wxWindow* parent, MessagePort port, AdapterMaker maker, KeywordList& result,
                  const BumpList& bidList, const std::function<void()>& betweenPages = {});
  ~KWPropertySheet() override;

  // Runs the wizard modally from the user-info page; true on Finish.
  bool Run();

  // The page set after the user-info page.
  void ShowPageSet(PageSet set);
  KWPage* Page(WizardPage page) const { return pages_.at(page); }
  KWPage* NextOf(const KWPage* page) const;
  KWPage* PrevOf(const KWPage* page) const;
  KWPage* Current() const;

  // The wizard's adapter: made by the user-info page's Next, replacing (and ending the
  // job of) the one before.
  void MakeAdapter(const UserInfoValues& values);
  const std::shared_ptr<Bump>& Adapter() const { return adapter_; }
  RetrievalRunner& Runner() { return runner_; }
  KeywordList& Result() { return result_; }
  // The defaults page's values as it was left, and how many of the chosen keywords came
  // without their bid (they take the default bid max).
  WizardDefaults& Defaults() { return defaults_; }
  size_t& WithoutBid() { return withoutBid_; }
  const BumpList& BidList() const { return bidList_; }

  // The wizard buttons by mask (1 Back, 3 Back and Next, 5 Back and Finish); kept until
  // the next page shows.
  void SetButtons(int mask);
  bool ShowPage(wxWizardPage* page, bool goingForward = true) override;

 private:
  void ApplyButtons();

  AdapterMaker maker_;
  KeywordList& result_;
  const BumpList& bidList_;
  RetrievalRunner runner_;
  std::shared_ptr<Bump> adapter_;
  WizardDefaults defaults_;
  size_t withoutBid_ = 0;
  std::map<WizardPage, KWPage*> pages_;
  std::vector<WizardPage> order_;
  int buttons_ = kButtonsBackNext;
};

// A page of the sheet; it chains by the sheet's page set.
class KWPage : public wxWizardPage {
 public:
  KWPage(KWPropertySheet* sheet, WizardPage kind);
  WizardPage Kind() const { return kind_; }
  wxWizardPage* GetPrev() const override;
  wxWizardPage* GetNext() const override;

  // The page became current; it is being left forward (false keeps it) or back; Cancel.
  virtual void OnSetActive() {}
  virtual bool OnWizardNext() { return true; }
  virtual void OnWizardBack() {}
  virtual void OnCancel() {}

 protected:
  KWPropertySheet* Sheet() const { return sheet_; }
  Bump& Adapter() const { return *sheet_->Adapter(); }

 private:
  KWPropertySheet* sheet_;
  WizardPage kind_;
};

// The engine factory the wizard uses for its adapters (null: CreateBumpForEngine); tests
// put in a maker of their own.
void SetWizardAdapterMaker(AdapterMaker maker);
AdapterMaker WizardAdapterMaker();

// Runs the wizard and, on Finish, appends a bid item for every chosen keyword to the
// document ("Adding..." progress; a cancel there keeps the items added so far), rebuilds
// the list through `refresh` and marks the document modified.
void AddWizardKeywords(wxWindow* parent, DocumentController& documents, MessagePort port,
                       const std::function<void()>& refresh);
// File New first; the wizard runs only when the document is then empty.
void OnNewKeywordFile(wxWindow* parent, DocumentController& documents, MessagePort port,
                      const std::function<void()>& refresh);

}  // namespace halvory::ui
