/*
 * Keeps the list of every fake, together with helpers that fakes use to read request documents by
 * plain text search. StartEngineFakes gives each fake one server per scheme its hosts use and runs
 * the fake's install on each. It then writes each host's base URL and the fake's settings into the
 * profile. https servers use the certificates given, by default a CA made once per process, whose
 * file the profile then names.
 */
#include "tests/fakes/engine_fakes.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/xml_escape.h"
#include "tests/fakes/analytics_fake.h"
#include "tests/fakes/espotting_fake.h"
#include "tests/fakes/findwhat_fake.h"
#include "tests/fakes/google_fake.h"
#include "tests/fakes/link_pages_fake.h"
#include "tests/fakes/looksmart_fake.h"
#include "tests/fakes/mirago_fake.h"
#include "tests/fakes/msn_fake.h"
#include "tests/fakes/own_protocol_fakes.h"
#include "tests/fakes/partner_fake.h"
#include "tests/fakes/yahoo_centre_fake.h"
#include "tests/fakes/yahoo_markets_fake.h"
#include "tests/fakes/yahoo_ws_fake.h"

namespace halvory::fakes {

// Each engine's fake is made by a function in its own file, <engine>_fake.cpp, declared
// and listed here. (Fakes that registered themselves from static initialisers would be
// dropped by the linker: nothing refers to their object files in the static library.)
//
//   EngineFake ExampleEngineFake();

namespace {

// The product's news page (Help > News): one static page for every copy.
EngineFake NewsPageFake() {
  // Scripts one GET page on a plain http host, with the same reply for every request.
  return {"News",
          {{"news", false}},
          [](FakeServer& server) {
            server.On("GET", "/cgi-bin/hvnews.cgi", [](const CapturedRequest&) {
              ScriptedReply reply;
              reply.contentType = "text/html; charset=utf-8";
              reply.body =
                  "<!DOCTYPE html><html><head><title>Halvory News</title></head><body>"
                  "<h1>Halvory News &amp; Information</h1>"
                  "<p>You are running the latest version.</p></body></html>";
              return reply;
            });
          }};
}

}  // namespace

const std::vector<EngineFake>& EngineFakes() {
  // Built on the first call, once per process, as a function-local static. Each fake's shared
  // state therefore lives as long as the process, and pointers into the list stay valid.
  static const std::vector<EngineFake> fakes = {
      // ExampleEngineFake(),
      // The partner XML dialect, one table-driven fake (partner_fake.h).
      PartnerEngineFake("SearchFeed"),
      PartnerEngineFake("Xuppa"),
      PartnerEngineFake("411web"),
      PartnerEngineFake("Lifetips"),
      PartnerEngineFake("Turbo10"),
      PartnerEngineFake("QuePasa"),
      PartnerEngineFake("Mamma"),
      PartnerEngineFake("Kanoodle"),
      // The Yahoo markets (yahoo_markets_fake.h).
      YahooMarketsFake(),
      // Their advertiser centre (yahoo_centre_fake.h).
      YahooCentreFake(),
      // Google (google_fake.h).
      GoogleEngineFake(),
      // The Espotting markets: the SOAP API and the query interface (espotting_fake.h).
      EspottingSoapEngineFake(),
      EspottingQueryEngineFake(),
      // LookSmart (looksmart_fake.h) and MSN (msn_fake.h).
      LookSmartEngineFake(),
      MsnEngineFake(),
      // The Yahoo web services (yahoo_ws_fake.h).
      YahooWsEngineFake(),
      // The Mirago markets (mirago_fake.h).
      MiragoEngineFake(),
      // 7Search, BrainFox and Sprinks (own_protocol_fakes.h).
      SevenSearchEngineFake(),
      BrainFoxEngineFake(),
      SprinksEngineFake(),
      // Enhance (own_protocol_fakes.h).
      EnhanceEngineFake(),
      // FindWhat's feed and session interface (findwhat_fake.h).
      FindWhatEngineFake(),
      // Not an engine: the news page of the Help menu.
      NewsPageFake(),
      // Not an engine: the analytics reporting service of Tools > View Reports.
      AnalyticsServiceFake(),
      // Not an engine: the pages the program's links open.
      LinkPagesFake(),
  };
  return fakes;
}

// A linear search by name; with two fakes of one name, the first listed wins.
const EngineFake* FindEngineFake(const std::string& name) {
  for (const auto& fake : EngineFakes())
    if (fake.name == name) return &fake;
  return nullptr;
}

ScriptedReply SearchResultsPage(const std::string& engine, const std::string& words) {
  ScriptedReply reply;
  reply.contentType = "text/html; charset=utf-8";
  // Both the engine name and the words are escaped, so text such as "a<b" shows as written rather
  // than as markup.
  reply.body = "<!DOCTYPE html><html><head><title>" + platform::XmlEscape(engine) +
               " search</title></head><body><p>Results for " + platform::XmlEscape(words) +
               "</p></body></html>";
  return reply;
}

std::string XmlUnescape(const std::string& text) {
  // One pass from left to right, each match consumed before the scan moves on: "&amp;lt;" becomes
  // "&lt;", not "<". References not in the table, such as "&#65;", are copied unchanged.
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""}, {"&apos;", "'"},
      {"&#9;", "\t"}, {"&#10;", "\n"}, {"&#13;", "\r"},  {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (const auto& [entity, character] : kEntities) {
      if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        out += character;
        i += std::char_traits<char>::length(entity);
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

namespace {

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the value of the first ` name="` in `tag` (after white space) begins; npos when
// there is none.
size_t AttributeValueAt(const std::string& tag, const std::string& name) {
  // The search starts at 1 so the character before each hit can be read. A hit must follow white
  // space, so for name "id" the tag <a xid="1" id="2"> yields the position of 2.
  const std::string wanted = name + "=\"";
  for (size_t at = tag.find(wanted, 1); at != std::string::npos; at = tag.find(wanted, at + 1))
    if (IsXmlSpace(tag[at - 1])) return at + wanted.size();
  return std::string::npos;
}

}  // namespace

std::string FirstTag(const std::string& document, const std::string& name) {
  const std::string open = "<" + name;
  size_t from = document.find(open);
  while (from != std::string::npos) {
    const size_t after = from + open.size();
    // The name must end at white space, '/' or '>', so looking for "Get" skips "<GetKeywords". A
    // match at the very end of the document is skipped too.
    if (after < document.size() &&
        (IsXmlSpace(document[after]) || document[after] == '/' || document[after] == '>'))
      break;
    from = document.find(open, from + 1);
  }
  if (from == std::string::npos) return {};
  // Without a closing '>' the tag runs to the end of the document.
  size_t end = document.find('>', from);
  return document.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
}

bool TagHasAttribute(const std::string& tag, const std::string& name) {
  return AttributeValueAt(tag, name) != std::string::npos;
}

std::string TagAttribute(const std::string& tag, const std::string& name) {
  const size_t value = AttributeValueAt(tag, name);
  if (value == std::string::npos) return {};
  // The value ends at the next double quote. A single-quoted attribute is not found, and an
  // unclosed value gives empty text.
  const size_t end = tag.find('"', value);
  if (end == std::string::npos) return {};
  return XmlUnescape(tag.substr(value, end - value));
}

std::optional<std::string> RequestElementText(const std::string& body, const std::string& name,
                                              size_t from) {
  const std::string open = "<" + name;
  const std::string close = "</" + name + ">";
  for (size_t start = body.find(open, from); start != std::string::npos;
       start = body.find(open, start + 1)) {
    const size_t after = start + open.size();
    // Only '>' or a space may follow the name, so <name2> is skipped. Unlike in FirstTag, a tab or
    // line break after the name does not count.
    if (after >= body.size() || (body[after] != '>' && body[after] != ' ')) continue;
    const size_t content = body.find('>', after);
    if (content == std::string::npos) return std::nullopt;
    // A self-closing element has empty content rather than none. An element whose close tag is
    // missing ends the search with nothing; no later element is tried.
    if (body[content - 1] == '/') return std::string();  // <name ... />
    const size_t end = body.find(close, content + 1);
    if (end == std::string::npos) return std::nullopt;
    return XmlUnescape(body.substr(content + 1, end - content - 1));
  }
  return std::nullopt;
}

FakeServer& RunningEngineFake::ServerOf(const std::string& key) const {
  // A host whose scheme matches the first host's is on server, any other on otherServer; a key the
  // fake does not list throws.
  for (const FakeHost& host : fake.hosts)
    if (host.key == key) return host.https == fake.hosts.front().https ? *server : *otherServer;
  throw std::runtime_error("the fake " + fake.name + " has no host " + key);
}

namespace {

// The folder of the process's certificates, removed when the process exits normally.
struct ProcessCertificates {
  std::string dir;
  TestCertificates certificates;
  ProcessCertificates() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvory-test-ca-XXXXXX").string();
    // mkdtemp replaces the six X's with a unique name and makes the folder; a failure throws.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir = pattern;
    certificates = MakeTestCertificates(dir);
  }
  ~ProcessCertificates() {
    // Errors are ignored so that removal at exit cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

bool NeedsTls(const std::vector<EngineFake>& fakes) {
  for (const auto& fake : fakes)
    for (const FakeHost& host : fake.hosts)
      if (host.https) return true;
  return false;
}

}  // namespace

const TestCertificates& ProcessTestCertificates() {
  // Made on the first call and destroyed when the process exits normally, taking its folder with
  // it.
  static const ProcessCertificates made;
  return made.certificates;
}

std::unique_ptr<FakeServer> MakeFakeServer(bool https, platform::Profile& profile,
                                           const TestCertificates& certificates) {
  if (!https) return std::make_unique<FakeServer>();
  // If the profile cannot take the CA file, the function throws and no server is made.
  if (!profile.WriteString("Settings", "extraCaFile", certificates.caFile))
    throw std::runtime_error("cannot write Settings/extraCaFile to the profile");
  return std::make_unique<FakeServer>(certificates);
}

std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile,
                                                const TestCertificates& certificates) {
  std::vector<RunningEngineFake> running;
  for (const auto& fake : fakes) {
    RunningEngineFake engine{fake, nullptr, nullptr};
    for (const FakeHost& host : fake.hosts) {
      // `first` means the same scheme as the first host, not the first host itself. For hosts
      // https, https, http, the first two share server and the third gets otherServer.
      const bool first = host.https == fake.hosts.front().https;
      std::unique_ptr<FakeServer>& server = first ? engine.server : engine.otherServer;
      if (!server) {
        server = MakeFakeServer(host.https, profile, certificates);
        // Install runs once per server, so a fake with hosts of both schemes scripts the same
        // routes on both servers.
        if (fake.install) fake.install(*server);
      }
      if (!profile.WriteString(kEndpointsSection, host.key, server->BaseUrl()))
        throw std::runtime_error("cannot write the endpoint " + host.key + " to the profile");
    }
    // A setting on the server takes the base URL of `server`, the first scheme's, so a value
    // "/x?y=1" is written as that base URL followed by /x?y=1.
    for (const ProfileValue& setting : fake.settings)
      if (!profile.WriteString(
              setting.section, setting.key,
              setting.onServer ? engine.server->BaseUrl() + setting.value : setting.value))
        throw std::runtime_error("cannot write " + setting.section + "/" + setting.key +
                                 " to the profile");
    // When a write throws, the fakes already started are destroyed along with `running`.
    running.push_back(std::move(engine));
  }
  return running;
}

std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile) {
  // When no host is https, empty certificates are passed and the process's CA is never made;
  // MakeFakeServer reads them only for https.
  static const TestCertificates none;
  return StartEngineFakes(fakes, profile, NeedsTls(fakes) ? ProcessTestCertificates() : none);
}

}  // namespace halvory::fakes
