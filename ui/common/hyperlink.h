#pragma once
// The rules of the hyperlink control apart from its window: colours, underline, fitting to
// the text, the texts of a failed open, and the rows of the sheet's Get Traffic pages.

#include <string>
#include <vector>

#include "platform/profile.h"

namespace halvory::ui {

struct LinkColour {
  unsigned char r, g, b;
  bool operator==(const LinkColour&) const = default;
};
inline constexpr LinkColour kLinkColour{0, 0, 238};
inline constexpr LinkColour kVisitedColour{85, 26, 139};
inline constexpr LinkColour kHoverColour{255, 0, 0};

// Hover colour while the mouse is over the link, else visited, else the link colour.
LinkColour LinkTextColour(bool over, bool visited);

// Underline modes: 1 always, 0 never, -1 while the mouse is over the link.
bool LinkUnderlined(int mode, bool over);

// The address a link opens: its URL, or its text when no URL was set.
std::string LinkTarget(const std::string& url, const std::string& text);

enum class LinkAlign { Left, Centre, Right };
struct LinkRect {
  int x, y, width, height;
  bool operator==(const LinkRect&) const = default;
};
// The link's rectangle fitted to a text of `width` x `height`: the aligned edge (or the
// centre) stays horizontally; the top stays, or the vertical centre with `centreVertical`.
LinkRect FitLink(const LinkRect& old, int width, int height, LinkAlign align, bool centreVertical);

inline constexpr const char* kUnableToOpen = "Unable to open hyperlink:\n\n";
// The text after kUnableToOpen for an opener's result code.
std::string LinkErrorText(int code);
// What follows kUnableToOpen when a link does not open: its address is not a web address
// (only http and https leave the program), or no browser could be started.
std::string LinkFailureText(const std::string& url, bool refused);

// One row of a Get Traffic page; its address comes from profile section "Links".
struct TrafficRow {
  const char* icon;     // short mark drawn in the row's icon
  std::string caption;
  const char* linkKey;  // key in "Links"
};
inline constexpr const char* kLinksSection = "Links";
// The rows of Get Traffic page 1 or 2, top to bottom, the "Purchase" row last.
std::vector<TrafficRow> TrafficRows(int page);
// The row's address from the profile; empty when none (the caption then shows as text).
std::string TrafficAddress(const TrafficRow& row, const platform::Profile& profile);

}  // namespace halvory::ui
