#include "tests/fakes/engine_fakes.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/fakes/espotting_fake.h"
#include "tests/fakes/google_fake.h"
#include "tests/fakes/looksmart_fake.h"
#include "tests/fakes/msn_fake.h"
#include "tests/fakes/partner_fake.h"
#include "tests/fakes/yahoo_markets_fake.h"

namespace halvory::fakes {

// Each engine's fake is made by a function in its own file, <engine>_fake.cpp, declared
// and listed here. (Fakes that registered themselves from static initialisers would be
// dropped by the linker: nothing refers to their object files in the static library.)
//
//   EngineFake ExampleEngineFake();

const std::vector<EngineFake>& EngineFakes() {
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
      // The Yahoo markets (yahoo_markets_fake.h).
      YahooMarketsFake(),
      // Google (google_fake.h).
      GoogleEngineFake(),
      // The Espotting markets: the SOAP API and the query interface (espotting_fake.h).
      EspottingSoapEngineFake(),
      EspottingQueryEngineFake(),
      // LookSmart (looksmart_fake.h) and MSN (msn_fake.h).
      LookSmartEngineFake(),
      MsnEngineFake(),
  };
  return fakes;
}

const EngineFake* FindEngineFake(const std::string& name) {
  for (const auto& fake : EngineFakes())
    if (fake.name == name) return &fake;
  return nullptr;
}

std::string XmlUnescape(const std::string& text) {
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

// The test CA and server certificate of the https fakes, made on first use.
class ProcessCertificates {
 public:
  static const TestCertificates& Get() {
    static ProcessCertificates instance;
    return instance.certificates_;
  }

 private:
  ProcessCertificates() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvory-fake-ca-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the test CA");
    dir_ = pattern;
    certificates_ = MakeTestCertificates(dir_);
  }
  ~ProcessCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string dir_;
  TestCertificates certificates_;
};

void Write(platform::Profile& profile, const std::string& section, const std::string& key,
           const std::string& value) {
  if (!profile.WriteString(section, key, value))
    throw std::runtime_error("cannot write " + section + "/" + key + " to the profile");
}

}  // namespace

std::optional<std::string> RequestElementText(const std::string& body, const std::string& name,
                                              size_t from) {
  const std::string open = "<" + name;
  const std::string close = "</" + name + ">";
  for (size_t start = body.find(open, from); start != std::string::npos;
       start = body.find(open, start + 1)) {
    const size_t after = start + open.size();
    if (after >= body.size() || (body[after] != '>' && body[after] != ' ')) continue;
    const size_t content = body.find('>', after);
    if (content == std::string::npos) return std::nullopt;
    if (body[content - 1] == '/') return std::string();  // <name ... />
    const size_t end = body.find(close, content + 1);
    if (end == std::string::npos) return std::nullopt;
    return XmlUnescape(body.substr(content + 1, end - content - 1));
  }
  return std::nullopt;
}

std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile) {
  std::vector<RunningEngineFake> running;
  for (const auto& fake : fakes) {
    std::unique_ptr<FakeServer> server;
    if (fake.https) {
      const TestCertificates& certificates = ProcessCertificates::Get();
      Write(profile, "Settings", "extraCaFile", certificates.caFile);
      server = std::make_unique<FakeServer>(certificates);
    } else {
      server = std::make_unique<FakeServer>();
    }
    if (fake.install) fake.install(*server);
    for (const auto& key : fake.hostKeys) Write(profile, kEndpointsSection, key, server->BaseUrl());
    for (const auto& setting : fake.settings)
      Write(profile, setting.section, setting.key, setting.value);
    running.push_back({fake, std::move(server)});
  }
  return running;
}

}  // namespace halvory::fakes
