#pragma once

#include <string>

// Number <-> text conversions of the files and messages the program writes.
// Every function works in the C notation ('.' as decimal mark) whatever the
// locale of the process, so files written under a desktop locale with a
// decimal comma read back unchanged.
namespace NumberText
{
// Fixed notation with six decimals, as printf's "%f" spells it
// (0.5 -> "0.500000", NaN -> "nan", -infinity -> "-inf").
std::string Fixed6(double value);

// The shortest text that reads back as exactly the same double
// (0.4 -> "0.4", 400 -> "400", 1e-05 -> "1e-05").
std::string Shortest(double value);

// What a default-formatted C++ stream writes: six significant digits
// (10.71875 -> "10.7188", 1e-05 -> "1e-05").
std::string Default(double value);

// A default-formatted stream with the given number of significant digits:
// printf's "%.<digits>g" (trailing zeros dropped, an exponent below 1e-4 and
// from 1e<digits> on). Not-a-number is "nan" whatever its sign; the
// infinities are "inf" and "-inf".
std::string Significant(double value, int digits);

// A count a user reads at a glance in a message: digits grouped by commas
// below ten million ("850,000"), then three significant digits of millions
// ("172 million") or, from a thousand million on, of billions ("40.2 billion").
std::string CountInWords(double count);

// Reads a double the way std::stod does (leading white space skipped, reading
// stops at the first character that does not fit) but always in the C
// notation. Throws std::invalid_argument when no number starts the text and
// std::out_of_range when the value does not fit a double.
double ToDouble(const std::string& text);

// Reads a whole cell as a double: surrounding blanks are allowed, anything
// else that is not part of the number makes the cell not-a-number.
double CellToDouble(const std::string& text);
} // namespace NumberText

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
// Kept for the parser's whole-number values (CmdParser::getParameterValue) and
// the diffusion import's DICOM header reading, which scripts and programs
// outside Tevra use.
int leadingInt(const std::string& text);
} // namespace orvel
