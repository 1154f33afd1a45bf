/*
 * Turns the text of a page's number fields into values, or into the message that keeps the user on
 * the page. ReadWhole and ReadAmount check the trimmed text, and ReadAmountIn narrows ReadAmount
 * to a caller's range. FieldReader calls them in the page's order, keeps only the first failure
 * with its field's name and key, and then ignores every later call.
 */
#include "ui/common/field_reader.h"

#include <charconv>
#include <optional>

#include "platform/numbers.h"
#include "ui/common/settings.h"

namespace halvory::ui {
namespace {

constexpr const char* kNotNegative = "Please enter a number of 0 or more.";

}  // namespace

std::string WholeRangeMessage(int lo, int hi) {
  return platform::Format("Please enter an integer between %d and %d.", lo, hi);
}

std::string ReadWhole(const std::string& text, int lo, int hi, int& out) {
  const std::string t = TrimBlanks(text);
  int value = 0;
  // from_chars must use up the whole trimmed text. "12x" stops at the x and fails, and a value too
  // big for int sets an error code. "-3" parses, but fails when lo is 0. Each of these gives the
  // same range message and leaves out unchanged.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < lo || value > hi)
    return WholeRangeMessage(lo, hi);
  out = value;
  return {};
}

std::string ReadAmount(const std::string& text, double& out) {
  const std::string t = TrimBlanks(text);
  bool digit = false;
  bool point = false;
  // Only digits and at most one point may appear. Any other character clears digit and ends the
  // scan, so "5a", "1.2.3", "." and empty text all count as no number.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      digit = false;
      break;
    }
  }
  // A leading minus gets its own message, so "-5" asks for a number of 0 or more.
  if (!digit) return t.rfind('-', 0) == 0 ? kNotNegative : "Please enter a number.";
  // The one range of every amount, as the CSV files and the document keep it.
  const std::optional<double> value = platform::ParseFileNumber(t);
  if (!value || !platform::IsAmount(*value))
    return platform::Format("Please enter a number between 0 and %s.",
                            platform::Money(platform::kMaxAmount).c_str());
  out = *value;
  return {};
}

void FieldReader::Fail(int key, const char* name, const std::string& message) {
  error_ = std::string(name) + ": " + message;
  failedKey_ = key;
}

void FieldReader::Whole(int key, const char* name, bool enabled, const std::string& text, int lo,
                        int hi, int& out) {
  if (!error_.empty() || !enabled) return;
  const std::string message = ReadWhole(text, lo, hi, out);
  if (!message.empty()) Fail(key, name, message);
}

void FieldReader::Amount(int key, const char* name, bool enabled, const std::string& text,
                         double& out) {
  if (!error_.empty() || !enabled) return;
  const std::string message = ReadAmount(text, out);
  if (!message.empty()) Fail(key, name, message);
}

void FieldReader::AmountIn(int key, const char* name, bool enabled, const std::string& text,
                           double lo, double hi, double& out) {
  if (!error_.empty() || !enabled) return;
  const std::string message = ReadAmountIn(text, lo, hi, out);
  if (!message.empty()) Fail(key, name, message);
}

void FieldReader::Check(int key, const std::string& message) {
  // Unlike Fail, this keeps the message as given, with no field name put in front.
  if (!error_.empty() || message.empty()) return;
  error_ = message;
  failedKey_ = key;
}

std::string ReadAmountIn(const std::string& text, double lo, double hi, double& out) {
  double value = 0.0;
  // Any failure of ReadAmount, negative input included, is reported with this range. Here %g
  // prints 0.5 and 100 as "0.5" and "100".
  if (!ReadAmount(text, value).empty() || value < lo || value > hi)
    return platform::Format("Please enter a number between %g and %g.", lo, hi);
  out = value;
  return {};
}

}  // namespace halvory::ui
