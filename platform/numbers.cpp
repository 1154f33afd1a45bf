#include "platform/numbers.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace halvory::platform {
namespace {

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Switches this thread to the "C" locale for the life of the object.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }

 private:
  locale_t previous_;
};

}  // namespace

std::string Format(const char* format, ...) {
  CLocaleScope scope;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char small[128];
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n < 0) {
    va_end(copy);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, n);
  } else {
    out.resize(n + 1);
    std::vsnprintf(out.data(), out.size(), format, copy);
    out.resize(n);
  }
  va_end(copy);
  return out;
}

namespace {

// What "%0.<decimals>f" prints, without the C library's locale switch and format parse:
// the shortest-path formatter of the standard library rounds the same way.
std::string Fixed(double amount, int decimals) {
  char text[352];  // the widest double in fixed notation, with its sign and decimals
  const auto result = std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed,
                                    decimals);
  if (result.ec != std::errc()) return Format("%0.*f", decimals, amount);
  return std::string(text, result.ptr);
}

}  // namespace

std::string Money(double amount) { return Fixed(amount, 2); }
std::string Money3(double amount) { return Fixed(amount, 3); }

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the decimal number at `i`, `[sign] digits [. digits]`; with `fileForm` a point
// may also end the digits ("7.") and an exponent `e [sign] digits` may follow. `i` itself
// when no digit belongs to the number.
size_t DecimalEnd(std::string_view text, size_t i, bool fileForm) {
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const bool whole = i > digits;
  if (i < text.size() && text[i] == '.') {
    if (i + 1 < text.size() && IsDigit(text[i + 1])) {
      i += 2;
      while (i < text.size() && IsDigit(text[i])) ++i;
    } else if (fileForm && whole) {
      ++i;
    }
  }
  if (i == digits) return start;
  if (fileForm && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && IsDigit(text[e])) {
      while (e < text.size() && IsDigit(text[e])) ++e;
      i = e;
    }
  }
  return i;
}

// The leading number of `text` after blanks; nothing when it has none.
std::optional<double> LeadingDecimal(std::string_view text, bool fileForm) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  const size_t end = DecimalEnd(text, start, fileForm);
  if (end == start) return std::nullopt;
  // Only what was matched is read, so nothing else can be. The standard library reads it
  // rounded as the C library does, without a copy; a number past the range of a double
  // goes to the C library, which gives its infinity or its smallest values.
  std::string_view number = text.substr(start, end - start);
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto read = std::from_chars(number.data(), number.data() + number.size(), value);
  if (read.ec == std::errc() && read.ptr == number.data() + number.size()) return value;
  const std::string copy(text.substr(start, end - start));
  return strtod_l(copy.c_str(), nullptr, CLocale());
}

}  // namespace

double ParseDouble(std::string_view text) {
  const std::optional<double> value = LeadingDecimal(text, false);
  return value && std::isfinite(*value) ? *value : 0.0;
}

std::optional<double> ParseFileNumber(std::string_view text) {
  const std::optional<double> value = LeadingDecimal(text, true);
  if (!value) return 0.0;
  if (!std::isfinite(*value)) return std::nullopt;
  return *value;
}

int ParseInt(std::string_view text) {
  long v = 0;
  // Plain digits, with or without a minus, as the standard library reads them; blanks, a
  // plus sign or a number past the range of a long as the C library reads them.
  const bool plain = !text.empty() && (IsDigit(text[0]) ||
                                       (text[0] == '-' && text.size() > 1 && IsDigit(text[1])));
  if (plain && std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc())
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
  std::string s(text);
  v = strtol_l(s.c_str(), nullptr, 10, CLocale());
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int Cents(double amount) {
  double cents = (amount + 0.005) * 100;
  if (!(cents > INT_MIN)) return cents != cents ? 0 : INT_MIN;  // NaN gives 0
  if (cents >= INT_MAX) return INT_MAX;
  return static_cast<int>(cents);
}

static_assert(kMaxAmount == INT_MAX / 100.0);

bool IsAmount(double value) {
  return value >= 0 && value <= kMaxAmount;  // false for NaN
}

double IntoAmountRange(double value) {
  if (IsAmount(value)) return value + 0.0;  // -0 is 0
  return value > kMaxAmount ? kMaxAmount : 0.0;
}

}  // namespace halvory::platform
