/*
 * Loads a file with ITK's reader and turns failure into a null pointer.
 */
#include "TransformReading.h"

#include <itkTransformFileReader.h>

namespace preprocessing_testing
{
itk::Transform<double, 3, 3>::Pointer ReadTransform(const std::string& file)
{
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(file);
  try
  {
    reader->Update();
  }
  catch (const itk::ExceptionObject&)
  {
    return nullptr;
  }
  const auto* list = reader->GetTransformList();
  if (list->empty())
  {
    return nullptr;
  }
  // The returned smart pointer holds its own reference, so the transform outlives the reader;
  // another type casts to null.
  return dynamic_cast<itk::Transform<double, 3, 3>*>(list->front().GetPointer());
}
} // namespace preprocessing_testing
