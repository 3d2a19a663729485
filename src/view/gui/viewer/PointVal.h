#pragma once

#include <QList>
#include <QMetaType>

#include <vector>

// The record of one changed drawing-mask voxel: its voxel indices and the mask
// value it had before the change (truncated to int). Drawing collects them per
// stroke; the main window keeps one list per stroke to undo it.
struct PointVal
{
  int x = 0;
  int y = 0;
  int z = 0;
  int value = 0;

  PointVal() = default;
  PointVal(int xIndex, int yIndex, int zIndex, int previousValue)
    : x(xIndex), y(yIndex), z(zIndex), value(previousValue)
  {
  }
  bool operator==(const PointVal& other) const
  {
    return x == other.x && y == other.y && z == other.z && value == other.value;
  }
};

Q_DECLARE_METATYPE(PointVal)
Q_DECLARE_METATYPE(std::vector<PointVal>)

// Registers "PointVal" and the list types with Qt's meta-type system so that
// records travel in QVariants and queued signals. Safe to call repeatedly.
void RegisterPointValMetaTypes();
