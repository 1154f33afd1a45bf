/*
 * Emulates an HTML advertiser centre behind a FakeServer. The entry page opens a session and puts
 * its id into the sign-in form's action after ";jsessionid=". A correct form post with a known
 * login signs that session in, and later pages read the id back from the request path. A Centre
 * keeps every session behind one mutex and answers any unknown or not yet signed-in session with
 * the sign-in page. So Entry must come before SignIn, and SignIn before the account, report and
 * bid pages. A YahooCentreControl, when given, can fail or stall the report, sets the bid the
 * change-bid pages show, and can cut replies on a path prefix mid-body.
 */
#include "tests/fakes/yahoo_centre_fake.h"

#include <map>
#include <string>
#include <vector>

namespace halvory::fakes {
namespace {

// The prefix of the sign-in form's field names; the form's fields and SignIn's checks are spelled
// from it.
constexpr char kHandler[] = "/go2/directraffic/handler/LoginFormHandler.";
constexpr char kLobby[] = "/go2/directraffic/gui/Lobby.currentAccount";
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The sign-in forms of the centre's locales and the label of their submit button.
const std::map<std::string, std::string>& SignInForms() {
  // Keyed by the _DARGS value the form action carries; SignIn accepts only these three, and the
  // value must match the submit button's "Log In" field.
  static const std::map<std::string, std::string> forms = {
      {"/locale/en_GB/login/ukloginForm.jhtml.9", "Login"},
      {"/locale/de_DE/login/loginForm.jhtml.6", "Anmeldung"},
      {"/locale/en_FR/login/frloginForm.jhtml.9", "Login"},
  };
  return forms;
}

// Every page goes out under the same head and title, status 200 unless given.
ScriptedReply Html(const std::string& body, int status = 200) {
  return {status, "text/html", "<html><head><title>Advertiser Centre</title></head><body>\n" +
                                   body + "\n</body></html>\n",
          {}};
}

// One visitor's state, created unsigned by Entry and keyed in Centre::sessions_ by its id.
struct Session {
  std::string user;  // empty until signed in
  std::string currentAccount;
};

// The centre's state for one installed server: sessions, the login table and the optional control.
class Centre {
 public:
  explicit Centre(std::shared_ptr<YahooCentreControl> control) : control_(std::move(control)) {}

  ScriptedReply Entry(const CapturedRequest& request) {
    const std::string market = request.Param("market");
    // Any market other than "uk", including none, gets the en_FR form.
    const char* form = market == "uk" ? "/locale/en_GB/login/ukloginForm.jhtml.9"
                                      : "/locale/en_FR/login/frloginForm.jhtml.9";
    std::lock_guard lock(mutex_);
    // Ids count up from 1 per Centre, so the first visitor gets "HVc1-x.Q"; each call to Entry
    // opens a fresh session and leaves older ones in place.
    const std::string id = "HVc" + std::to_string(++made_) + "-x.Q";
    sessions_[id] = Session{};
    return Html(
        "<table><tr><td>\n"
        "<form name=login method=post action=\"/s/dtc/center/;jsessionid=" + id + "?_DARGS=" +
        form + "\">\n"
        "<input type=text name=\"UserName\" size=20>\n"
        "<input type=password name=\"" + std::string(kHandler) + "password\" size=20>\n"
        "</form></td></tr></table>");
  }

  ScriptedReply SignIn(const CapturedRequest& request) {
    std::lock_guard lock(mutex_);
    // The session comes from the path's jsessionid, not from a cookie; an unknown id gets the
    // sign-in page and no session is made.
    Session* session = Find(request);
    if (!session) return SignInPage();
    const auto form = SignInForms().find(request.Param("_DARGS"));
    const std::string user = request.Param("UserName");
    const std::string handler = kHandler;
    const bool formRight =
        // The form's 18 fields and the query's one: an unencoded "&" or "=" in a
        // value adds a field or changes one.
        form != SignInForms().end() && request.params.size() == 19 &&
        request.Param("Log In") == form->second && request.Param("_D:UserName") == " " &&
        request.Param("_PN:UserName") == "0:text:" + handler + "userName" &&
        request.Param(handler + "successPage") == "main/welcome.jhtml" &&
        request.Param(handler + "adminPage") == "admin/searchAdvertiserArea.jhtml" &&
        request.Param(handler + "shoppingPage") == "/s/dtc/center/error/shoppingAcctOnly.jhtml" &&
        request.Param("_PN:" + handler + "password") == "0:password:" + handler + "password" &&
        request.Param("_D:Log In") == " " &&
        request.Param("_PN:Log In") == "-10:submit:" + handler + "login";
    const auto login = logins_.find(user);
    // A wrong form, an unknown user or a wrong password all give the same sign-in page and leave
    // the session unsigned, so the client may post again on the same id.
    if (!formRight || login == logins_.end() ||
        login->second != request.Param(handler + "password"))
      return SignInPage();
    session->user = user;
    // Signing in always starts on the first account, whatever was chosen in an earlier sign-in on
    // this session.
    session->currentAccount = kCentreFirstAccount;
    return Html("<p>Welcome.</p>");
  }

