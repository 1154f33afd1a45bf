#include "engine/xml_reply.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "engine/reply_shape.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "platform/xml_escape.h"
#include "tests/fakes/fake_server.h"

namespace halvory {
namespace {

using testing::FakeItem;

TEST(DomStringToCString, GivesUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"", ""},
      {u"bid 0.50", "bid 0.50"},
      {u"caf\u00e9", "caf\xC3\xA9"},
      {u"\u20ac 1", "\xE2\x82\xAC 1"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, u'\xD800'), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DomStringToCString(c.in), c.out);
    EXPECT_EQ(DomStringToCString(c.in.c_str()), c.out);
  }
  EXPECT_EQ(DomStringToCString(static_cast<const XMLCh*>(nullptr)), "");
}

TEST(XmlReply, WalksElementsAttributesAndText) {
  XmlReply xml;
  ASSERT_TRUE(xml.Parse(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<reply code=\"ok\"><listing rank=\"1\"><domain>caf\xE9.example</domain><bid>0.50</bid>"
      "</listing><!-- c --><listing rank=\"2\"><domain>&lt;b&amp;c&gt;</domain><bid/></listing>"
      "<total><![CDATA[2 < 3]]></total></reply>"))
      << xml.error();

  XmlNode root = xml.Root();
  EXPECT_EQ(root.Name(), "reply");
  EXPECT_EQ(root.Attribute("code"), "ok");
  EXPECT_TRUE(root.HasAttribute("code"));
  EXPECT_FALSE(root.HasAttribute("missing"));
  EXPECT_EQ(root.Attribute("missing"), "");

  auto listings = xml.ElementsByTagName("listing");
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0].Attribute("rank"), "1");
  EXPECT_EQ(listings[0].FirstElementByTagName("domain").Text(), "caf\xC3\xA9.example");
  EXPECT_EQ(listings[1].FirstElementByTagName("domain").Text(), "<b&c>");
  EXPECT_EQ(listings[1].FirstElementByTagName("bid").Text(), "");
  EXPECT_EQ(listings[0].ElementsByTagName("bid").size(), 1u);
  EXPECT_EQ(xml.ElementsByTagName("bid").size(), 2u);
  EXPECT_EQ(xml.ElementsByTagName("*").size(), 8u);
  // Read by index in any order, past the end, and by iterator: the same elements.
  auto domains = xml.ElementsByTagName("domain");
  EXPECT_EQ(domains[1].Text(), "<b&c>");
  EXPECT_EQ(domains[0].Text(), "caf\xC3\xA9.example");
  EXPECT_FALSE(domains[2]);
  EXPECT_EQ(domains[1].Text(), "<b&c>");
  std::vector<XmlNode> walked(domains.begin(), domains.end());
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0], domains[0]);
  EXPECT_EQ(walked[1], domains[1]);
  EXPECT_EQ(xml.FirstText("total"), "2 < 3");
  EXPECT_EQ(xml.FirstText("absent"), "");

  // Child and sibling walk, with the comment between the listings.
  XmlNode first = root.FirstChild();
  EXPECT_EQ(first, listings[0]);
  EXPECT_EQ(first.NextSibling().Name(), "#comment");
  EXPECT_EQ(first.NextSibling().NextSibling(), listings[1]);
  EXPECT_EQ(root.FirstChildElement("total").Name(), "total");
  EXPECT_EQ(root.Children().size(), 4u);
  EXPECT_EQ(listings[0].FirstChildElement().Name(), "domain");
  XmlNode text = listings[0].FirstChildElement("bid").FirstChild();
  EXPECT_TRUE(text.IsText());
  EXPECT_EQ(text.Value(), "0.50");
  EXPECT_EQ(text.Parent().Parent(), listings[0]);
  EXPECT_EQ(root.Value(), "");
}

TEST(XmlReply, NullNodesAreSafe) {
  XmlNode none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(), "");
  EXPECT_EQ(none.Attribute("a"), "");
  EXPECT_FALSE(none.FirstChild().NextSibling().Parent());
  EXPECT_TRUE(none.Children().empty());
  EXPECT_TRUE(none.ElementsByTagName("a").empty());

  XmlReply unparsed;
  EXPECT_FALSE(unparsed.Root());
  EXPECT_TRUE(unparsed.ElementsByTagName("a").empty());
}

TEST(XmlReply, RefusesWhatIsNotOnePlainDocument) {
  const std::string cases[] = {
      "",
      "   ",
      "Internal Server Error",
      "<a><b></a>",
      "<a>truncated",
      "<a/><b/>",
      std::string("<a>x\0y</a>", 10),
      // Document types are refused even when the document is valid against them.
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY e \"boom\">]>"
      "<a>&e;</a>",
      "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>",
      "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
      "<!DOCTYPE lolz [<!ELEMENT lolz (#PCDATA)><!ENTITY l \"lol\">"
      "<!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
      "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">]><lolz>&l3;</lolz>",
      "<a>&undeclared;</a>",
  };
  for (const auto& bytes : cases) {
    XmlReply xml;
    EXPECT_FALSE(xml.Parse(bytes)) << bytes;
    EXPECT_FALSE(xml.error().empty());
    EXPECT_FALSE(xml.Root());
  }
}

