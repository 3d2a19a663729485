#include "fBottomImageInfoTip.h"

#include "ApplicationDialogForm.h"

#include <cmath>

namespace
{
// Three values, each followed by two blanks, then two more.
QString threeValues(const QString& a, const QString& b, const QString& c)
{
  return a + "  " + b + "  " + c + "    ";
}

QString fixed3(double value)
{
  return QString::number(value, 'f', 3);
}

// Voxel positions are shown truncated towards zero ("-0" never shows).
QString truncated(double value)
{
  return QString::number(std::trunc(value) + 0.0, 'f', 0);
}
} // namespace

fBottomImageInfoTip::fBottomImageInfoTip(QWidget* parent) : QWidget(parent)
{
  setupUi(this);
  connect(updateButton, SIGNAL(clicked()), this, SLOT(pixelPosButtonClicked()));
  connect(xField, SIGNAL(returnPressed()), this, SLOT(pixelPosButtonClicked()));
  connect(yField, SIGNAL(returnPressed()), this, SLOT(pixelPosButtonClicked()));
  connect(zField, SIGNAL(returnPressed()), this, SLOT(pixelPosButtonClicked()));
}

fBottomImageInfoTip::~fBottomImageInfoTip() = default;

void fBottomImageInfoTip::setFileName(QString fileName)
{
  fileNameLabel->setText(fileName);
}

void fBottomImageInfoTip::setSizePixel(double x, double y, double z)
{
  sizeLabel->setText(threeValues(truncated(x), truncated(y), truncated(z)));
}

void fBottomImageInfoTip::setOrigin(double x, double y, double z)
{
  originLabel->setText(threeValues(fixed3(x), fixed3(y), fixed3(z)));
}

void fBottomImageInfoTip::setSpacing(double x, double y, double z)
{
  spacingLabel->setText(threeValues(fixed3(x), fixed3(y), fixed3(z)));
}

void fBottomImageInfoTip::setCurrentInfo(int, double, double, double, double X, double Y, double Z, double value)
{
  xField->setText(truncated(X));
  yField->setText(truncated(Y));
  zField->setText(truncated(Z));
  setIntensityValue(value);
}

void fBottomImageInfoTip::setZSlicePosition(int zSlice)
{
  zField->setText(QString::number(zSlice));
}

void fBottomImageInfoTip::setIntensityValue(double value)
{
  valueLabel->setText(QString::number(value, 'g', 6));
}

void fBottomImageInfoTip::pixelPosButtonClicked()
{
  // Each field must hold a number (in the C locale): the first that does not
  // is named in the "Error" box and the cursor stays. The main window checks
  // the range.
  const auto x = numberInField(xField, QStringLiteral("X"), this);
  const auto y = x ? numberInField(yField, QStringLiteral("Y"), this) : std::nullopt;
  const auto z = y ? numberInField(zField, QStringLiteral("Z"), this) : std::nullopt;
  if (z)
  {
    emit MoveSlicerCursor(*x, *y, *z, 1);
  }
}
