#pragma once

#include <itkMacro.h>

#include <string>

// The description of an image-toolkit exception as a person reads it, on one
// line: without ITK's source file and line (what() starts with those), without
// the "ITK ERROR: <class>(<address>): " opening its macros put before the
// reason, and with its line breaks and runs of blanks made single blanks.
std::string ImageToolkitReason(const itk::ExceptionObject& error);
