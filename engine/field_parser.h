#pragma once
// Splits one line of text into fields on a separator character; a field that starts
// with the quote character is kept together even when it holds the separator.
// Fields keep their quote characters unless they are fetched with removeQuotes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvory {

class CQStringParser {
 public:
  // `maxFields` above 0 stops the split after that many fields: the rest of the line
  // gives none (a caller that reads a fixed number of columns ignores the ones after).
  CQStringParser(std::string line, char separator, char quote, int maxFields = 0);
  virtual ~CQStringParser() = default;

  void Parse(std::string line, char separator, char quote, int maxFields = 0);
  // 0 gives the whole line, 1 to fieldCount a field; anything else
  // "ERROR: Array index out of range.".
  std::string GetField(int number, int removeQuotes) const;

  // The same split, one field at a time and nothing kept: `take` gets each field (quotes
  // kept) and whether a separator ended it (else the end of the line did), and returns
  // false to stop the split there.
  using FieldTaker = std::function<bool(std::string&& field, bool atSeparator)>;
  static void Split(std::string_view line, char separator, char quote, const FieldTaker& take);

  int fieldCount = 0;

 private:
  static std::string RemoveChar(std::string text, char c);

  std::vector<std::string> items;  // [0] is the whole line
  char separator = ',';
  char quote = '"';
};

}  // namespace halvory
