#pragma once

#include "WhiteStripeParameters.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <string>

// The WhiteStripe form: the image modality, the normalisation parameters as
// texts (each under a validator that limits typing), the skull-stripped or
// axial-slicing choice with its two slice fields, the output file, and
// Confirm and Cancel.
class ui_fWhiteStripe
{
public:
  QComboBox* modalityComboBox = nullptr;
  QLineEdit* twsWidth = nullptr;
  QLineEdit* tissuesMax = nullptr;
  QLineEdit* smoothMax = nullptr;
  QLineEdit* smoothDelta = nullptr;
  QLineEdit* histSize = nullptr;
  QRadioButton* skullStrippedRadioButton = nullptr;
  QRadioButton* axialSlicingRadioButton = nullptr;
  QLineEdit* sliceStartZ = nullptr;
  QLineEdit* sliceStopZ = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

private:
  QLabel* m_modalityLabel = nullptr;
  std::vector<QLabel*> m_parameterLabels;
};

namespace Ui
{
class fWhiteStripeObj : public ui_fWhiteStripe
{
};
} // namespace Ui

// Dialog of the WhiteStripe intensity normalisation: the parameters, the
// slices to use and the output file for the image selected in the main
// window. It checks nothing: Confirm converts the texts and hands them on.
class fWhiteStripeObj : public QDialog, private Ui::fWhiteStripeObj
{
  Q_OBJECT

public:
  fWhiteStripeObj();
  ~fWhiteStripeObj() override;

  // Start folder of the output picker and of the default output name, ending
  // in "/"; the main window sets it before each showing.
  QString m_startPath;

  // What the main window sets before each showing: the output file offered,
  // and the modality (index 0 "T1 Image", 1 "T2 Image").
  void SetOutputFile(const QString& file);
  void SetModalityIndex(int index);

signals:
  void RunWhiteStripe(WhiteStripeParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectOutputImage();
  void T1ComboBoxInvoked(int index);
  void SetSkullStrippedImage();
  void SetAxialSlicingNeeded();

private:
  bool m_T1Image = true;
};
