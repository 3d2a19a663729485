#pragma once

#include "ToolkitError.h"

#include <string>

namespace orvel
{
// Raised by the parser when a built-in switch cannot do what it asks for: the
// cwl switch could not write its description, or the run-test switch met a
// program without a self-test. The message is one or more whole lines a
// person reads; the program's entry writes it and ends with status 1.
class CmdParserSwitchError : public ToolkitError
{
public:
  explicit CmdParserSwitchError(const std::string& message) : ToolkitError(message) {}
};
} // namespace orvel
