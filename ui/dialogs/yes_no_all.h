#pragma once
// Answers of the four-button question that commands ask once per item of a series.

namespace halvory::ui {

enum YesNoAllChoice : int {
  kChoiceYes = 0,
  kChoiceNo = 1,
  kChoiceYesToAll = 2,
  kChoiceNoToAll = 3,  // also closing the question any other way (Esc, close box)
};

// Buttons of the question: "Yes to &All", "&Yes" (default), "&No", "No &to All".
inline constexpr int kIdYesToAll = 1030;
inline constexpr int kIdYes = 1027;
inline constexpr int kIdNo = 1028;
inline constexpr int kIdNoToAll = 1029;

// The buttons left to right. "&Yes" and "&No" stand in the order the desktop's own Yes/No
// box gives them (`yesLast`: Yes right of No, as on this desktop), so that the question of
// one item and of several read alike; each "to All" button stands on the outer side of its
// own answer.
struct YesNoAllOrder {
  int ids[4];
};
constexpr YesNoAllOrder YesNoAllButtonOrder(bool yesLast) {
  if (yesLast) return {{kIdNoToAll, kIdNo, kIdYes, kIdYesToAll}};
  return {{kIdYesToAll, kIdYes, kIdNo, kIdNoToAll}};
}

// The choice a button stands for; kChoiceNoToAll for anything else.
constexpr YesNoAllChoice ChoiceForButton(int buttonId) {
  switch (buttonId) {
    case kIdYes:
      return kChoiceYes;
    case kIdNo:
      return kChoiceNo;
    case kIdYesToAll:
      return kChoiceYesToAll;
    default:
      return kChoiceNoToAll;
  }
}

// Whether the answer covers the items still to come.
constexpr bool AppliesToAll(YesNoAllChoice choice) {
  return choice == kChoiceYesToAll || choice == kChoiceNoToAll;
}
// Whether the answer says yes for this item.
constexpr bool SaysYes(YesNoAllChoice choice) {
  return choice == kChoiceYes || choice == kChoiceYesToAll;
}

}  // namespace halvory::ui
