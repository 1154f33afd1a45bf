/*
 * Serves scripted HTTP replies for a search engine's XML feed and its session-based account
 * interface, all from one shared FindWhatEngine. InstallFindWhatFake binds routes on a FakeServer
 * to Feed, Login and Account, and each of these takes the engine's mutex before it reads or
 * changes accounts, sessions or counters. A Login must succeed first: it records a session id that
 * every account page looks up, and logout_session.asp removes that id again. While holdSignIns is
 * set, Login blocks on the engine's condition variable until ReleaseSignIns lets it go.
 */
#include "tests/fakes/findwhat_fake.h"

#include <algorithm>
#include <utility>

#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// Every account-interface route is registered under this prefix in InstallFindWhatFake; the feed
// and search page are not.
constexpr const char* kRoot = "/accountmanagement-developer/";
// Starts every account-interface reply; feed replies go without it.
constexpr const char* kBareDeclaration = "<?xml version=\"1.0\"?>";

// Only status and body are set; every other field keeps ScriptedReply's default.
ScriptedReply Reply(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The value is escaped but the name is inserted raw, so callers pass only literal element names.
std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

// The form encoding of a manager credential value: everything but letters and digits.
std::string FormValue(const std::string& text) {
  // Each byte outside ASCII letters and digits becomes '%' and two uppercase hex digits, e.g. '&'
  // (0x26) gives "%26" and a space gives "%20".
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += static_cast<char>(c);
    else
      out += platform::Format("%%%02X", c);
  }
  return out;
}

