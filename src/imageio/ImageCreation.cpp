/*
 * Turns text entries into finite numbers and instantiates the image templates for float pixels:
 * CreateImageLike for two to four dimensions, ReplaceImageValues for two and three.
 */
#include "ImageCreation.hxx"

namespace imageio_detail
{
// Blanks and tabs around the number are skipped and the rest must be used up: " 1.5 " gives 1.5,
// while "1.5x", "1 2" and "inf" fail. The value may have been overwritten even when the answer is
// false.
bool ParseValueEntry(const std::string& entry, double& value)
{
  const std::size_t first = entry.find_first_not_of(" \t");
  if (first == std::string::npos)
  {
    return false;
  }
  const std::size_t last = entry.find_last_not_of(" \t");
  const char* begin = entry.data() + first;
  const char* end = entry.data() + last + 1;
  // A leading '+' is common in hand-written lists; from_chars does not take it.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-')
  {
    // "+-5" does not get here and keeps its plus, so from_chars refuses it instead of reading -5.
    ++begin;
  }
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}
} // namespace imageio_detail

template itk::Image<float, 2>::Pointer
CreateImageLike<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&, float);
template itk::Image<float, 3>::Pointer
CreateImageLike<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, float);
template itk::Image<float, 4>::Pointer
CreateImageLike<itk::Image<float, 4>>(const itk::SmartPointer<itk::Image<float, 4>>&, float);
template itk::Image<float, 2>::Pointer
ReplaceImageValues<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&, const std::string&,
                                         const std::string&);
template itk::Image<float, 3>::Pointer
ReplaceImageValues<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, const std::string&,
                                         const std::string&);
