#pragma once
// The Yahoo markets' advertiser centre (Endpoints/yahooCentre, https): a signed-in web
// site whose sessions travel in the path as ";jsessionid=<id>".
//
// - Entry page "/s/dtc/center/?market=uk|fr": a new session, its id in the action of
//   the sign-in form.
// - Sign-in (POST "/s/dtc/center/;jsessionid=<id>?_DARGS=<a locale's sign-in form>"):
//   the decoded form fields must name a known user and password, the fixed fields must
//   read as the sign-in form has them; then the session is signed in.
// - Account page ("/s/dtc/center/<locale>/changebid/;jsessionid=<id>"): "Logout" and the
//   account drop-down with the current account selected, only for a signed-in session;
//   any other gets the sign-in page.
// - Account choice (POST "/s/dtc/center/main/welcome.jhtml;jsessionid=<id>"): one of the
//   user's accounts becomes the current one.
// - The activity report ("/s/dtc/download/Account_Activity_Detail.csv;jsessionid=<id>"):
//   a CSV of the account and day asked for (both dates must name the same day), or, in
//   busy mode, the line that says the report is being prepared; an error page in the
//   error mode and for a session not signed in.
// - Logout (POST "/s/dtc/logout;jsessionid=<id>") ends the session.
// - Change-bid pages ("/s/dtc/center/changebid/index.jhtml" and "changeBids.jhtml"): one
//   row per listing of the user with its bid box.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

// The logins the centre knows; each user has these accounts, the first current after
// sign-in.
inline constexpr char kCentreUser[] = "ann";
inline constexpr char kCentrePassword[] = "pw";
// A login whose user name and password hold characters a form must encode.
inline constexpr char kCentreOddUser[] = "o'brien & co+1";
inline constexpr char kCentreOddPassword[] = "p&ss=50% ok";
inline constexpr char kCentreFirstAccount[] = "1000001";
inline constexpr char kCentreSecondAccount[] = "1000002";
// A listing of every user on the change-bid pages: its keyword, box name and bid.
inline constexpr char kCentreKeyword[] = "Blue Widgets";
inline constexpr char kCentreBidBox[] = "K700001";

// What a test may change while the centre runs.
struct YahooCentreControl {
  std::atomic<bool> reportBusy{false};   // the report is "being processed"
  std::atomic<bool> reportError{false};  // the report answers a 500 error page
  std::mutex mutex;
  std::string shownBid = "0.50";  // the bid the change-bid pages show (under mutex)
  // Replies to paths that begin with this break off mid-body (under mutex); "" none.
  std::string breakPath;
};

// The centre; `control` (when given) steers its modes.
EngineFake YahooCentreFake(std::shared_ptr<YahooCentreControl> control = nullptr);

}  // namespace halvory::fakes