// A document type is refused wherever the prolog puts it and however the reply is
// encoded, also one that declares nothing; the same replies without it parse.
TEST(XmlReply, RefusesADocumentTypeInAnyProlog) {
  auto utf16 = [](std::string_view ascii) {
    std::string bytes = "\xFF\xFE";  // little-endian byte order mark
    for (char c : ascii) bytes += {c, '\0'};
    return bytes;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><?pi x?>\n";
  const struct {
    std::string with;
    std::string without;
  } cases[] = {
      {"<!DOCTYPE a><a/>", "<a/>"},
      {bom + "<!DOCTYPE a><a/>", bom + "<a/>"},
      {bom + prolog + "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", bom + prolog + "<a/>"},
      {utf16("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"), utf16("<a>x</a>")},
  };
  for (const auto& c : cases) {
    XmlReply xml;
    EXPECT_FALSE(xml.Parse(c.with)) << c.with;
    EXPECT_EQ(xml.error(), "document type declaration refused");
    EXPECT_TRUE(xml.Parse(c.without)) << c.without << ": " << xml.error();
    EXPECT_EQ(xml.Root().Name(), "a");
  }
}

// A UTF-8 reply is handed to the scanner as UTF-16; every way of writing the same reply
// reads to the same texts, and bytes that are not what they claim to be are refused.
TEST(XmlReply, ReadsEveryEncodingToTheSameTexts) {
  const std::string run = "bidder12.example widget offer widget offer";  // past a block
  const std::string utf8 = "<r a=\"caf\xC3\xA9\">" + run + " \xF0\x9F\x98\x80 caf\xC3\xA9</r>";
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : u"<r a=\"caf\u00e9\">" + std::u16string(run.begin(), run.end()) +
                           u" \U0001F600 caf\u00e9</r>")
    utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  const std::string replies[] = {
      utf8,
      "\xEF\xBB\xBF" + utf8,
      "<?xml version=\"1.0\"?>" + utf8,
      "<?xml version='1.0' encoding = 'utf-8'?>\n" + utf8,
      "<?xml-stylesheet href=\"a.xsl\"?>" + utf8,
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xE9\">" + run +
          " &#x1F600; caf\xE9</r>",
      utf16,
  };
  for (const std::string& reply : replies) {
    XmlReply xml;
    ASSERT_TRUE(xml.Parse(reply)) << reply << ": " << xml.error();
    EXPECT_EQ(xml.Root().Attribute("a"), "caf\xC3\xA9");
    EXPECT_EQ(xml.Root().Text(), run + " \xF0\x9F\x98\x80 caf\xC3\xA9");
  }
  const std::string refused[] = {
      "<r>" + run + "\xC3(</r>",                                // a sequence cut short
      "<r>" + run + "\xED\xA0\x80</r>",                         // a surrogate
      "<r>\xC0\xAF</r>",                                        // an overlong form
      "<r>\xF4\x90\x80\x80</r>",                                // past U+10FFFF
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xE9</r>",  // Latin-1 said to be UTF-8
      "\xEF\xBB\xBF\xEF\xBB\xBF" + utf8,                        // a second byte order mark
      "<?xml version=\"1.0\xC3\xA9\"?>" + utf8,                 // a declaration past ASCII
  };
  for (const std::string& reply : refused) {
    XmlReply xml;
    EXPECT_FALSE(xml.Parse(reply)) << reply;
  }
}

// A long reply reaches the scanner a piece at a time: characters of every length stand
// across every piece boundary and read back whole, and a bad byte far into the reply, in
// its last text or in a comment after its root element, is refused as at its start.
TEST(XmlReply, ReadsALongReplyWholeAndRefusesABadByteAnywhereInIt) {
  const std::string characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::string text;
  for (std::size_t i = 0; text.size() < (600u << 10); ++i) {
    text += characters[(i * 7 + i / 5) % 4];
    text.append(i % 11, 'x');  // moves the characters after it against the pieces
  }
  const std::string reply = "<r><t>" + text + "</t><u>caf\xC3\xA9</u></r>";
  XmlReply xml;
  ASSERT_TRUE(xml.Parse(reply)) << xml.error();
  EXPECT_EQ(xml.Root().FirstChildElement("t").Text(), text);
  EXPECT_EQ(xml.Root().FirstChildElement("u").Text(), "caf\xC3\xA9");

  std::string late = reply;
  late.insert(500u << 10, "\xC3(");
  std::string lastText = reply;
  lastText.replace(lastText.find("caf\xC3\xA9</u>"), 5, "caf\xE9");  // Latin-1, said to be UTF-8
  const std::string refused[] = {late, lastText, reply + "<!-- \xFF -->"};
  for (const std::string& bytes : refused) {
    XmlReply bad;
    EXPECT_FALSE(bad.Parse(bytes)) << bytes.size();
    EXPECT_FALSE(bad.Root());
  }
  // The thread's next reply reads as before.
  ASSERT_TRUE(xml.Parse(reply)) << xml.error();
  EXPECT_EQ(xml.Root().FirstChildElement("t").Text(), text);
}

