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

// A profile value the engine's requests need, such as a secret of "EngineTools" that the
// fake checks.
struct ProfileValue {
  std::string section;
  std::string key;
  std::string value;
};

struct EngineFake {
  std::string name;                          // the engine, for messages
  std::vector<std::string> hostKeys;         // its hosts' keys in the "Endpoints" section
  std::function<void(FakeServer&)> install;  // scripts the engine's replies
  std::vector<ProfileValue> settings{};      // written beside the endpoints
  // The engine is reached over HTTPS: the fake serves it with a certificate of the test
  // CA, which Settings/extraCaFile names.
  bool https = false;
};

// Every engine's fake, in the order listed in engine_fakes.cpp.
const std::vector<EngineFake>& EngineFakes();

// The fake named `name`; nullptr when there is none.
const EngineFake* FindEngineFake(const std::string& name);

struct RunningEngineFake {
  EngineFake fake;
  std::unique_ptr<FakeServer> server;
};

// The text of an attribute value or element content of a request the fakes read: the
// entity and character references that requests use become their characters again.
std::string XmlUnescape(const std::string& text);

// The unescaped content of the first element `name` of a request body at or after
// `from` (<name> or <name attributes>); nothing when there is none. A plain text search,
// independent of any adapter's XML code.
std::optional<std::string> RequestElementText(const std::string& body, const std::string& name,
                                              size_t from = 0);

// Starts one server per fake (HTTPS for an https fake), installs the fake, points each of
// its host keys in the "Endpoints" section of `profile` at the server and writes its
// further settings. The test CA of the https fakes is made once per process, in a folder
// removed at exit. Throws std::runtime_error when a key cannot be written.
std::vector<RunningEngineFake> StartEngineFakes(const std::vector<EngineFake>& fakes,
                                                platform::Profile& profile);

}  // namespace halvory::fakes
