#pragma once

#include <string>

// Reading the number at the start of a text the way the C library's atof and
// atoi do (leading white space skipped, the longest leading number taken, 0
// when there is none), but always in the C notation whatever the process
// locale, so files and command lines read the same on every desktop.
namespace orvel
{
// Decimal or hexadecimal floating-point number, "inf" and "nan" included;
// out-of-range values give plus or minus infinity or 0 as strtod does.
double leadingDouble(const std::string& text);

// Optional sign and decimal digits up to the first other character. Values
// beyond the 32-bit range are held at the nearest limit.
int leadingInt(const std::string& text);
} // namespace orvel