TEST(XmlReply, NeverFetchesAnExternalEntity) {
  fakes::FakeServer server;
  server.On("GET", "/secret", fakes::ScriptedReply{200, "text/xml", "<stolen/>", {}});
  const std::string url = server.BaseUrl() + "/secret";
  const std::string cases[] = {
      "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e SYSTEM \"" + url + "\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"" + url + "\"><a/>",
      "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a/>",
  };
  for (const auto& bytes : cases) {
    XmlReply xml;
    EXPECT_FALSE(xml.Parse(bytes)) << bytes;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ParseXmlReply, HandsTheDocumentToTheReaderOrReportsCorruptData) {
  FakeItem item;
  EXPECT_EQ(ParseXmlReply(item, "<ok n=\"3\"/>",
                          [](const XmlReply& xml) { return xml.Root().Attribute("n").AsInt(); }),
            3);
  EXPECT_EQ(item.status, "untouched");

  bool called = false;
  EXPECT_EQ(ParseXmlReply(item, "<broken", [&](const XmlReply&) { return called = true; }), 0);
  EXPECT_FALSE(called);
  EXPECT_EQ(item.status, texts::kCorruptData);

  // A reader that parses another reply on the same thread (a second request made from
  // the first reply) leaves the document it reads as it was; the next reply is parsed
  // afresh, nothing of the last one left in it.
  EXPECT_EQ(ParseXmlReply(item, "<outer><a>1</a></outer>",
                          [&](const XmlReply& outer) {
                            const int inner = ParseXmlReply(
                                item, "<inner><b>2</b></inner>",
                                [](const XmlReply& xml) { return xml.FirstText("b").AsInt(); });
                            EXPECT_EQ(outer.Root().Name(), "outer");
                            return outer.FirstText("a").AsInt() * 10 + inner;
                          }),
            12);
  EXPECT_EQ(ParseXmlReply(item, "<c/>",
                          [](const XmlReply& xml) {
                            return static_cast<int>(xml.ElementsByTagName("*").size() * 10 +
                                                    xml.ElementsByTagName("a").size());
                          }),
            10);
}

// Replies are bounded: one larger than the limit (Settings/maxReplyKB, a few MiB when
// unset) is corrupt data and is never parsed.
TEST(XmlReply, RepliesOverTheLimitAreCorruptData) {
  testing::ScopedProfile profile;
  ResetMaxXmlReplyBytesForTest();
  EXPECT_EQ(MaxXmlReplyBytes(), kDefaultMaxXmlReplyBytes);
  std::string big = "<r>";
  while (big.size() < 50u << 20) big += "<listing bid=\"0.50\" domain=\"a.example\"/>";
  big += "</r>";
  FakeItem item;
  bool called = false;
  EXPECT_EQ(ParseXmlReply(item, big, [&](const XmlReply&) { return called = true; }), 0);
  EXPECT_FALSE(called);
  EXPECT_EQ(item.status, texts::kCorruptData);

  profile->WriteInt("Settings", "maxReplyKB", 1);
  ResetMaxXmlReplyBytesForTest();
  EXPECT_EQ(MaxXmlReplyBytes(), 1024u);
  XmlReply xml;
  EXPECT_TRUE(xml.Parse("<r>" + std::string(1000, 'x') + "</r>")) << xml.error();
  EXPECT_FALSE(xml.Parse("<r>" + std::string(1100, 'x') + "</r>"));
  EXPECT_EQ(xml.error(), "reply too large");
  ResetMaxXmlReplyBytesForTest();
}

// Settings/maxReplyKB is held to its range where it is read: a larger figure gives the
// most a reply may be, none that is not positive gives the default.
TEST(XmlReply, TheReplyLimitIsHeldToItsRange) {
  testing::ScopedProfile profile;
  const struct {
    int kilobytes;
    std::size_t bytes;
  } cases[] = {
      {1, 1024u},
      {16384, kHighestMaxXmlReplyBytes},
      {16385, kHighestMaxXmlReplyBytes},
      {2147483647, kHighestMaxXmlReplyBytes},
      {0, kDefaultMaxXmlReplyBytes},
      {-1, kDefaultMaxXmlReplyBytes},
      {-2147483647 - 1, kDefaultMaxXmlReplyBytes},
  };
  for (const auto& c : cases) {
    profile->WriteInt("Settings", "maxReplyKB", c.kilobytes);
    ResetMaxXmlReplyBytesForTest();
    EXPECT_EQ(MaxXmlReplyBytes(), c.bytes) << c.kilobytes;
  }
  ResetMaxXmlReplyBytesForTest();
}

// The reply's own tree holds what a document tree would: adjacent text and references as
// one text node, whitespace between elements, instructions, and nothing of a refused reply.
TEST(XmlReply, TreeKeepsTheDocumentsNodes) {
  XmlReply xml;
  ASSERT_TRUE(xml.Parse("<?xml version=\"1.0\"?><!-- head --><soap:Envelope>\n"
                        " <b x=\"1\" y=\"&#x20AC;\">a &amp; b<![CDATA[<c>]]>tail</b>"
                        "<?pi data?></soap:Envelope>"))
      << xml.error();
  EXPECT_EQ(xml.Document().Name(), "#document");
  EXPECT_EQ(xml.Document().FirstChild().Name(), "#comment");
  EXPECT_EQ(xml.Document().FirstChild().Value(), " head ");
  XmlNode root = xml.Root();
  EXPECT_EQ(root.Name(), "soap:Envelope");
  EXPECT_EQ(root.Parent(), xml.Document());
  std::vector<XmlNode> children = root.Children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].Value(), "\n ");
  EXPECT_EQ(children[2].Name(), "pi");
  EXPECT_EQ(children[2].Value(), "data");
  XmlNode b = children[1];
  EXPECT_EQ(b.Attribute("y"), "\xE2\x82\xAC");
  std::vector<XmlNode> parts = b.Children();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Value(), "a & b");
  EXPECT_EQ(parts[1].Name(), "#cdata-section");
  EXPECT_TRUE(parts[1].IsText());
  EXPECT_EQ(parts[1].Value(), "<c>");
  EXPECT_EQ(parts[2].Value(), "tail");
  EXPECT_EQ(b.Text(), "a & b");
  EXPECT_EQ(xml.ElementsByTagName("*").size(), 2u);
  EXPECT_TRUE(b.ElementsByTagName("*").empty());

  EXPECT_FALSE(xml.Parse("<a><b>unclosed</a>"));
  EXPECT_FALSE(xml.Document());
  EXPECT_TRUE(xml.ElementsByTagName("b").empty());
}

