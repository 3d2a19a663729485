/*
 * Registers the voxel record and its list types with Qt.
 */
#include "PointVal.h"

void RegisterPointValMetaTypes()
{
  qRegisterMetaType<PointVal>("PointVal");
  qRegisterMetaType<QList<PointVal>>("QList<PointVal>");
  qRegisterMetaType<std::vector<PointVal>>("std::vector<PointVal>");
}
