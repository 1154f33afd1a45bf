/*
 * Drives the BrainFox engine through plain GET requests with no session. Execute sends the rank
 * check, the bid change and the keyword import to Send, which tells them apart by op and builds
 * each URL from item values copied once under WithResults. ReadLinks turns a search reply into
 * place, bid and URL entries, which Send writes into the landscape. ReadAccountKeywords turns the
 * account feed into pairs that Send appends to keywordList. The change reply goes to the change
 * pipeline's reader without its body being read.
 */
#include "adapters/partner/bump_brainfox.h"

#include <utility>

#include "engine/bid_log.h"
#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"
#include "platform/numbers.h"

namespace halvory {
namespace brainfox {

int ReadLinks(RequestOwner& item, std::string_view body, ReplyList<Link>& links) {
  // The XML declaration is rewritten to name UTF-16 before parsing. The reader's return is the
  // result: 0 with the missing-data status when there is no link element, 1 otherwise.
  return ParseXmlReply(item, RewriteXmlDeclaration(body, "utf-16"), [&](const XmlReply& reply) {
    XmlNodeList elements = reply.ElementsByTagName("link");
    if (elements.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    // The list is cleared only once a link element exists, so a failed reply leaves earlier
    // entries in place. A reply whose every link lacks a child still returns 1, with an empty
    // list.
    links.clear();
    for (const XmlNode& element : elements) {
      ChildValues values(element, {"url", "place", "bid"});
      if (!values.Complete()) continue;
      // The url is kept in the list's own storage through Keep, so the Link's view stays valid as
      // long as `links` lives. Place and bid are read as int and double.
      links.push_back({values[1].AsInt(), values[2].AsDouble(), links.Keep(values[0])});
    }
    return 1;
  });
}

int ReadAccountKeywords(RequestOwner& item, std::string_view body,
                        std::vector<AccountKeyword>& keywords) {
  // Unlike ReadLinks, the body is parsed as it arrives, with no rewrite of its declaration.
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    XmlNodeList elements = reply.ElementsByTagName("link");
    if (elements.empty()) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    keywords.clear();
    for (const XmlNode& element : elements) {
      ChildValues values(element, {"url", "keyword"});
      // values[1] (keyword) comes first, to match AccountKeyword's keyword-then-url field order.
      if (values.Complete()) keywords.push_back({values[1], values[0]});
    }
    return 1;
  });
}

}  // namespace brainfox

using namespace brainfox;

// The engine table entry is looked up by number and dereferenced as found, so entry 10 must exist.
BumpBrainFox::BumpBrainFox(const Bump& source) : TableBump(source, *FindEngine(10)) {}

const EnginePolicy& BumpBrainFox::Policy() const {
  return kBrainFoxPolicy;
}

ChangePolicy BumpBrainFox::ChangeRules() const {
  // Starts from the defaults for the same engine number and overrides only these fields. Accounts
  // need no request, and the keyword import reads a single page.
  ChangePolicy policy = DefaultChangePolicy(10);
  policy.failedChangeText = texts::kBidChangeFailed;
  policy.changeAnswer = ChangeAnswer::kAnyBody;  // the change reply is not read
  policy.accountsWithoutRequest = true;
  policy.keywordPaging = KeywordPaging::SinglePage;
  return policy;
}

bool BumpBrainFox::Execute(int op) {
  // All three request ops map to Send. Steps in kSessionFreeSteps succeed without work, and any
  // other op fails.
  static constexpr OpRow<BumpBrainFox> kOps[] = {
      {OpCheckRank, &BumpBrainFox::Send},
      {OpSetBid, &BumpBrainFox::Send},
      {OpGetKeywords, &BumpBrainFox::Send},
  };
  return RunOp(*this, op, {kOps, kSessionFreeSteps<BumpBrainFox>}, OpOutcome::kFails);
}

