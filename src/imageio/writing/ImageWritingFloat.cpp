// Writing instances for float images of two, three and four dimensions.
#include "ImageWriting.hxx"

// Emits the bool form and the throwing form for one image type. ImageWriting.h declares these
// instances extern, so sources including only that header link against the code compiled here; a
// type dropped here would leave them with unresolved symbols.
#define TEVRA_WRITE_IMAGE_INSTANCE(pixel, dimension)                                                                   \
  template bool WriteImageFile<itk::Image<pixel, dimension>>(const itk::SmartPointer<itk::Image<pixel, dimension>>&,   \
                                                             const std::string&);                                      \
  template void WriteImageFileOrThrow<itk::Image<pixel, dimension>>(                                                   \
    const itk::SmartPointer<itk::Image<pixel, dimension>>&, const std::string&);
TEVRA_WRITE_IMAGE_INSTANCE(float, 2)
TEVRA_WRITE_IMAGE_INSTANCE(float, 3)
TEVRA_WRITE_IMAGE_INSTANCE(float, 4)