TEST(XmlReply, ASecondParseReplacesTheFirst) {
  XmlReply xml;
  ASSERT_TRUE(xml.Parse("<first/>"));
  ASSERT_TRUE(xml.Parse("<second/>"));
  EXPECT_EQ(xml.Root().Name(), "second");
  EXPECT_FALSE(xml.Parse("<"));
  EXPECT_FALSE(xml.Root());
}

TEST(XmlReply, RepliesKeepTheirDocumentsWhileOthersAreParsed) {
  XmlReply first;
  ASSERT_TRUE(first.Parse("<first/>"));
  {
    XmlReply refused;
    EXPECT_FALSE(refused.Parse("<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>"));
    XmlReply second;
    ASSERT_TRUE(second.Parse("<second/>"));
    EXPECT_EQ(first.Root().Name(), "first");
    EXPECT_EQ(second.Root().Name(), "second");
  }
  XmlReply third;  // parsed where `second` was
  ASSERT_TRUE(third.Parse("<third a=\"1\"/>"));
  EXPECT_EQ(third.Root().Attribute("a"), "1");
  EXPECT_EQ(first.Root().Name(), "first");
}

TEST(ChildValues, ReadsNamedChildrenWithALaterChildWinning) {
  XmlReply reply;
  ASSERT_TRUE(reply.Parse(
      "<r><link><url>a.example</url><bid/><place>2</place><bid>0.5</bid><url>b.example</url>"
      "<extra>x</extra></link><link><url>c</url></link></r>"));
  XmlNodeList links = reply.ElementsByTagName("link");
  ChildValues all(links[0], {"url", "place", "bid"});
  EXPECT_TRUE(all.Complete());
  EXPECT_EQ(all[0], "b.example");  // the later url
  EXPECT_EQ(all[1], "2");
  EXPECT_EQ(all[2], "0.5");  // the empty bid gave no value
  // Stopping once complete keeps the values seen up to then.
  ChildValues first(links[0], {"url", "place", "bid"}, ChildScan::kUntilComplete);
  EXPECT_EQ(first[0], "a.example");
  EXPECT_EQ(first[2], "0.5");

  ChildValues partial(links[1], {"url", "bid"});
  EXPECT_FALSE(partial.Complete());
  EXPECT_TRUE(partial.Has(0));
  EXPECT_FALSE(partial.Has(1));
  EXPECT_EQ(partial[1], "");
}

