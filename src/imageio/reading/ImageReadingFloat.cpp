// Reading instances for float images: 3-D volumes (everything viewed or
// analysed) and 4-D series (perfusion).
#include "ImageReading.hxx"

// ImageReading.h declares this instance extern, so sources including only that header link to this
// definition and fail to link without it.
template itk::Image<float, 3>::Pointer ReadImage<itk::Image<float, 3>>(const std::string&, const std::string&,
                                                                       const std::string&);
template itk::Image<float, 4>::Pointer ReadImage<itk::Image<float, 4>>(const std::string&, const std::string&,
                                                                       const std::string&);
// ITK's reader itself, for callers that feed a pipeline instead of taking a finished image, as
// ReadImageAsRAI does.
template itk::ImageFileReader<itk::Image<float, 3>>::Pointer
OpenImageReader<itk::Image<float, 3>>(const std::string&, const std::string&, const std::string&);
template itk::ImageFileReader<itk::Image<float, 4>>::Pointer
OpenImageReader<itk::Image<float, 4>>(const std::string&, const std::string&, const std::string&);
