// Conversions of VTK image data into ITK images of short and unsigned short voxels.
#include "VtkToItkImage.hxx"

TEVRA_VTK_TO_ITK_INSTANCE(short)
TEVRA_VTK_TO_ITK_INSTANCE(unsigned short)