TEST(HasOperationResponse, FindsTheOperationsOwnAnswerWithOrWithoutAPrefix) {
  const struct {
    const char* reply;
    bool answer;
  } cases[] = {
      {"<s:Envelope><s:Body><updateCriteriaResponse/></s:Body></s:Envelope>", true},
      {"<s:Envelope><s:Body><ns1:updateCriteriaResponse/></s:Body></s:Envelope>", true},
      {"<updateCriteriaResponse/>", true},
      {"<s:Envelope><s:Body/></s:Envelope>", false},
      {"<html><body><p>updateCriteriaResponse</p></body></html>", false},
      {"<s:Envelope><s:Body><getCriteriaResponse/></s:Body></s:Envelope>", false},
      {"<s:Envelope><s:Body><xupdateCriteriaResponse/></s:Body></s:Envelope>", false},
      {"<s:Envelope><s:Body><updateCriteriaResponses/></s:Body></s:Envelope>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    XmlReply reply;
    ASSERT_TRUE(reply.Parse(c.reply));
    EXPECT_EQ(HasOperationResponse(reply, "updateCriteria"), c.answer);
  }
}

TEST(RewriteXmlDeclaration, NamesTheEncodingOnceAndDropsWhatCameBefore) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>"},
      {"\r\n junk<?xml version=\"1.0\"?><r/>",
       "<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>"},
      // A declaration that names an encoding, or none at all, is left as it came.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
      {"<r/>", "<r/>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string_view(RewriteXmlDeclaration(c.in, "utf-16")), c.out) << c.in;
  // The rewritten reply still parses, as its bytes are read.
  XmlReply reply;
  ASSERT_TRUE(reply.Parse(RewriteXmlDeclaration(
      "\n<?xml version=\"1.0\"?><r><u>caf\xC3\xA9</u></r>", "utf-16")))
      << reply.error();
  EXPECT_EQ(reply.FirstText("u"), "caf\xC3\xA9");
  ASSERT_TRUE(reply.Parse(RewriteXmlDeclaration("<?xml version=\"1.0\"?><r>a</r>", "UTF-8")));
}

TEST(XmlEscape, APartOfARequestParsesBackToTheSameText) {
  const std::string texts[] = {
      "",           "plain", "a\"b' c", "x & y < z > w", "&amp; stays text", "tab\tline\ncr\r",
      "caf\xC3\xA9"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string escaped = platform::XmlEscape(text);
    XmlReply xml;
    ASSERT_TRUE(xml.Parse("<r a=\"" + escaped + "\">" + escaped + "</r>")) << xml.error();
    EXPECT_EQ(xml.Root().Attribute("a"), text);
    EXPECT_EQ(xml.Root().Text(), text);
  }
}

// ASCII text in code units of `width` bytes in one byte order.
std::string Wide(const std::string& ascii, std::size_t width, bool little) {
  std::string bytes;
  for (char c : ascii)
    for (std::size_t k = 0; k < width; ++k) bytes += k == (little ? 0 : width - 1) ? c : '\0';
  return bytes;
}

// Whether the system's converter reads `byte` as a character of `encoding`.
bool Defines(const char* encoding, unsigned char byte) {
  const iconv_t converter = iconv_open("UTF-8", encoding);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding;
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* from = in;
  char* to = out;
  std::size_t inLeft = sizeof in;
  std::size_t outLeft = sizeof out;
  const bool read = iconv(converter, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  return read;
}

// A reply is read in the one encoding it is in, and parses only where that reading reads
// every byte of it as a character: a byte its declared encoding does not define (which the
// parser's own decoder made U+FFFD, a name character), a unit cut off where a reply of wider
// units ends, or bytes after the root element of a reply in UTF-8 that no UTF-8 holds,
// refuse it. What the encoding defines reads as it writes it.
TEST(XmlReply, ParsesOnlyAReplyItsEncodingReadsWhole) {
  for (const char* encoding : {"ISO-8859-3", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8",
                               "ISO-8859-11", "windows-1253", "windows-1255", "windows-1257"}) {
    SCOPED_TRACE(encoding);
    const std::string declared =
        "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>";
    int lacking = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      if (Defines(encoding, static_cast<unsigned char>(byte))) continue;
      ++lacking;
      const std::string b(1, static_cast<char>(byte));
      for (const std::string& reply :
           {declared + "<r a" + b + "=\"x\"/>", declared + "<r>" + b + "</r>"}) {
        XmlReply xml;
        EXPECT_FALSE(xml.Parse(reply)) << std::hex << byte << ": " << xml.Root().Name();
      }
    }
    EXPECT_GT(lacking, 0);
  }
  XmlReply greek;
  ASSERT_TRUE(greek.Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?><r a=\"\xE1\">\xE1</r>"))
      << greek.error();
  EXPECT_EQ(greek.Root().Attribute("a"), "\xCE\xB1");
  EXPECT_EQ(greek.Root().Text(), "\xCE\xB1");

  const std::string utf16 = Wide("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><r/>", 2, false);
  const std::string ucs4 = Wide("<r/>", 4, true);
  for (const std::string& whole : {utf16, ucs4, std::string("<r/><!-- caf\xC3\xA9 -->")}) {
    XmlReply xml;
    EXPECT_TRUE(xml.Parse(whole)) << xml.error();
  }
  const std::string refused[] = {
      utf16 + " ",                     // a unit cut off
      ucs4 + std::string(2, '\0'),     // a unit cut off
      "<r/>\xFF",                      // no UTF-8
      "<r/><!-- caf\xC3\xA9 -->\xC3",  // a character cut off
  };
  for (const std::string& reply : refused) {
    XmlReply xml;
    EXPECT_FALSE(xml.Parse(reply)) << reply.size();
  }
}

