/*
 * Builds the child widgets and layouts of the information strip and leaves pointers to them in
 * public fields. One call to setupUi creates the labels, button and edit fields, then places them
 * in two rows; makeField gives the three position fields their common look. The widget class
 * inherits the form, calls setupUi in its constructor, and only then connects signals and writes
 * values through the pointers.
 */
#pragma once

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// Form of the information strip under the views: two rows, the current
// image's geometry above and the cursor's voxel position and value below.
class Ui_fBottomImageInfoTip
{
public:
  // These pointers are null until setupUi has run. The strip owns the widgets as their Qt parent,
  // so nothing here deletes them.
  QLabel* fileNameLabel = nullptr;
  QLabel* sizeLabel = nullptr;
  QLabel* spacingLabel = nullptr;
  QLabel* originLabel = nullptr;
  QLabel* valueLabel = nullptr;
  QPushButton* updateButton = nullptr;
  QLineEdit* xField = nullptr;
  QLineEdit* zField = nullptr;
  QLineEdit* yField = nullptr;

  // Meant to run once per strip: a second call would create another set of widgets and redirect
  // the pointers to them, while the strip kept its first layout.
  void setupUi(QWidget* strip)
  {
    // A name the caller has already set is kept.
    if (strip->objectName().isEmpty())
    {
      strip->setObjectName(QStringLiteral("fBottomImageInfoTip"));
    }
    // Width of "---------" in the font of a new label: the width of every
    // field and of the "Update" button.
    const int width = QFontMetrics(QLabel().font()).horizontalAdvance(QStringLiteral("---------"));

    fileNameLabel = new QLabel(strip);
    fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    fileNameLabel->setFixedWidth(0); // holds the name without showing it
    sizeLabel = new QLabel(strip);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    spacingLabel = new QLabel(strip);
    spacingLabel->setObjectName(QStringLiteral("spacingLabel"));
    originLabel = new QLabel(strip);
    originLabel->setObjectName(QStringLiteral("originLabel"));
    valueLabel = new QLabel(strip);
    valueLabel->setObjectName(QStringLiteral("valueLabel"));
    updateButton = new QPushButton(QStringLiteral("Update"), strip);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    // As wide as the fields, unless its text needs more.
    updateButton->setFixedWidth(qMax(width, updateButton->sizeHint().width()));
    // Qt's default Tab order follows creation, here X, Z, Y, whereas the row below shows Y, Z, X.
    xField = makeField(strip, QStringLiteral("xField"), QStringLiteral("Right Panel"), width);
    zField = makeField(strip, QStringLiteral("zField"), QStringLiteral("Center Panel"), width);
    yField = makeField(strip, QStringLiteral("yField"), QStringLiteral("Left Panel"), width);

    // Constructed with the strip, this becomes its top-level layout; the two row layouts start
    // without a parent and belong to it once addLayout is called.
    auto* rows = new QVBoxLayout(strip);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);

    auto* geometryRow = new QHBoxLayout();
    geometryRow->addWidget(new QLabel(QStringLiteral("[X, Y, Z]   |   Image Size:"), strip));
    geometryRow->addWidget(sizeLabel);
    geometryRow->addWidget(new QLabel(QStringLiteral("|   Origin:"), strip));
    geometryRow->addWidget(originLabel);
    geometryRow->addWidget(new QLabel(QStringLiteral("|   Spacing:"), strip));
    geometryRow->addWidget(spacingLabel);
    geometryRow->addWidget(fileNameLabel);
    // The stretch takes the spare width, so the entries stay together at the left.
    geometryRow->addStretch();
    rows->addLayout(geometryRow);

    auto* cursorRow = new QHBoxLayout();
    cursorRow->addWidget(new QLabel(QStringLiteral("Current Slice:"), strip));
    cursorRow->addWidget(new QLabel(QStringLiteral("Y:"), strip));
    cursorRow->addWidget(yField);
    cursorRow->addWidget(new QLabel(QStringLiteral("Z:"), strip));
    cursorRow->addWidget(zField);
    cursorRow->addWidget(new QLabel(QStringLiteral("X:"), strip));
    cursorRow->addWidget(xField);
    cursorRow->addWidget(updateButton);
    cursorRow->addWidget(new QLabel(QStringLiteral("Value:"), strip));
    cursorRow->addWidget(valueLabel);
    cursorRow->addStretch();
    rows->addLayout(cursorRow);
  }

private:
  static QLineEdit* makeField(QWidget* strip, const QString& name, const QString& toolTip, int width)
  {
    auto* field = new QLineEdit(strip);
    field->setObjectName(name);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignCenter);
    field->setToolTip(toolTip);
    return field;
  }
};

namespace Ui
{
// Gives the form the name that the widget class inherits privately; Form() exposes the base class
// instead.
class fBottomImageInfoTip : public Ui_fBottomImageInfoTip
{
};
} // namespace Ui