bool BumpBrainFox::Send(int op) {
  struct Values {
    std::string partnerId, account, password, keyword;
    double newBid = 0.0;
  };
  // The item's fields are read in one WithResults call into a local Values, and every URL below is
  // built from these copies.
  const Values v =
      WithResults([&] { return Values{toolId, userName, password, keyword, newBid}; });
  // Every value is percent-encoded, so none can add a field of its own.
  const std::string partnerId = UrlEncode(v.partnerId);
  const std::string account =
      "account=" + UrlEncode(v.account) + "&password=" + UrlEncode(v.password);

  HttpRequest request;
  // Set before the switch, so each of the three requests carries the same stop result.
  request.resultWhenStopped = 1;
  switch (op) {
    case OpCheckRank: {
      request.url = EndpointUrl(kFeedHost, "/search/xml/" + partnerId +
                                                  "/1/?dbid=1&dpla=1&durl=1&furl=1&limit=40&q=" +
                                                  UrlEncode(v.keyword));
      ReplyList<Link> links;
      // `read` records whether the reader ran at all. A stopped send can report success without a
      // reply, so the landscape is filled only when both `ok` and `read` hold.
      bool read = false;
      const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
        read = true;
        return ReadLinks(*this, reply.body, links);
      });
      if (ok && read) {
        // A place the landscape has no entry for takes none.
        FillLandscape([&](LandscapeWriter& writer) {
          for (const Link& link : links)
            writer.Place(link.place, link.bid, link.url.Compared(), "not used");
        });
      }
      return ok != 0;
    }
    case OpSetBid:
      // The bid is printed with three decimals to match the 0.001 step; for example, 1.5 is sent
      // as "newbid=1.500".
      request.url = EndpointUrl(kAccountHost, "/cgi-bin/manage.cgi?action=changebid&partner=" +
                                                     partnerId + "&" + account + "&keyword=" +
                                                     UrlEncode(v.keyword) +
                                                     platform::Format("&newbid=%0.3f", v.newBid));
      // The request is marked as a change, and its reply goes to the pipeline's reader for the
      // same answer kind. Both steps must read the same ChangeRules().changeAnswer.
      ChangePipeline::MarkChange(request, ChangeRules().changeAnswer);
      return SendEngineRequest(*this, request,
                               ChangePipeline::ChangeReplyReader(ChangeRules().changeAnswer)) != 0;
    default: {  // OpGetKeywords
      // The account feed is asked on the https account host with the credentials in the query. It
      // takes no keyword.
      request.url = EndpointUrl(kAccountHost,
                                "/search/xml/" + partnerId + "/?dbid=1&durl=1&key=1&" + account);
      PostKeywordProgress();
      std::vector<AccountKeyword> keywords;
      bool read = false;
      const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
        read = true;
        return ReadAccountKeywords(*this, reply.body, keywords);
      });
      // A stopped or unread send returns its own result and leaves keywordList untouched.
      if (!ok || !read) return ok != 0;
      WithResults([&] {
        for (AccountKeyword& keyword : keywords)
          keywordList.push_back(NewKeywordRecord(keyword.keyword, keyword.url));
      });
      return true;
    }
  }
}

void BumpBrainFox::LogBid() {
  // Nothing is formatted while the bid log is off.
  if (!bidLog.IsEnabled()) return;
  bidLog.Log(FormatBidLogLine(BidLogFullLayout(), platform::Now(), BidLogForm::kTimeOnly));
}

std::string BumpBrainFox::GetRankCheckUrl() const {
  // Same path as Send's rank check, but the partner id comes from GetToolId and the keyword goes
  // through QueryEncode instead of UrlEncode.
  return EndpointUrl(kFeedHost,
                     "/search/xml/" + UrlEncode(GetToolId()) +
                         "/1/?dbid=1&dpla=1&durl=1&furl=1&limit=40&q=" + QueryEncode(GetKeyword()));
}

std::string BumpBrainFox::GetSearchUrl() const {
  return EndpointUrl(kSearchHost, "/cgi-bin/search.cgi?dbid=1&q=" + QueryEncode(GetKeyword()));
}

}  // namespace halvory
