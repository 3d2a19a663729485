#pragma once

#include "PerfusionPCAParameters.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

// The perfusion PCA form: the two modes, the input, output and parameters
// folders, the optional number of PCA images or variance threshold, the note
// that the application keeps the interface busy, and Confirm and Cancel.
class ui_fPCADialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QRadioButton* extractParametersRadioButton = nullptr;
  QRadioButton* applyParametersRadioButton = nullptr;
  QLabel* inputDirectoryLabel = nullptr;
  QLineEdit* inputDirectoryName = nullptr;
  QPushButton* inputDirectoryButton = nullptr;
  QLabel* outputDirectoryLabel = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QLabel* parametersDirectoryLabel = nullptr;
  QLineEdit* parametersDirectoryName = nullptr;
  QPushButton* parametersDirectoryButton = nullptr;
  QGroupBox* optionsGroup = nullptr;
  QLabel* numberOfImagesLabel = nullptr;
  QLineEdit* numberOfImagesName = nullptr;
  QLabel* varianceLabel = nullptr;
  QLineEdit* varianceName = nullptr;
  QLabel* busyNote = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fPCADialog : public ui_fPCADialog
{
};
} // namespace Ui

// Dialog of the perfusion PCA application: extract new PCA parameters from the
// subjects of a folder, or apply extracted parameters to them, optionally with
// a number of PCA images or a variance threshold. Confirm checks the folders,
// creates a missing output folder and hands the field texts to the main window.
class fPCADialog : public QDialog, private Ui::fPCADialog
{
  Q_OBJECT

public:
  fPCADialog();
  ~fPCADialog() override;

  // Start location of the dialog's pickers; nothing sets it.
  QString m_startPath;

signals:
  void ExistingModelBasedPCAEstimate(PerfusionPCAParameters parameters);
  void TrainNewPCAModel(PerfusionPCAParameters parameters);

public slots:
  void OnSelectInputDirectory();
  void OnSelectOutputDirectory();
  void OnSelectPCAParametersDirectory();
  void OnPCAModeChanged(int mode);
  void OnNumberPCAImagesChanged(const QString& text);
  void OnVarianceChanged(const QString& text);
  void OnConfirmButtonPressed();
  void CancelButtonPressed();

private:
  // Extract new parameters (id 0) or apply extracted ones (id 1).
  QButtonGroup* m_modeGroup = nullptr;
};
