/*
 * Holds the window-free rules of the hyperlink control: which colour and underline apply, how its
 * rectangle is refitted to a new text size, and which message explains a failed open. It also
 * holds the fixed rows of the two Get Traffic pages, whose addresses are looked up in the
 * profile's "Links" section by each row's key.
 */
#include "ui/common/hyperlink.h"

#include "platform/numbers.h"
#include "ui/common/browser_url.h"

namespace halvory::ui {

LinkColour LinkTextColour(bool over, bool visited) {
  // Hover wins over visited, so a visited link still turns the hover colour under the mouse.
  if (over) return kHoverColour;
  return visited ? kVisitedColour : kLinkColour;
}

// Any mode other than 1 or -1, such as 0, never underlines.
bool LinkUnderlined(int mode, bool over) { return mode == 1 || (mode == -1 && over); }

std::string LinkTarget(const std::string& url, const std::string& text) {
  return url.empty() ? text : url;
}

LinkRect FitLink(const LinkRect& old, int width, int height, LinkAlign align,
                 bool centreVertical) {
  LinkRect fitted{old.x, old.y, width, height};
  // Example: old {10, 0, 100, 20} fitted to width 60 gives x = 10 + (100 - 60) / 2 = 30 when
  // centred, and x = 10 + 100 - 60 = 50 for Right. Left keeps x = 10. A text wider than the old
  // rectangle gives a negative offset and moves x left. Odd differences truncate toward zero.
  if (align == LinkAlign::Centre) fitted.x = old.x + (old.width - width) / 2;
  if (align == LinkAlign::Right) fitted.x = old.x + old.width - width;
  // Without centreVertical the top edge stays at old.y.
  if (centreVertical) fitted.y = old.y + (old.height - height) / 2;
  return fitted;
}

std::string LinkErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
             "being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    // Every code not listed here, negative ones included, gets this text with its number.
    default: return platform::Format("Unknown Error (%d) occurred.", code);
  }
}

std::vector<TrafficRow> TrafficRows(int page) {
  const TrafficRow purchase{"H", "Purchase Halvory for Yahoo.  Click here.", "Purchase"};
  // Page 1 has ten rows. Any other page number gives the second list of eight rows. Both lists end
  // with the same purchase row.
  if (page == 1) {
    return {
        {"MU", "Get targeted traffic from MIVA US.  $10 instant credit.  Click here.", "MivaUS"},
        {"K", "Drive targeted traffic to your website with Kanoodle.  Click here.", "Kanoodle"},
        {"E", "Start driving potential customers to your site today with Enhance.  Click here.",
         "Enhance"},
        {"ME", "Sign up with MIVA.  Europe's leading PPC search engine.  Click here.",
         "MivaEurope"},
        {"Y", "Reach 85% of active internet users with Yahoo.  Click here.", "Yahoo"},
        {"BF", "Advertise with BrainFox, get a 300% bonus instantly!  Click here.", "BrainFox"},
        {"SF", "Get qualified traffic by signing up with SearchFeed today!  Click here.",
         "SearchFeed"},
        {"X", "Get Targeted Traffic with Xuppa! To Double Your Deposit,  Click here.", "Xuppa"},
        {"4", "Get a $25 signup bonus from 411web, the leading CPC Directory.  Click here.",
         "411web"},
        purchase,
    };
  }
  return {
      {"7S", "7Search - Customer Support and Fraud Prevention is our #1 priority!  Click here.",
       "7Search"},
      {"T", "Get to the top of Turbo10 search engine. Very cheap bid amounts.  Click here.",
       "Turbo10"},
      {"Mi", "Power European CPC search traffic to your site with Mirago.  Click here.", "Mirago"},
      {"QP", "QuePasa.com: Advertising solutions for the Hispanic community.  Click here.",
       "QuePasa"},
      {"Ma", "Mamma.com: Got a monthly budget over $3,000?  Click here.", "Mamma"},
      {"G", "Send targeted visitors directly to what you are offering?  Click here.", "Google"},
      {"L", "Reach millions of people when they're searching for what you sell.  Click here.",
       "LookSmart"},
      purchase,
  };
}

std::string TrafficAddress(const TrafficRow& row, const platform::Profile& profile) {
  // A key missing from the profile gives the empty string, which the caller shows as plain text.
  return profile.GetString(kLinksSection, row.linkKey, "");
}

std::string LinkFailureText(const std::string& url, bool refused) {
  // The address follows on its own line, after the reason.
  return std::string(refused ? "Only web addresses (http:// or https://) are opened:"
                             : kNoBrowser) +
         "\n" + url;
}

}  // namespace halvory::ui
