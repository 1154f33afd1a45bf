#pragma once
// Locale-free number text. The desktop may run under any locale (GTK sets the
// user's); engines and files always see "0.50", never "0,50".

#include <string>
#include <string_view>

namespace halvory::platform {

// printf-style formatting in the "C" locale, whatever the process locale is.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Money(double amount);        // "%0.2f"
std::string Money3(double amount);       // "%0.3f"

// The leading-number rules of atof and atoi, in the "C" locale: leading blanks are
// skipped, the longest number prefix is read, anything else gives 0.
double ParseDouble(std::string_view text);
int ParseInt(std::string_view text);

// Whole cents of an amount: int((amount + 0.005) * 100), truncated towards zero.
int Cents(double amount);

}  // namespace halvory::platform