  ScriptedReply AccountPage(const CapturedRequest& request) {
    std::lock_guard lock(mutex_);
    const Session* session = Find(request);
    if (!session || session->user.empty()) return SignInPage();
    const std::string id = SessionId(request);
    // The current account's option stands first, right under the drop-down's line.
    std::string options;
    for (const std::string& account : Accounts()) {
      const bool current = account == session->currentAccount;
      const std::string option = "<option value=\"" + account + "\"" +
                                 (current ? " selected" : "") + ">" + account +
                                 "&nbsp;Account " + account + "</option>\n";
      // Prepending the current option puts it first: with the first account current the order
      // stays first, second; with the second current it becomes second, first.
      options = current ? option + options : options + option;
    }
    return Html("<a href=\"/s/dtc/logout;jsessionid=" + id + "\">Logout</a>\n" +
                "<form name=acct method=post action=\"/s/dtc/center/main/welcome.jhtml;"
                "jsessionid=" + id + "?_DARGS=/base/standard/acctDropdown.jhtml\">\n" +
                "<select name=\"" + kLobby + "\" onchange=\"submit()\">\n" + options +
                "</select></form>");
  }

  ScriptedReply ChooseAccount(const CapturedRequest& request) {
    std::lock_guard lock(mutex_);
    Session* session = Find(request);
    if (!session || session->user.empty()) return SignInPage();
    const std::string account = request.Param(kLobby);
    // The drop-down's hidden companion fields must come with the choice; without them, or for an
    // unknown account, the current account stays as it was.
    const bool formRight = request.Param(std::string("_D:") + kLobby) == " " &&
                           request.Param(std::string("_PN:") + kLobby) ==
                               std::string("0::") + kLobby;
    if (!formRight || !IsAccount(account)) return Html("<p>No such account.</p>");
    session->currentAccount = account;
    return Html("<p>Account " + account + " chosen.</p>");
  }

  ScriptedReply Report(const CapturedRequest& request) {
    // The error fault comes before the session check, so even a signed-out request gets the 500.
    if (control_ && control_->reportError)
      return Html("<h1>500 Internal Server Error</h1>", 500);
    std::lock_guard lock(mutex_);
    const Session* session = Find(request);
    if (!session || session->user.empty()) return SignInPage();
    const std::string account = request.Param("accountID");
    const std::string day = request.Param("beginDate");
    // The report covers one day only: endDate must equal beginDate, and both must pass IsDay.
    if (request.Param("download:format") != "csv" ||
        request.Param("ReportName") != "Account_Activity_Detail" || !IsAccount(account) ||
        !IsDay(day) || request.Param("endDate") != day)
      return Html("<p>The report could not be made.</p>");
    // The busy reply comes only after every check has passed, as plain text with status 200, so a
    // client must tell it from the CSV by its content.
    if (control_ && control_->reportBusy)
      return {200, "text/plain",
              "Your request is currently being processed. Please try again later.\n",
              {}};
    // The CSV holds a title line with the account and day, a header, and one fixed row for
    // kCentreKeyword.
    return {200, "text/csv",
            "Account Activity Detail," + account + "," + day + "\n" +
                "Date,Keyword,Impressions,Clicks,Cost\n" + day + "," +
                std::string(kCentreKeyword) + ",120,7,3.50\n",
            {}};
  }

  ScriptedReply Logout(const CapturedRequest& request) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown or empty id changes nothing; after logout, any request on the old id gets
    // the sign-in page.
    sessions_.erase(SessionId(request));
    return Html("<p>You have signed out.</p>");
  }

  // The change-bid index page (with the list's page option) or the change-bids page: the
  // same rows, their keyword cells written differently.
  ScriptedReply ChangeBidPage(const CapturedRequest& request, bool index) {
    std::string bid;
    // The control's lock is released before the centre's own lock is taken, so this method never
    // holds both at once.
    if (control_) {
      std::lock_guard lock(control_->mutex);
      bid = control_->shownBid;
    } else {
      bid = "0.50";
    }
    std::lock_guard lock(mutex_);
    const Session* session = Find(request);
    if (!session || session->user.empty()) return SignInPage();
    // The two variants differ only in whether the font face is quoted and in the index page's page
    // drop-down.
    const std::string cell = index ? "<td><font face=\"verdana,sans-serif\" size=1>"
                                   : "<td><font face=verdana,sans-serif size=1>";
    return Html(std::string(index ? "<select name=page><option value=\"0\" selected>0</option>"
                                    "</select>\n"
                                  : "") +
                "<table>\n<tr>\n" + cell + kCentreKeyword +
                "<input type=hidden name=\"id700001\" value=\"700001\"></font></td>\n" + cell +
                "http://www.halvory-demo.example/</font></td>\n"
                "<td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text name=\"" +
                kCentreBidBox + "\" value=\"" + bid + "\" size=\"5\"></td>\n</tr>\n" +
                "<!-- loaded search listings -->\n</table>");
  }

