/*
 * Builds the main window's widgets and layouts in code. setupUi creates the central widget first,
 * because the frames, the image slider and the window/level group take it as parent, then fills
 * the group and sets the texts through retranslateUi. The two private helpers produce the repeated
 * parts: makeViewFrame a stretching frame with its grid and slider, makeSpinBox a number field
 * inside the group. Placing the frames and the group is left to the window.
 */
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QStatusBar>
#include <QWidget>

// Form of the main window: the central area with its three view frames (each
// with a vertical slider; the window puts them in the views' widget), the
// image slider above them, the window/level
// group that the window places under the views, and the status bar. It owns
// no logic; its widgets are Qt children of the window.
class Ui_fMainWindow
{
public:
  // Each pointer stays null until setupUi has run, so nothing may use them before that call.
  QWidget* centralWidget = nullptr;
  QGridLayout* gridLayout = nullptr;
  QWidget* coronalViewFrame = nullptr;
  QWidget* axialViewFrame = nullptr;
  QWidget* sagittalViewFrame = nullptr;
  QGridLayout* coronalViewGrid = nullptr;
  QGridLayout* axialViewGrid = nullptr;
  QGridLayout* sagittalViewGrid = nullptr;
  QSlider* coronalViewSlider = nullptr;
  QSlider* axialViewSlider = nullptr;
  QSlider* sagittalViewSlider = nullptr;
  QSlider* imageSlider = nullptr;
  QGroupBox* windowLevelGroup = nullptr;
  QGridLayout* windowLevelGrid = nullptr;
  QDoubleSpinBox* windowSpinBox = nullptr;
  QDoubleSpinBox* levelSpinBox = nullptr;
  QComboBox* presetComboBox = nullptr;
  QDoubleSpinBox* thresholdSpinBox = nullptr;
  QLabel* windowLabel = nullptr;
  QLabel* levelLabel = nullptr;
  QLabel* presetLabel = nullptr;
  QLabel* thresholdLabel = nullptr;
  QStatusBar* statusBar = nullptr;

  void setupUi(QMainWindow* window)
  {
    if (window->objectName().isEmpty())
    {
      window->setObjectName(QStringLiteral("fMainWindow"));
    }
    centralWidget = new QWidget(window);
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(2);
    gridLayout->setContentsMargins(2, 2, 2, 2);
    // Keeps the central widget from shrinking below the minimum size its layout computes.
    gridLayout->setSizeConstraint(QLayout::SetMinimumSize);

    // The grid and slider members are passed by reference and filled in by the helper.
    coronalViewFrame = makeViewFrame(coronalViewGrid, coronalViewSlider);
    axialViewFrame = makeViewFrame(axialViewGrid, axialViewSlider);
    axialViewFrame->setMinimumSize(256, 256);
    sagittalViewFrame = makeViewFrame(sagittalViewGrid, sagittalViewSlider);
    // The frames go side by side into the views' widget, in row 2 (the
    // window's createViews).

    imageSlider = new QSlider(Qt::Horizontal, centralWidget);
    // The minimum stays at QSlider's default of 0, so the range starts out as 0 to 45.
    imageSlider->setMaximum(45);
    imageSlider->setPageStep(1);
    imageSlider->setSliderPosition(5);
    // Row 1, across columns 0 to 2; row 0 receives nothing here.
    gridLayout->addWidget(imageSlider, 1, 0, 1, 3);

    windowLevelGroup = new QGroupBox(centralWidget);
    windowLevelGrid = new QGridLayout(windowLevelGroup);
    windowLabel = new QLabel(windowLevelGroup);
    levelLabel = new QLabel(windowLevelGroup);
    levelLabel->setAlignment(Qt::AlignCenter);
    presetLabel = new QLabel(windowLevelGroup);
    thresholdLabel = new QLabel(windowLevelGroup);
    thresholdLabel->setAlignment(Qt::AlignCenter);
    // The group must exist by now, since makeSpinBox uses it as parent. One step takes 40 to 50;
    // the threshold field below moves by 1.
    windowSpinBox = makeSpinBox(-66000, 66000, 10);
    levelSpinBox = makeSpinBox(-66000, 66000, 10);
    thresholdSpinBox = makeSpinBox(-99999, 99999, 1);
    presetComboBox = new QComboBox(windowLevelGroup);
    presetComboBox->setMaximumWidth(100);
    windowLevelGrid->addWidget(windowLabel, 0, 0);
    windowLevelGrid->addWidget(windowSpinBox, 0, 1);
    windowLevelGrid->addWidget(levelLabel, 0, 2);
    windowLevelGrid->addWidget(levelSpinBox, 0, 3);
    windowLevelGrid->addWidget(presetLabel, 1, 0);
    windowLevelGrid->addWidget(presetComboBox, 1, 1);
    windowLevelGrid->addWidget(thresholdLabel, 1, 2);
    windowLevelGrid->addWidget(thresholdSpinBox, 1, 3);

    // Installed as the window's status bar by the window itself.
    statusBar = new QStatusBar();

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
  }

  // Sets texts and creates nothing, so it can be called again after a language change, but not
  // before the labels exist.
  void retranslateUi(QMainWindow* window)
  {
    window->setWindowTitle(QCoreApplication::translate("fMainWindow", "fMainWindow"));
    windowLabel->setText(QCoreApplication::translate("fMainWindow", "Window"));
    levelLabel->setText(QCoreApplication::translate("fMainWindow", "Level"));
    presetLabel->setText(QCoreApplication::translate("fMainWindow", "Preset"));
    thresholdLabel->setText(QCoreApplication::translate("fMainWindow", "Threshold"));
  }

private:
  QWidget* makeViewFrame(QGridLayout*& grid, QSlider*& slider)
  {
    auto* frame = new QWidget(centralWidget);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(20);
    policy.setVerticalStretch(20);
    frame->setSizePolicy(policy);
    grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    slider = new QSlider(Qt::Vertical, frame);
    // Column 0 stays free here, to the left of the slider.
    grid->addWidget(slider, 0, 1);
    return frame;
  }

  QDoubleSpinBox* makeSpinBox(double minimum, double maximum, double step)
  {
    auto* box = new QDoubleSpinBox(windowLevelGroup);
    box->setDecimals(3);
    // Replaces Qt's default range of 0 to 99.99, which would clamp negative and larger values.
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    return box;
  }
};

namespace Ui
{
// Adds no members; the namespace lets it share its name with the window class.
class fMainWindow : public Ui_fMainWindow
{
};
} // namespace Ui
