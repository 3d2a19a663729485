#pragma once

#include "HistogramMatchingParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The histogram matching form: the reference image, the image to match, the
// output file, and Confirm and Cancel.
class ui_fHistoMatcher
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* referenceImageName = nullptr;
  QPushButton* referenceImageButton = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fHistoMatcher : public ui_fHistoMatcher
{
};
} // namespace Ui

// Dialog of the histogram matching: a reference image, the image whose
// intensity histogram is matched to it, and the output file, handed to the
// main window.
class fHistoMatcher : public QDialog, private Ui::fHistoMatcher
{
  Q_OBJECT

public:
  fHistoMatcher();
  ~fHistoMatcher() override;

  // Start folder of the pickers and of the suggested output name; the main
  // window sets it before each showing, and every pick moves it to the
  // folder of the chosen file.
  QString m_startPath;

  // The output file the dialog offers; the main window sets it before each
  // showing.
  void SetOutputFile(const QString& file);

signals:
  void RunHistogramMatching(HistogramMatchingParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenReferenceImage();
  void OpenInputImage();
  void SelectOutputImage();
};