// Markup no engine sends is refused before the scanner sees it, by a pass that stops at
// the first excess: an element with too many attributes, or elements nested too deep. The
// pass counts the units the scanner reads: a declared encoding in which the markup is
// other bytes (EBCDIC, UTF-7, the byte order the first bytes do not show) is refused at
// the declaration, whatever follows it.
TEST(XmlReply, RefusesTooManyAttributesOrTooDeepANestingInOnePass) {
  auto attributes = [](int count) {
    std::string reply = "<r";
    for (int i = 0; i < count; ++i) reply += " a" + std::to_string(i) + "=\"x\"";
    return reply + "/>";
  };
  auto nested = [](int depth) {
    std::string reply;
    for (int i = 0; i < depth; ++i) reply += "<e>";
    for (int i = 0; i < depth; ++i) reply += "</e>";
    return reply;
  };
  auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += {c, '\0'};
    return bytes;
  };
  auto declared = [](std::string_view encoding, const std::string& markup) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" + markup;
  };
  // The markup in EBCDIC (code page 037) and in UTF-7, where it holds no '<' byte.
  auto ebcdic = [](const std::string& ascii) {
    static const std::string from = "<>/=\" aerx0123456789";
    static const std::string to = "\x4C\x6E\x61\x7E\x7F\x40\x81\x85\x99\xA7"
                                  "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9";
    std::string bytes;
    for (char c : ascii) bytes += to[from.find(c)];
    return bytes;
  };
  auto utf7 = [](const std::string& ascii) {
    std::string text;
    for (char c : ascii) {
      switch (c) {
        case '<': text += "+ADw-"; break;
        case '>': text += "+AD4-"; break;
        case '=': text += "+AD0-"; break;
        case '"': text += "+ACI-"; break;
        case '/': text += "+AC8-"; break;
        default: text += c;
      }
    }
    return text;
  };
  const auto wide = Wide;
  auto mark = [](std::size_t width, bool little) {
    using namespace std::string_literals;
    if (width == 2) return little ? "\xFF\xFE"s : "\xFE\xFF"s;
    return little ? "\xFF\xFE\0\0"s : "\0\0\xFE\xFF"s;
  };
  // A declaration in the order the first bytes show, over markup in the order it names.
  auto flipped = [&](std::size_t width, bool little, bool withMark, std::string_view encoding,
                     const std::string& markup) {
    return (withMark ? mark(width, little) : std::string()) +
           wide(declared(encoding, ""), width, little) + wide(markup, width, !little);
  };
  // Values, comments, CDATA, instructions and empty elements count for nothing.
  const std::string quiet = "<!-- <a x=1 y=2> --><?pi <b c=\"d\">?>"
                            "<r v=\"a=b>c\" w='=\"='><![CDATA[<c d=\"e\">]]><f/><g></g></r>";
  // The longest declaration of the rows, and a byte order mark before it.
  const std::size_t declaration = declared("EBCDIC-CP-US", "").size() + 1;
  const struct {
    std::string reply;
    bool parses;
    std::size_t mostRead;  // how far the pass may go before it refuses
    bool alsoAsUtf16 = true;
  } cases[] = {
      {attributes(kMaxReplyAttributes), true, 0},
      {attributes(kMaxReplyAttributes + 1), false, 0},
      {attributes(100000), false, 8 * 300},
      {nested(kMaxReplyNesting), true, 0},
      {"<r>" + nested(kMaxReplyNesting) + "</r>", false, 0},
      {nested(100000), false, 3 * 300},
      {"<r>" + std::string(4000, ' ') + "<e/>" + nested(kMaxReplyNesting - 1) + "</r>", true, 0},
      {quiet, true, 0},
      // What the replies declare, and the adapters' "utf-16" over single bytes, which the
      // scanner passes over: the counts stand.
      {declared("utf-16", attributes(kMaxReplyAttributes)), true, 0},
      {declared("utf-16", attributes(20000)), false, declaration + 8 * 300},
      {declared("UTF-8", nested(20000)), false, declaration + 3 * 300, false},
      {declared("ISO-8859-1", nested(kMaxReplyNesting)), true, 0, false},
      {declared("windows-1252", attributes(kMaxReplyAttributes)), true, 0, false},
      {"<?xml version='1.0' encoding = 'UTF-8' standalone='yes' ?>" +
           attributes(kMaxReplyAttributes),
       true, 0, false},
      // The parser's own names of the same encodings, in any case.
      {declared("UTF8", attributes(kMaxReplyAttributes)), true, 0, false},
      {declared("utf8", attributes(20000)), false, declaration + 8 * 300, false},
      {declared("ISO_8859-1", nested(kMaxReplyNesting)), true, 0, false},
      {declared("latin1", attributes(kMaxReplyAttributes)), true, 0, false},
      {declared("US_ASCII", nested(kMaxReplyNesting)), true, 0, false},
      {declared("iso8859-15", attributes(kMaxReplyAttributes)), true, 0, false},
      {declared("UCS-2", attributes(kMaxReplyAttributes)), true, 0},
      // Over UTF-16 and UCS-4, a name without a byte order or with the order the first
      // bytes show, with a mark or without: the counts stand.
      {wide(declared("utf-16le", attributes(kMaxReplyAttributes)), 2, true), true, 0, false},
      {wide(declared("utf-16le", attributes(kMaxReplyAttributes + 1)), 2, true), false, 0, false},
      {mark(2, false) + wide(declared("UTF-16BE", nested(kMaxReplyNesting)), 2, false), true, 0,
       false},
      {wide(declared("ISO-10646-UCS-2", attributes(kMaxReplyAttributes)), 2, false), true, 0,
       false},
      {mark(4, true) + wide(declared("UCS-4LE", nested(kMaxReplyNesting)), 4, true), true, 0,
       false},
      {wide(declared("UTF-32", attributes(kMaxReplyAttributes)), 4, false), true, 0, false},
      {wide(declared("UCS-4BE", nested(kMaxReplyNesting + 1)), 4, false), false, 0, false},
      // A name of the other byte order switches the scanner to it after the declaration,
      // where the pass would see no markup: refused at the declaration.
      {flipped(2, true, false, "UTF-16BE", attributes(20000)), false, 4 * declaration, false},
      {flipped(2, true, true, "utf-16be", nested(20000)), false, 4 * declaration, false},
      {flipped(2, false, false, "UTF-16LE", nested(20000)), false, 4 * declaration, false},
      {flipped(2, false, true, "UTF-16LE", attributes(20000)), false, 4 * declaration, false},
      {flipped(4, true, false, "UCS-4BE", attributes(20000)), false, 4 * declaration, false},
      {flipped(4, true, true, "UTF-32BE", nested(20000)), false, 4 * declaration, false},
      {flipped(4, false, false, "UTF-32LE", attributes(20000)), false, 4 * declaration, false},
      {flipped(4, false, true, "UCS-4LE", nested(20000)), false, 4 * declaration, false},
      // Encodings in which the markup is other bytes, refused at the declaration.
      {declared("IBM037", ebcdic(attributes(20000))), false, declaration},
      {declared("cp037", ebcdic(attributes(20000))), false, declaration},
      {declared("IBM1047", ebcdic(nested(20000))), false, declaration},
      {declared("IBM1140", ebcdic(nested(20000))), false, declaration},
      {declared("ibm500", ebcdic(attributes(20000))), false, declaration},
      {declared("EBCDIC-CP-US", ebcdic(attributes(20000))), false, declaration},
      {declared("UTF-7", utf7(attributes(20000))), false, declaration},
      {declared("UTF-7", utf7(nested(20000))), false, declaration},
      {declared("UTF-16LE", attributes(3)), false, declaration, false},
      {utf16(declared("UTF-8", "<r/>")), false, 2 * declaration, false},
      {utf16(declared("ISO-8859-1", "<r/>")), false, 2 * declaration, false},
      // A declaration that cannot be read is refused as well.
      {"<?xml version=\"1.0\" encoding=IBM037?>" + ebcdic(attributes(20000)), false,
       declaration},
      {"<?xml version=\"1.0\" encoding=\"IBM037" + ebcdic(attributes(20000)), false,
       declaration},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"IBM037\"?>" +
           ebcdic(attributes(20000)),
       false, 2 * declaration},
      {"<?xml version=\"1.0\" Encoding=\"IBM037\"?>" + ebcdic(attributes(20000)), false,
       declaration},
  };
  for (const auto& c : cases) {
    std::vector<std::string> replies = {c.reply};
    if (c.alsoAsUtf16) replies.push_back(utf16(c.reply));
    for (const std::string& reply : replies) {
      SCOPED_TRACE(reply.substr(0, 60) + " of " + std::to_string(reply.size()) + " bytes");
      const ReplyShape shape = CheckReplyShape(reply);
      EXPECT_EQ(shape.refusal == nullptr, c.parses);
      if (c.mostRead > 0) {
        const std::size_t width = reply.size() == c.reply.size() ? 1 : 2;
        EXPECT_LE(shape.bytesRead, c.mostRead * width) << "the pass goes on past the excess";
      }
      XmlReply xml;
      EXPECT_EQ(xml.Parse(reply), c.parses) << xml.error();
      if (!c.parses) {
        EXPECT_EQ(xml.error(), shape.refusal ? shape.refusal : "(the pass let it through)");
        FakeItem item;
        EXPECT_EQ(ParseXmlReply(item, reply, [](const XmlReply&) { return 1; }), 0);
        EXPECT_EQ(item.status, texts::kCorruptData);
      }
    }
  }
  EXPECT_NE(CheckReplyShape("\x4C\x6F\xA7\x94\x40").refusal, nullptr);  // EBCDIC
}

