#pragma once

#include "SbrtParameters.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QVBoxLayout>
#include <string>

// The lung nodule form: the optional seed image, the nodule's label value, and
// Ok and Cancel.
class Ui_fSBRTNoduleDialog
{
public:
  QVBoxLayout* verticalLayout = nullptr;
  QLabel* seedImageLabel = nullptr;
  QLineEdit* seedImageName = nullptr;
  QPushButton* seedImageBrowseButton = nullptr;
  QLabel* labelValueLabel = nullptr;
  QSpinBox* labelValueSpinBox = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fSBRTNoduleDialog : public Ui_fSBRTNoduleDialog
{
};
} // namespace Ui

// Dialog of the lung nodule segmentation on the loaded CT and PET images: an
// optional seed image and the nodule's label value, handed to the main window
// after the dialog has closed.
class fSBRTNoduleDialog : public QDialog, private Ui::fSBRTNoduleDialog
{
  Q_OBJECT

public:
  fSBRTNoduleDialog();
  ~fSBRTNoduleDialog() override;

  // Start folder of the seed image picker; the main window sets it before each
  // showing.
  QString m_startPath;

signals:
  void SBRTNoduleParamReady(SbrtNoduleParameters parameters);

public slots:
  void OnOKButtonClicked();
  void OnCancelButtonClicked();
  void OnSeedImageBrowseButtonClicked();
};