// A refused request still answers 200, with status "DENIED" and no records. Listings are the
// competitors first, then each account term whose text equals mt exactly, paired with the URL of
// the account's website whose id matches the term's websiteId.
ScriptedReply Feed(FindWhatEngine& engine, const CapturedRequest& request) {
  std::lock_guard lock(engine.mutex);
  // rfind(..., 0) only tests for the "getresults&" prefix; dc must be exactly "40".
  if (request.query.rfind("getresults&", 0) != 0 || request.Param("aff_id") != engine.affiliateId ||
      request.Param("at") != engine.accessToken || request.Param("dc") != "40")
    return Reply(200, "<findwhat><result status=\"DENIED\"/></findwhat>");
  const std::string phrase = request.Param("mt");
  // A copy, so sorting never reorders engine.competitors.
  std::vector<std::pair<std::string, double>> listings = engine.competitors;
  for (const FindWhatAccount& account : engine.accounts)
    for (const FindWhatTerm& term : account.terms)
      if (term.term == phrase)
        for (const FindWhatWebsite& site : account.websites)
          if (site.id == term.websiteId) listings.emplace_back(site.url, term.bid);
  // Stable sort, highest bid first, so equal bids keep competitors ahead of account terms. With
  // the default engine, "blue widgets" gives alpha 0.75, beta 0.40, other 0.30, shop 0.25, gamma
  // 0.10.
  std::stable_sort(listings.begin(), listings.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // With no listing the reply is an OK result with no records.
  std::string records;
  for (const auto& [url, bid] : listings)
    records += "<record>" + Element("title", "Ad") + Element("url", url) +
               Element("bidprice", platform::Money(bid)) + "</record>";
  return Reply(200, "<findwhat><result status=\"OK\">" + records + "</result></findwhat>");
}

// unique_lock because wait needs to unlock while held. The waiting count and notify let a test
// that waits on `changed` see that a sign-in is parked.
ScriptedReply Login(FindWhatEngine& engine, const CapturedRequest& request) {
  std::unique_lock lock(engine.mutex);
  ++engine.waitingSignIns;
  engine.changed.notify_all();
  engine.changed.wait(lock, [&] { return !engine.holdSignIns; });
  --engine.waitingSignIns;
  const FindWhatAccount* account = engine.FindAccount(request.Param("username"));
  const bool manager = request.Param("manager_user") == engine.managerUser &&
                       request.Param("manager_pass") == engine.managerPassword;
  // A good manager login with a bad user or password gives "Invalid username or password."; bad
  // manager credentials give "Unknown developer." whatever the account.
  if (!manager || !account || account->password != request.Param("password")) {
    ++engine.refusedSignIns;
    return Reply(200, std::string(kBareDeclaration) + "<login>" + Element("success_code", "0") +
                          Element("authorization_message",
                                  manager ? "Invalid username or password." : "Unknown developer.") +
                          "</login>");
  }
  // sessionsMade only grows, so ids are unique: the third accepted sign-in of annfw gets
  // "S0003-annfw". The same user signing in twice holds two sessions.
  const std::string session = platform::Format("S%04d-", ++engine.sessionsMade) + account->user;
  engine.sessions[session] = account->user;
  ++engine.signIns;
  // High-water mark of sessions open at once; logouts never lower it.
  engine.mostOpenSessions = std::max(engine.mostOpenSessions, static_cast<int>(engine.sessions.size()));
  engine.changed.notify_all();
  return Reply(200, std::string(kBareDeclaration) + "<login>" + Element("success_code", "1") +
                        Element("authorization_message", "Login successful.") +
                        Element("session_var", session) + "</login>");
}

ScriptedReply NoSession() {
  return Reply(403, std::string(kBareDeclaration) + "<error>No such session.</error>");
}

// Logout is handled before the other pages, and an unknown session gets NoSession's 403 in both
// paths.
ScriptedReply Account(FindWhatEngine& engine, const CapturedRequest& request,
                      const std::string& page) {
  std::lock_guard lock(engine.mutex);
  const std::string session = request.Param("session_var");
  auto live = engine.sessions.find(session);
  if (page == "logout_session.asp") {
    if (live == engine.sessions.end()) return NoSession();
    engine.sessions.erase(live);
    ++engine.signOuts;
    engine.changed.notify_all();
    return Reply(200, std::string(kBareDeclaration) + "<logout>OK</logout>");
  }
  if (live == engine.sessions.end()) return NoSession();
  // Relies on the session's user still being among engine.accounts.
  FindWhatAccount& account = *engine.FindAccount(live->second);
  if (page == "retrieve_keyword_list_for_account.asp") {
    const bool identifiers = request.Param("show_url_identifier") == "1";
    std::string body = std::string(kBareDeclaration) + "<account>";
    for (const FindWhatWebsite& site : account.websites)
      body += "<website>" + Element("website_id", site.id) + Element("url", site.url) + "</website>";
    for (const FindWhatTerm& term : account.terms) {
      body += "<keyword>" + Element("website_id", term.websiteId) + Element("term_id", term.id) +
              Element("term_singular", term.term) + Element("bid", platform::Money(term.bid));
      // url_replace needs both show_url_identifier=1 and a non-empty urlReplace.
      if (identifiers && !term.urlReplace.empty()) body += Element("url_replace", term.urlReplace);
      body += "</keyword>";
    }
    return Reply(200, body + "</account>");
  }
  if (page == "retrieve_listings.asp") {
    std::string body = std::string(kBareDeclaration) + "<listings>";
    for (const FindWhatTerm& term : account.terms)
      body += "<listing>" + Element("term_id", term.id) + Element("bid", platform::Money(term.bid)) +
              "</listing>";
    return Reply(200, body + "</listings>");
  }
  if (page == "submit_single_keyword_change.asp") {
    // Only a term of the session's own account, on the web site named.
    auto term = std::find_if(account.terms.begin(), account.terms.end(), [&](const FindWhatTerm& t) {
      // Both term_id and website_id must match, so a right term id under another website gives
      // 404.
      return t.id == request.Param("term_id") && t.websiteId == request.Param("website_id");
    });
    if (term == account.terms.end())
      return Reply(404, std::string(kBareDeclaration) + "<error>No such term.</error>");
    // Whatever ParseDouble returns for the bid text is stored unchecked.
    term->bid = platform::ParseDouble(request.Param("bid"));
    // Any reply the adapter reads as success must be accepted here, so a test can switch to this
    // HTML page.
    if (engine.answerChangesWithAPage) {
      ScriptedReply page = Reply(200, "<html>ok</html>");
      page.contentType = "text/html";
      return page;
    }
    return Reply(200, std::string(kBareDeclaration) + "<result>OK</result>");
  }
  return Reply(404, "not found");
}

}  // namespace