// A text read in pieces, as a report file is, gives what it gives read whole, wherever the
// pieces split its markup or its code units.
TEST(XmlReply, TheShapePassReadsATextInPiecesAsWhole) {
  std::string many = "<r";
  for (int i = 0; i <= kMaxReplyAttributes; ++i) many += " a" + std::to_string(i) + "='x'";
  many += "/>";
  std::string deep;
  for (int i = 0; i <= kMaxReplyNesting; ++i) deep += "<e>";
  const std::string quiet =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"<b c=1 d=2>\"><!-- it's [ --><?p ] ?>]>"
      "<!-- <a x=1 y=2> -->"
      "<?pi <b c=\"d\">?><r v=\"a=b>c\"><![CDATA[<c d=\"e\">]]><f/><!-- - -- --></r>";
  const std::string texts[] = {
      quiet,
      quiet + many,
      "<r>" + deep,
      quiet + deep.substr(0, 3 * kMaxReplyNesting) + "<last a='1'",
      "\xFE\xFF" + Wide(quiet + many, 2, false),
      Wide(quiet + deep, 2, true),
      Wide(deep.substr(0, 3 * (kMaxReplyNesting - 1)) + quiet, 4, true),
  };
  for (const std::string& text : texts) {
    const ReplyShape whole = CheckReplyShape(text);
    for (std::size_t piece : {1, 2, 3, 5, 8, 9, 10, 63, 64, 65, 1000}) {
      SCOPED_TRACE(text.substr(0, 40) + " in pieces of " + std::to_string(piece));
      ReplyShapeCounter counter(text);
      for (std::size_t at = 0; at < text.size(); at += piece) counter.Feed(text.substr(at, piece));
      const ReplyShape& inPieces = counter.Finish();
      EXPECT_EQ(inPieces.refusal, whole.refusal);
      EXPECT_EQ(inPieces.overLimit, whole.overLimit);
      EXPECT_EQ(inPieces.bytesRead, whole.bytesRead);
    }
  }
  // What the texts are, read whole. A quote or a bracket in a comment or an instruction of
  // the document type's subset is text: the subset ends where its ']>' stands.
  EXPECT_EQ(CheckReplyShape(quiet).refusal, nullptr);
  EXPECT_TRUE(CheckReplyShape(quiet + many).overLimit);
  EXPECT_TRUE(CheckReplyShape("<r>" + deep).overLimit);
  EXPECT_TRUE(CheckReplyShape(texts[3]).overLimit) << "a start tag the text ends in";
  EXPECT_EQ(CheckReplyShape(texts[6]).refusal, nullptr);
}

