// Writing instances for the pixel types chosen at run time (3-D) and for 2-D
// label images.
#include "ImageWriting.hxx"

// Compiles the writers for 3-D images of integer and double voxels and for 2-D int images, plus
// the int forms that take a compression level. Each instance matches an extern declaration in
// ImageWriting.h, and a program may define it only once.
#define TEVRA_WRITE_IMAGE_INSTANCE(pixel, dimension)                                                                   \
  template bool WriteImageFile<itk::Image<pixel, dimension>>(const itk::SmartPointer<itk::Image<pixel, dimension>>&,   \
                                                             const std::string&);                                      \
  template void WriteImageFileOrThrow<itk::Image<pixel, dimension>>(                                                   \
    const itk::SmartPointer<itk::Image<pixel, dimension>>&, const std::string&);
// For a ".dcm" name the pixel type selects the path at compile time: unsigned char and unsigned
// short are stored as they are, the others pass through DicomRealImage.
TEVRA_WRITE_IMAGE_INSTANCE(short, 3)
TEVRA_WRITE_IMAGE_INSTANCE(unsigned short, 3)
TEVRA_WRITE_IMAGE_INSTANCE(char, 3)
TEVRA_WRITE_IMAGE_INSTANCE(unsigned char, 3)
TEVRA_WRITE_IMAGE_INSTANCE(int, 3)
TEVRA_WRITE_IMAGE_INSTANCE(unsigned int, 3)
TEVRA_WRITE_IMAGE_INSTANCE(double, 3)
TEVRA_WRITE_IMAGE_INSTANCE(int, 2)
template bool WriteImageFileAtCompressionLevel<itk::Image<int, 2>>(const itk::SmartPointer<itk::Image<int, 2>>&,
                                                                   const std::string&, int);
// Levels are clamped, so 12 becomes 9 and -1 becomes 0, not ITK's default compression.
template bool WriteImageFileAtCompressionLevel<itk::Image<int, 3>>(const itk::SmartPointer<itk::Image<int, 3>>&,
                                                                   const std::string&, int);
template void WriteImageFileAtCompressionLevelOrThrow<itk::Image<int, 2>>(const itk::SmartPointer<itk::Image<int, 2>>&,
                                                                          const std::string&, int);
template void WriteImageFileAtCompressionLevelOrThrow<itk::Image<int, 3>>(const itk::SmartPointer<itk::Image<int, 3>>&,
                                                                          const std::string&, int);
