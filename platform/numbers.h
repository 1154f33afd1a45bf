#pragma once
// Locale-free number text. The desktop may run under any locale (GTK sets the
// user's); engines and files always see "0.50", never "0,50".

#include <optional>
#include <string>
#include <string_view>

namespace halvory::platform {

// printf-style formatting in the "C" locale, whatever the process locale is.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Money(double amount);        // "%0.2f"
std::string Money3(double amount);       // "%0.3f"

// The leading decimal number of a text from outside (an engine's reply): leading blanks
// are skipped, then `[sign] digits [. digits]` is read and the rest ignored (".5", as
// people type it, reads 0.5). Nothing else counts as a number: no "nan", "inf", hex or
// exponent ("1e999" reads 1). No number, or one too large for a double, gives 0.0; the
// result is always finite. Typed amounts are read the same way; amounts from
// imported files by ParseFileNumber.
double ParseDouble(std::string_view text);
// The leading decimal number of a cell of a file the user brought (a spreadsheet writes
// 1.00E-01 for a cell shown in scientific form): as ParseDouble, and an exponent
// `e [sign] digits` belongs to the number ("1.5e1" reads 15, "5E-2" 0.05) and "7.e2"
// reads 700. "nan", "inf" and hex are no numbers ("0x10" reads 0). No number gives 0.0;
// nothing when the value is too large for a double ("1e999").
std::optional<double> ParseFileNumber(std::string_view text);
// The leading-number rule of atoi, in the "C" locale: leading blanks are skipped, the
// longest number prefix is read, anything else gives 0; bounded to the int range.
int ParseInt(std::string_view text);

// Whole cents of an amount: int((amount + 0.005) * 100), truncated towards zero.
int Cents(double amount);

// The one range of every amount of a bid item (bid max and min, gap, pad, rates), in the
// properties sheet, the CSV files and the bid document alike: from 0 to the largest amount
// whose whole cents an int holds, so that the bid rules compare exact cents.
inline constexpr double kMaxAmount = 21474836.47;
// Finite and within [0, kMaxAmount].
bool IsAmount(double value);
// The nearest amount in range (NaN gives 0).
double IntoAmountRange(double value);

}  // namespace halvory::platform