// A reader kept for the next replies holds what a reply of the usual size needs: one that a
// large reply grew (its tables of element and attribute names, its buffers) is let go.
TEST(XmlReply, AReaderALargeReplyGrewIsNotKept) {
  XmlPlatform::Terminate();  // no reader kept from other tests
  std::string usual = "<r>";
  for (int i = 0; i < 1000; ++i) usual += "<link><url>a.example</url><bid>0.50</bid></link>";
  usual += "</r>";
  // A long text, a long value and many names of its own: each grows a part of the reader.
  std::string large = "<r v=\"" + std::string(1u << 20, 'v') + "\"><t>" +
                      std::string(1u << 20, 't') + "</t>";
  for (int i = 0; large.size() < (4u << 20) - 64; ++i) {
    const std::string n = std::to_string(i);
    large += "<e" + n + " a" + n + "=\"" + n + "\" b" + n + "=\"x\"/>";
  }
  large += "</r>";
  XmlReply xml;
  ASSERT_TRUE(xml.Parse(usual)) << xml.error();
  const std::size_t usualBytes = IdleXmlReaderBytes();
  EXPECT_GT(usualBytes, 0u) << "a reader is kept for the next reply";
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(xml.Parse(large)) << xml.error();
    EXPECT_LE(IdleXmlReaderBytes(), usualBytes);
    ASSERT_TRUE(xml.Parse(usual)) << xml.error();
    EXPECT_LE(IdleXmlReaderBytes(), usualBytes);
  }
}

TEST(XmlPlatform, InitializeAndTerminateMayRepeat) {
  {
    XmlReply earlier;  // what a parse leaves behind goes with the platform
    ASSERT_TRUE(earlier.Parse("<a/>"));
  }
  XmlPlatform::Initialize();
  XmlPlatform::Initialize();
  EXPECT_TRUE(XmlPlatform::IsInitialized());
  XmlPlatform::Terminate();
  XmlPlatform::Terminate();
  EXPECT_FALSE(XmlPlatform::IsInitialized());

  XmlReply xml;  // a parse brings the platform up again
  EXPECT_TRUE(xml.Parse("<a/>"));
  EXPECT_TRUE(XmlPlatform::IsInitialized());
}

}  // namespace
}  // namespace halvory
