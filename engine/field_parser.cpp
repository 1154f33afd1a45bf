/*
 * Splits one line into fields, keeping a field that starts with the quote character whole across
 * separators. Parse stores the whole line at index 0 and the fields after it, counting them in
 * fieldCount. GetField then reads a field back by number, with its quotes optionally stripped.
 */
#include "engine/field_parser.h"

#include <algorithm>

namespace halvory {

CQStringParser::CQStringParser(std::string line, char separator, char quote, int maxFields) {
  Parse(std::move(line), separator, quote, maxFields);
}

void CQStringParser::Parse(std::string line, char sep, char q, int maxFields) {
  items.clear();
  separator = sep;
  quote = q;
  fieldCount = 0;
  // Index 0 holds the whole line, so field numbers start at 1.
  items.push_back(line);
  Split(line, separator, quote, [&](std::string&& field, bool) {
    items.push_back(std::move(field));
    ++fieldCount;
    // Once fieldCount reaches maxFields this returns false and Split stops; a maxFields of 0 or
    // less keeps every field.
    return maxFields <= 0 || fieldCount < maxFields;
  });
}

void CQStringParser::Split(std::string_view line, char separator, char quote,
                           const FieldTaker& take) {
  // A line ending in the separator gives a last empty field: "a,b," gives "a", "b" and "". An
  // empty line gives one empty field.
  const bool emptyLastField = line.empty() || line.back() == separator;
  std::string_view rest = line;
  while (!rest.empty()) {
    size_t at = rest.find(separator);
    std::string field;
    bool atSeparator = true;
    if (at == std::string_view::npos) {
      field.assign(rest);
      rest = {};
      atSeparator = false;
    } else if (quote != 0 && rest.front() == quote) {
      // Inside quotes every character belongs to the field; a quote after the first
      // one closes them. Outside quotes the first separator ends the field.
      bool inQuotes = true;
      size_t i = 0;
      for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (inQuotes) {
          field += c;
          // The i > 0 test keeps the opening quote itself from closing the quotes.
          if (c == quote && i > 0) inQuotes = false;
        } else if (c == separator) {
          break;
        } else {
          field += c;
        }
      }
      atSeparator = i < rest.size();
      rest = atSeparator ? rest.substr(i + 1) : std::string_view{};
    } else {
      field.assign(rest.substr(0, at));
      rest = rest.substr(at + 1);
    }
    if (!take(std::move(field), atSeparator)) return;
  }
  if (emptyLastField) take(std::string(), false);
}

std::string CQStringParser::GetField(int number, int removeQuotes) const {
  if (number < 0 || number > fieldCount) return "ERROR: Array index out of range.";
  const std::string& field = items[number];
  return removeQuotes && quote != 0 ? RemoveChar(field, quote) : field;
}

std::string CQStringParser::RemoveChar(std::string text, char c) {
  // Every occurrence is erased, including quotes inside the field.
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

}  // namespace halvory
