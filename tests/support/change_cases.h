#pragma once
// The ways a bid change request can end without the engine having taken the change, for
// every family's change table: a well-formed page that is not the operation's answer, an
// empty SOAP envelope, a server error, a refusal that arrives after the item was stopped,
// and a redirect to another host that would answer "taken". The change route of the
// family's fake is scripted for the one case, so the tests need no knowledge of the
// adapter.

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/bump.h"
#include "engine/engine_types.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/common.h"

namespace halvory::test_support {

enum class ChangeCase {
  kAnswer,            // the engine's own answer: the change was taken
  kNotTheAnswer,      // an XHTML page with status 200
  kEmptyEnvelope,     // a SOAP envelope with an empty body, status 200
  kServerError,       // a web page with status 500
  kStopInFlight,      // the engine's refusal, sent after the item was stopped
  kRedirectElsewhere  // a redirect to another host, where the answer waits
};

inline const char* ChangeCaseName(ChangeCase c) {
  switch (c) {
    case ChangeCase::kAnswer:
      return "the answer";
    case ChangeCase::kNotTheAnswer:
      return "a page that is not the answer";
    case ChangeCase::kEmptyEnvelope:
      return "an empty envelope";
    case ChangeCase::kServerError:
      return "a server error";
    case ChangeCase::kStopInFlight:
      return "a stop while the change is in flight";
    case ChangeCase::kRedirectElsewhere:
      return "a redirect to another host";
  }
  return "";
}

// Where the fake takes the change request.
struct ChangeRoute {
  fakes::FakeServer* server = nullptr;
  std::string method = "POST";
  std::string path;
  std::string soapAction;  // "" for a plain route
  std::string contentType = "text/xml";
  // The engine's reply when it takes the change, and when it refuses it.
  std::string answer;
  std::string refusal;
  int refusalStatus = 200;
};

inline constexpr char kNotTheAnswerPage[] =
    "<html><head><title>Service</title></head><body><p>Please try again later.</p></body>"
    "</html>";
inline constexpr char kEmptyEnvelope[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>";

// Scripts the route for `c`, runs the item's OpSetBid and returns its result.
inline bool RunChangeCase(const ChangeRoute& route, ChangeCase c, Bump& item) {
  fakes::FakeServer& server = *route.server;
  auto reply = [&route](int status, std::string body, std::string contentType) {
    fakes::ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
  };
  auto script = [&](fakes::FakeServer::Handler handler) {
    if (route.soapAction.empty())
      server.On(route.method, route.path, std::move(handler));
    else
      server.OnSoap(route.path, route.soapAction, std::move(handler));
  };
  // Shared with the handler, which may leave the gate after this call has returned.
  auto gate = std::make_shared<Gate>();
  switch (c) {
    case ChangeCase::kAnswer: {
      const fakes::ScriptedReply r = reply(200, route.answer, route.contentType);
      script([r](const fakes::CapturedRequest&) { return r; });
      break;
    }
    case ChangeCase::kNotTheAnswer: {
      const fakes::ScriptedReply r = reply(200, kNotTheAnswerPage, "text/html");
      script([r](const fakes::CapturedRequest&) { return r; });
      break;
    }
    case ChangeCase::kEmptyEnvelope: {
      const fakes::ScriptedReply r = reply(200, kEmptyEnvelope, "text/xml");
      script([r](const fakes::CapturedRequest&) { return r; });
      break;
    }
    case ChangeCase::kServerError: {
      const fakes::ScriptedReply r = reply(500, kNotTheAnswerPage, "text/html");
      script([r](const fakes::CapturedRequest&) { return r; });
      break;
    }
    case ChangeCase::kStopInFlight: {
      const fakes::ScriptedReply r = reply(route.refusalStatus, route.refusal, route.contentType);
      script([r, gate](const fakes::CapturedRequest&) {
        gate->Arrive();
        return r;
      });
      break;
    }
    case ChangeCase::kRedirectElsewhere: {
      // The same server under another name: a request that follows it gets the answer.
      std::string elsewhere = server.BaseUrl();
      elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
      elsewhere += "/elsewhere";
      fakes::ScriptedReply moved = reply(302, "", "text/html");
      moved.headers.emplace_back("Location", elsewhere);
      script([moved](const fakes::CapturedRequest&) { return moved; });
      const fakes::ScriptedReply r = reply(200, route.answer, route.contentType);
      server.On("GET", "/elsewhere", r);
      server.On("POST", "/elsewhere", r);
      break;
    }
  }
  if (c != ChangeCase::kStopInFlight) return item.Execute(OpSetBid);
  std::atomic<bool> result{false};
  // A change that ends without reaching the engine arrives too: the wait ends, and the
  // case fails on what the item shows.
  std::thread change([&] {
    result = item.Execute(OpSetBid);
    gate->Arrive();
  });
  gate->WaitArrived();
  item.SetStopped(1);
  gate->Open();
  change.join();
  return result;
}

// The texts a family's change shows in each case that is no change; null: the text is
// not looked at.
struct ChangeTexts {
  const char* notTheAnswer;
  const char* emptyEnvelope;
  const char* refusal;  // the refusal's own text, read although the item was stopped
  const char* redirect = "Error: Could not connect to SE.";
};

// One expected text per case that is no change; null: the text is not looked at.
struct ExpectedChange {
  ChangeCase c;
  const char* text = nullptr;
  // Whether the case is a change; unset: only the engine's own answer is.
  std::optional<bool> taken = std::nullopt;
  bool Taken() const { return taken.value_or(c == ChangeCase::kAnswer); }
};

// Runs the cases on new items from `makeItem` (a pointer whose change is ready to send):
// each is a change or not as its row says.
template <typename MakeItem>
void ExpectChangeCases(const ChangeRoute& route, MakeItem makeItem,
                       std::initializer_list<ExpectedChange> cases) {
  for (const ExpectedChange& c : cases) {
    SCOPED_TRACE(ChangeCaseName(c.c));
    auto item = makeItem();
    const bool taken = RunChangeCase(route, c.c, *item);
    EXPECT_EQ(taken, c.Taken());
    if (c.text) {
      EXPECT_EQ(item->GetStatus(), c.text);
    }
  }
}

// The table for a family whose change reply carries no envelope (the engine's few words,
// or nothing it reads further): its answer is a change; a web page, a refusal that
// arrives after a stop and a redirect to another host are not.
template <typename MakeItem>
void ExpectOnlyThePlainAnswerIsAChange(const ChangeRoute& route, MakeItem makeItem) {
  ExpectChangeCases(route, makeItem,
                    {{ChangeCase::kAnswer},
                     {ChangeCase::kNotTheAnswer},
                     {ChangeCase::kStopInFlight},
                     {ChangeCase::kRedirectElsewhere, "Error: Could not connect to SE."}});
}

// The table for a family whose change reply is not read at all: a change request that
// went out and came back with a 2xx status is the change, whatever its body (the engine's
// answer, or a web page); a server error, a refusal that arrives after a stop and a
// redirect to another host are not.
template <typename MakeItem>
void ExpectEvery2xxAnswerIsAChange(const ChangeRoute& route, MakeItem makeItem) {
  ExpectChangeCases(route, makeItem,
                    {{ChangeCase::kAnswer},
                     {ChangeCase::kNotTheAnswer, nullptr, true},
                     {ChangeCase::kServerError},
                     {ChangeCase::kStopInFlight},
                     {ChangeCase::kRedirectElsewhere, "Error: Could not connect to SE."}});
}

// The whole table, for a family whose change reply is an XML document.
template <typename MakeItem>
void ExpectOnlyTheAnswerIsAChange(const ChangeRoute& route, MakeItem makeItem,
                                  const ChangeTexts& texts) {
  ExpectChangeCases(route, makeItem,
                    {{ChangeCase::kAnswer},
                     {ChangeCase::kNotTheAnswer, texts.notTheAnswer},
                     {ChangeCase::kEmptyEnvelope, texts.emptyEnvelope},
                     {ChangeCase::kStopInFlight, texts.refusal},
                     {ChangeCase::kRedirectElsewhere, texts.redirect}});
}

}  // namespace halvory::test_support