// Gives "manager_user=<v>&manager_pass=<v>" with each value FormValue-encoded, matching the form
// fields Login compares after decoding.
std::string FindWhatEngine::ManagerCredentials() const {
  return "manager_user=" + FormValue(managerUser) + "&manager_pass=" + FormValue(managerPassword);
}

// First account with that user, or nullptr; hold `mutex` while a server runs.
FindWhatAccount* FindWhatEngine::FindAccount(const std::string& user) {
  for (FindWhatAccount& account : accounts)
    if (account.user == user) return &account;
  return nullptr;
}

// Searches every account, so the first term with this id wins even across accounts.
FindWhatTerm* FindWhatEngine::FindTerm(const std::string& termId) {
  for (FindWhatAccount& account : accounts)
    for (FindWhatTerm& term : account.terms)
      if (term.id == termId) return &term;
  return nullptr;
}

// notify_all comes after the lock is released, so woken Login threads can take the mutex at once;
// holdSignIns stays false afterwards.
void FindWhatEngine::ReleaseSignIns() {
  {
    std::lock_guard lock(mutex);
    holdSignIns = false;
  }
  changed.notify_all();
}

// Two accounts, one with two websites; its term 503 carries a urlReplace, and gamma is appended to
// the header's two default competitors.
std::shared_ptr<FindWhatEngine> DefaultFindWhatEngine() {
  auto engine = std::make_shared<FindWhatEngine>();
  engine->managerUser = "halvorymgr";
  engine->managerPassword = "m&gr-pass|518";
  engine->affiliateId = "61847";
  engine->accessToken = "FWTOKEN42";
  engine->accounts = {
      {"annfw",
       "fw&pw 1",
       {{"11", "http://www.shop.halvory.example/"}, {"12", "www.other.example/?id=$(idreplace)$"}},
       {{"501", "11", "blue widgets", 0.25, ""},
        {"502", "11", "red shoes", 0.90, ""},
        {"503", "12", "blue widgets", 0.30, "77"}}},
      {"bobfw",
       "bob-pw",
       {{"21", "https://secure.bob.example/"}},
       {{"601", "21", "green hats", 0.20, ""}}},
  };
  engine->competitors.emplace_back("http://gamma.example/", 0.10);
  return engine;
}

// Handlers capture the shared_ptr, so the engine lives as long as the server's routes.
void InstallFindWhatFake(FakeServer& server, std::shared_ptr<FindWhatEngine> engine) {
  // The public search page (its own host in the profile, this server in the fakes).
  server.On("GET", "/us/content/search/ussearch.asp", [](const CapturedRequest& request) {
    return SearchResultsPage("MIVA", request.Param("MT"));
  });
  server.On("GET", "/bin/findwhat.dll",
            [engine](const CapturedRequest& request) { return Feed(*engine, request); });
  server.On("POST", std::string(kRoot) + "login_session.asp",
            [engine](const CapturedRequest& request) { return Login(*engine, request); });
  // Each page name is copied into its handler, and Account dispatches on it.
  for (const char* page : {"retrieve_keyword_list_for_account.asp", "retrieve_listings.asp",
                           "submit_single_keyword_change.asp", "logout_session.asp"}) {
    server.On("GET", std::string(kRoot) + page,
              [engine, name = std::string(page)](const CapturedRequest& request) {
                return Account(*engine, request, name);
              });
  }
}

// The booleans mark the https hosts: only the account interface. The three settings carry the feed
// values and encoded manager credentials.
EngineFake FindWhatEngineFake() {
  auto engine = DefaultFindWhatEngine();
  return {"FindWhat",
          {{"findWhatFeed", false}, {"findWhatSearch", false}, {"findWhatAccount", true}},
          [engine](FakeServer& server) { InstallFindWhatFake(server, engine); },
          {{"EngineTools", "BumpFindWhat.managerCredentials", engine->ManagerCredentials()},
           {"EngineTools", "BumpFindWhat.accessToken", engine->accessToken},
           {"EngineTools", "BumpFindWhat.affiliateId", engine->affiliateId}}};
}

}  // namespace halvory::fakes
