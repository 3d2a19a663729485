#pragma once

#include <exception>
#include <string>

// The reason of a failure as an "Error" box of the window or of a panel gives
// it: an image toolkit's or OpenCV's exception in a person's words (without
// their source files, lines, classes and addresses), any other exception's
// own text.
std::string FailureReason(const std::exception& error);
