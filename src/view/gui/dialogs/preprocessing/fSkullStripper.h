#pragma once

#include "SkullStrippingParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The skull stripping form: the reference atlas and its brain mask, the image
// to strip, the output file, the note that the application keeps the
// interface busy, and Confirm and Cancel.
class ui_fSkullStripper
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* referenceImageName = nullptr;
  QPushButton* referenceImageButton = nullptr;
  QLineEdit* referenceMaskName = nullptr;
  QPushButton* testSubjectsDirectoryButton = nullptr;
  QLineEdit* inputImageName = nullptr;
  QPushButton* inputImageButton = nullptr;
  QLineEdit* outputImageName = nullptr;
  QPushButton* outputImageButton = nullptr;
  QLabel* noteLabel = nullptr;
  QLabel* atlasHelp = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fSkullStripper : public ui_fSkullStripper
{
};
} // namespace Ui

// Dialog of the atlas-based skull stripping: the reference atlas and its brain
// mask (pre-filled with the shipped atlas files when this build has them), the
// image to strip and the file to write. Confirm checks that the three inputs
// are files (an empty field is asked for, a name that is not a file is said
// not to exist) and hands the four paths to the main window.
class fSkullStripper : public QDialog, private Ui::fSkullStripper
{
  Q_OBJECT

public:
  fSkullStripper();
  ~fSkullStripper() override;

  // Start location of the four pickers: the last file chosen with any of them.
  QString m_startPath;

signals:
  void RunSkullStripping(SkullStrippingParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void OpenReferenceImage();
  void OpenReferenceMaskImage();
  void OpenInputImage();
  void SelectOutputImage();
};
