/*
 * Builds the pieces that SOAP traffic shares: an escaped element, the fault check, and the day
 * strings of a statistics range. ReadReply wraps ParseXmlReply so that a fault in any reply is put
 * on the item's status before the engine's own reader sees the reply. LocalDate and LastDays turn
 * clock moments into local year, month and day text.
 */
#include "adapters/webservice/soap_common.h"

#include "engine/texts.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::soap {

std::string Element(std::string_view name, std::string_view value) {
  std::string out;
  // Room for both tags, their five bracket and slash characters and the raw value; escaping may
  // still grow the string past this.
  out.reserve(name.size() * 2 + value.size() + 5);
  out.append("<").append(name).append(">");
  out += platform::XmlEscape(value);
  out.append("</").append(name).append(">");
  return out;
}

std::optional<ReplyText> FaultText(const XmlReply& reply) {
  XmlNode fault = reply.FirstElementByTagName("faultstring");
  if (!fault) return std::nullopt;
  return fault.Text();
}

int ReadReply(RequestOwner& item, std::string_view body, const XmlReader& reader,
              std::optional<ReplyText>* fault) {
  return ParseXmlReply(item, body, [&](const XmlReply& xml) {
    if (std::optional<ReplyText> text = FaultText(xml)) {
      // An empty faultstring gets the generic incomplete-response text, so a fault with no text
      // still leaves a message.
      item.SetStatusText(text->empty() ? texts::kIncompleteResponse : text->Shown());
      if (fault) *fault = std::move(text);
      return 0;
    }
    return reader(xml);
  });
}

std::string LocalDate(std::time_t moment, std::string_view separator) {
  const std::tm t = platform::LocalTime(moment);
  const std::string sep(separator);
  return platform::Format("%04d", t.tm_year + 1900) + sep + platform::Format("%02d", t.tm_mon + 1) +
         sep + platform::Format("%02d", t.tm_mday);
}

DayRange LastDays(std::time_t now, int days, std::string_view separator) {
  // Steps back days × 86400 seconds and then takes the local date: with days 7 and now on March
  // 10, start is March 3 and end is March 10.
  return {LocalDate(now - static_cast<std::time_t>(days) * 86400, separator),
          LocalDate(now, separator)};
}

}  // namespace halvory::soap
