#pragma once

#include <opencv2/core.hpp>

#include <string>

// The reason of an OpenCV exception as a person reads it: the library's
// description alone, without the "OpenCV(<version>) <source file>:<line>:
// error: (<code>)" opening and the "in function" ending that its what() text
// carries; a failed internal check is said to be one.
std::string OpenCVReason(const cv::Exception& error);
