// Conversions of VTK image data into ITK images of float and double voxels.
#include "VtkToItkImage.hxx"

TEVRA_VTK_TO_ITK_INSTANCE(float)
TEVRA_VTK_TO_ITK_INSTANCE(double)