 private:
  static std::string SessionId(const CapturedRequest& request) {
    const std::string marker = ";jsessionid=";
    const size_t at = request.path.find(marker);
    // Everything after the marker up to the end of the path is the id; a path without the marker
    // gives an empty id, which matches no session, since Entry never makes one.
    return at == std::string::npos ? std::string() : request.path.substr(at + marker.size());
  }

  Session* Find(const CapturedRequest& request) {
    auto it = sessions_.find(SessionId(request));
    return it == sessions_.end() ? nullptr : &it->second;
  }

  static std::vector<std::string> Accounts() { return {kCentreFirstAccount, kCentreSecondAccount}; }
  static bool IsAccount(const std::string& account) {
    return account == kCentreFirstAccount || account == kCentreSecondAccount;
  }

  // "Mar 05 2010": an English month, two digits, four digits.
  static bool IsDay(const std::string& day) {
    if (day.size() != 11 || day[3] != ' ' || day[6] != ' ') return false;
    bool month = false;
    for (const char* name : kMonths) month = month || day.compare(0, 3, name) == 0;
    for (size_t i : {4, 5, 7, 8, 9, 10})
      if (day[i] < '0' || day[i] > '9') return false;
    return month;
  }

  static ScriptedReply SignInPage() {
    return Html("<p>Please sign in.</p>\n<form name=login method=post action=\"/s/dtc/center/\">");
  }

  std::shared_ptr<YahooCentreControl> control_;
  std::mutex mutex_;
  // Guarded by mutex_, like made_; every handler that reads or changes them takes the lock first.
  std::map<std::string, Session> sessions_;
  int made_ = 0;
  // Two accepted logins; SignIn looks up the posted user name here and compares the password
  // exactly.
  const std::map<std::string, std::string> logins_ = {{kCentreUser, kCentrePassword},
                                                      {kCentreOddUser, kCentreOddPassword}};
};

}  // namespace

EngineFake YahooCentreFake(std::shared_ptr<YahooCentreControl> control) {
  EngineFake fake;
  fake.name = "Yahoo advertiser centre";
  fake.hosts = {{"yahooCentre", true}};
  // Each install builds a fresh Centre, so sessions are not shared between servers.
  fake.install = [control](FakeServer& server) {
    auto centre = std::make_shared<Centre>(control);
    // Each handler keeps its own copy of the Centre pointer, so the Centre lives as long as the
    // server's handlers; `server` itself is used only while installing.
    auto on = [&server, centre, control](const char* method, const char* path, auto member) {
      server.On(method, path, [centre, control, member](const CapturedRequest& request) {
        ScriptedReply reply = member(*centre, request);
        if (control) {
          std::lock_guard lock(control->mutex);
          // Set after the member has run, outside the centre's lock: true only when breakPath is
          // not empty and the request path begins with it, otherwise false.
          reply.resetMidBody = !control->breakPath.empty() &&
                               request.path.rfind(control->breakPath, 0) == 0;
        }
        return reply;
      });
    };
    on("GET", "/s/dtc/center/", [](Centre& c, const CapturedRequest& r) { return c.Entry(r); });
    on("POST", "/s/dtc/center/", [](Centre& c, const CapturedRequest& r) { return c.SignIn(r); });
    // The account page answers on the three locale folders alike; the locale does not change its
    // content.
    for (const char* folder : {"/s/dtc/center/en_GB/changebid/", "/s/dtc/center/de_DE/changebid/",
                               "/s/dtc/center/en_FR/changebid/"})
      on("GET", folder, [](Centre& c, const CapturedRequest& r) { return c.AccountPage(r); });
    on("POST", "/s/dtc/center/main/welcome.jhtml",
       [](Centre& c, const CapturedRequest& r) { return c.ChooseAccount(r); });
    on("GET", "/s/dtc/download/Account_Activity_Detail.csv",
       [](Centre& c, const CapturedRequest& r) { return c.Report(r); });
    on("POST", "/s/dtc/logout", [](Centre& c, const CapturedRequest& r) { return c.Logout(r); });
    on("GET", "/s/dtc/center/changebid/index.jhtml",
       [](Centre& c, const CapturedRequest& r) { return c.ChangeBidPage(r, true); });
    on("GET", "/s/dtc/center/changebid/changeBids.jhtml",
       [](Centre& c, const CapturedRequest& r) { return c.ChangeBidPage(r, false); });
  };
  return fake;
}

}  // namespace halvory::fakes
