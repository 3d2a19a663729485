#pragma once

#include <string>

namespace tevra_testing
{
// Whether a top-level window of the X server named by DISPLAY (the test's
// Xvfb) whose name starts with the prefix is mapped and viewable; false when
// no server answers.
bool ViewableWindowNamed(const std::string& prefix);
} // namespace tevra_testing
