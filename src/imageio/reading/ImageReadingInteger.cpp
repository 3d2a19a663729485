// Reading instances for integer label images (int 2-D and 3-D) and the
// unsigned int file reader that reads masks in RAI order.
#include "ImageReading.hxx"

template itk::Image<int, 3>::Pointer ReadImage<itk::Image<int, 3>>(const std::string&, const std::string&,
                                                                   const std::string&);
template itk::Image<int, 2>::Pointer ReadImage<itk::Image<int, 2>>(const std::string&, const std::string&,
                                                                   const std::string&);
template itk::ImageFileReader<itk::Image<int, 3>>::Pointer
OpenImageReader<itk::Image<int, 3>>(const std::string&, const std::string&, const std::string&);
template itk::ImageFileReader<itk::Image<int, 2>>::Pointer
OpenImageReader<itk::Image<int, 2>>(const std::string&, const std::string&, const std::string&);
template itk::ImageFileReader<itk::Image<unsigned int, 3>>::Pointer
OpenImageReader<itk::Image<unsigned int, 3>>(const std::string&, const std::string&, const std::string&);
