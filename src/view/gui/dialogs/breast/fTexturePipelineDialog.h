#pragma once

#include "TexturePipelineParameters.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>

// The breast texture pipeline form: the output folder, and Confirm and Cancel.
class ui_fTexturePipelineDialog
{
public:
  QGridLayout* gridLayout = nullptr;
  QLineEdit* outputDirName = nullptr;
  QPushButton* outputDirButton = nullptr;
  QPushButton* Confirm = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fTexturePipelineDialog : public ui_fTexturePipelineDialog
{
};
} // namespace Ui

// Dialog of the breast texture feature pipeline: the output folder of the tool
// that the main window runs on the selected mammogram.
class fTexturePipelineDialog : public QDialog, private Ui::fTexturePipelineDialog
{
  Q_OBJECT

public:
  fTexturePipelineDialog();
  ~fTexturePipelineDialog() override;

  // Start folder of the output picker; the main window sets it before each
  // showing, and a pick moves it to the chosen folder's absolute path.
  QString m_startPath;

signals:
  void RunTextureFeaturePipeline(TexturePipelineParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectOutputDirectory();
};
