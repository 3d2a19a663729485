#pragma once

#include <itkMacro.h>

#include <string>

// The description of an image-toolkit exception as a person reads it, on one
// line: without ITK's source file and line (what() starts with those), without
// the "ITK ERROR: <class>(<address>): " opening its macros put before the
// reason, with its line breaks and runs of blanks made single blanks, and
// without a closing full stop, so that the caller ends the sentence it is in.
std::string ImageToolkitReason(const itk::ExceptionObject& error);
