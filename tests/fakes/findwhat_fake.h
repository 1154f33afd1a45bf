#pragma once
// Fake of FindWhat: the XML search feed and the session-based account-management
// interface.
//  - Feed (http): GET "/bin/findwhat.dll?getresults&base=0&mt=<phrase>&dc=40&aff_id=..
//    &ip_addr=..&at=<token>": one `result` element with status "OK" around `record`
//    elements (url, bidprice), highest bid first; a wrong affiliate id or token gives
//    status "DENIED" and no records.
//  - Account management (https), under "/accountmanagement-developer/":
//    "login_session.asp" (form POST of username, password and the manager credentials)
//    answers a `login` element with success_code 1, authorization_message and
//    session_var, or success_code 0 and the refusal's message; every GET carries
//    session_var and is refused without a live session: "retrieve_keyword_list_for_
//    account.asp" lists the account's `website` and `keyword` elements (with url_replace
//    when show_url_identifier=1), "retrieve_listings.asp" answers the listings,
//    "submit_single_keyword_change.asp" (website_id, term_id, bid) moves a term's bid
//    (403 without a session, 404 for an unknown term), "logout_session.asp" ends the
//    session. Replies of the account interface carry the bare declaration
//    <?xml version="1.0"?>.
// The fake counts sign-ins and sign-outs, keeps the most sessions ever open at once, and
// can hold sign-ins until the test lets them go (a slow engine).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

struct FindWhatWebsite {
  std::string id;
  std::string url;
};

struct FindWhatTerm {
  std::string id;  // term_id
  std::string websiteId;
  std::string term;
  double bid = 0.25;
  std::string urlReplace;  // sent as url_replace when not empty
};

struct FindWhatAccount {
  std::string user;
  std::string password;
  std::vector<FindWhatWebsite> websites;
  std::vector<FindWhatTerm> terms;
};

// The engine: its accounts, the program's manager credentials and feed values, and the
// sessions. Shared by the server's threads and the test; take `mutex` to read or change
// it while a server runs.
struct FindWhatEngine {
  std::mutex mutex;
  std::condition_variable changed;
  std::string managerUser;      // form field manager_user
  std::string managerPassword;  // form field manager_pass
  std::string affiliateId;
  std::string accessToken;
  std::vector<FindWhatAccount> accounts;
  std::vector<std::pair<std::string, double>> competitors = {{"http://alpha.example/", 0.75},
                                                             {"http://beta.example/", 0.40}};

  std::map<std::string, std::string> sessions;  // live session id -> user
  int signIns = 0;                               // accepted ones
  int refusedSignIns = 0;
  int signOuts = 0;
  int mostOpenSessions = 0;
  int sessionsMade = 0;
  bool holdSignIns = false;  // sign-ins wait while set
  // A change taken is answered with the web page "<html>ok</html>" (200, text/html) in
  // place of the result element: what the engine answers to a change is not fixed.
  bool answerChangesWithAPage = false;
  int waitingSignIns = 0;    // sign-ins held right now

  // The manager credentials as the program sends them: a form-encoded text.
  std::string ManagerCredentials() const;
  FindWhatAccount* FindAccount(const std::string& user);
  FindWhatTerm* FindTerm(const std::string& termId);
  // Lets held sign-ins go (and holds no more).
  void ReleaseSignIns();
};

std::shared_ptr<FindWhatEngine> DefaultFindWhatEngine();

// The feed and the account interface on one server.
void InstallFindWhatFake(FakeServer& server, std::shared_ptr<FindWhatEngine> engine);

// The entry for the list of fakes: the feed and the public search page over http, the
// account interface over https, and the program's secrets in "EngineTools".
EngineFake FindWhatEngineFake();

}  // namespace halvory::fakes
