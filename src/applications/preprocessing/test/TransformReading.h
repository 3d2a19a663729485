#pragma once

#include <itkTransform.h>

#include <string>

namespace preprocessing_testing
{
// The first transform in a transform file, read by ITK's transform file
// reader on its own (the form follows the extension, as ITK's writer chose
// it); null when the file holds no readable three-dimensional transform.
itk::Transform<double, 3, 3>::Pointer ReadTransform(const std::string& file);
} // namespace preprocessing_testing
