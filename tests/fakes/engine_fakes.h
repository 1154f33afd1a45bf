#pragma once
// The engines' fakes. Each scripts a FakeServer with the replies its engine gives;
// halvory-fake-engines serves them all, and an adapter's tests install the one they need.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

// The profile section naming where each engine host is reached: one key per host, the
// value a base URL such as "http://127.0.0.1:8080".
inline constexpr char kEndpointsSection[] = "Endpoints";

// One host of an engine: its key in the "Endpoints" section and whether the engine
// speaks https there (then the fake serves it over TLS with the test CA).
struct FakeHost {
  std::string key;
  bool https;
};

// A profile value the engine's requests need, such as a secret of "EngineTools" that the
// fake checks, or an address on the fake's server.
struct ProfileValue {
  std::string section;
  std::string key;
  std::string value;
  bool onServer = false;  // value is a path and query on the fake's first server
};

struct EngineFake {
  std::string name;                          // the engine, for messages
  std::vector<FakeHost> hosts;               // its hosts, the main one first
  std::function<void(FakeServer&)> install;  // scripts the engine's replies
  std::vector<ProfileValue> settings{};      // written beside the endpoints
};

// Every engine's fake, in the order listed in engine_fakes.cpp.
const std::vector<EngineFake>& EngineFakes();

// The fake named `name`; nullptr when there is none.
const EngineFake* FindEngineFake(const std::string& name);

// A fake served on one server per scheme its hosts use, each scripted by its install.
struct RunningEngineFake {
  EngineFake fake;
  std::unique_ptr<FakeServer> server;       // serves the first host (and its scheme's)
  std::unique_ptr<FakeServer> otherServer;  // the hosts of the other scheme; null if none
  // The server of a host key.
  FakeServer& ServerOf(const std::string& key) const;
};

// A throw-away CA and server certificate, made once per process in a temporary folder
// that goes with the process.
const TestCertificates& ProcessTestCertificates();

// A plain server, or an https one with `certificates` whose CA the profile's
// Settings/extraCaFile then names (the program's requests verify against it, as they
// verify every https host; nothing turns verification off).
std::unique_ptr<FakeServer> MakeFakeServer(bool https, platform::Profile& profile,
                                           const TestCertificates& certificates);

// The text of an attribute value or element content of a request the fakes read: the
// entity and character references that requests use become their characters again.
std::string XmlUnescape(const std::string& text);

// An engine's public search-results page for the keyword `words`, as a browser sees it.
ScriptedReply SearchResultsPage(const std::string& engine, const std::string& words);

// Reading a request document the way an engine would, without a parser: the start tag of
// the first element `name` ("<GetKeywords startIndex=\"1\"/>"), empty when there is none;
// whether a start tag has an attribute; an attribute's value, unescaped ("" when absent).
std::string FirstTag(const std::string& document, const std::string& name);
bool TagHasAttribute(const std::string& tag, const std::string& name);
std::string TagAttribute(const std::string& tag, const std::string& name);

// The unescaped content of the first element `name` of a request body at or after
// `from` (<name> or <name attributes>); nothing when there is none. A plain text search,
// independent of any adapter's XML code.
std::optional<std::string> RequestElementText(const std::string& body, const std::string& name,
                                              size_t from = 0);

// Starts each fake (see RunningEngineFake) and points each of its host keys in the
// "Endpoints" section of `profile` at its server, and writes its settings (those on the
// server as its base URL followed by the value). Throws
// std::runtime_error when a key or setting cannot be written or a server cannot start.
std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile,
                                                const TestCertificates& certificates);
// The same with ProcessTestCertificates(), made only when a host needs them.
std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile);

}  // namespace halvory::fakes
