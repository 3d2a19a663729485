// Conversions of VTK image data into ITK images of char and unsigned char voxels.
#include "VtkToItkImage.hxx"

TEVRA_VTK_TO_ITK_INSTANCE(char)
TEVRA_VTK_TO_ITK_INSTANCE(unsigned char)
