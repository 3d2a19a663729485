// Conversions of VTK image data into ITK images of int and unsigned int voxels.
#include "VtkToItkImage.hxx"

TEVRA_VTK_TO_ITK_INSTANCE(int)
TEVRA_VTK_TO_ITK_INSTANCE(unsigned int)
