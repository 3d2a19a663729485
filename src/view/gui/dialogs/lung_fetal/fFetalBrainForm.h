#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The fetal ventriculomegaly form: the single-subject group with Segment and
// Predict, the training group with its two folders, and the Confirm and Cancel
// buttons, each group untitled. The two mode buttons lie in different groups,
// so the dialog itself keeps them exclusive.
class ui_fFetalBrain
{
public:
  QGridLayout* inputgridLayout = nullptr;
  QGroupBox* singleSubjectGroup = nullptr;
  QRadioButton* existingClassification = nullptr;
  QPushButton* Segment = nullptr;
  QPushButton* Predict = nullptr;
  QGroupBox* trainingGroup = nullptr;
  QRadioButton* createModel = nullptr;
  QLabel* inputDirectoryLabel = nullptr;
  QLineEdit* DirectoryName = nullptr;
  QPushButton* TrainingSubDirButton = nullptr;
  QLabel* outputDirectoryLabel = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QGroupBox* buttonGroup = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fFetalBrain : public ui_fFetalBrain
{
};
} // namespace Ui
