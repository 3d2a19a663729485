#pragma once

#include <string>

namespace RFSuite
{
// Adds the text whole to the random-forest suite's report file (created when
// missing); when the report had to be mended first (a last line without its
// end, say) the writer's note goes to the error stream after "RF Manager:\t ".
// Throws std::runtime_error naming the report and the reason when the text
// could not be added; the report then keeps what it held.
void AppendToRFReport(const std::string& path, const std::string& text);
} // namespace RFSuite
