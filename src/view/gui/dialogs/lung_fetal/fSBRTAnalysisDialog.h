#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

// The prognostic modelling form: the model folder, the pretrained-model link,
// the two result rows (never shown) and Ok.
class Ui_fSBRTAnalysisDialog
{
public:
  QVBoxLayout* verticalLayout = nullptr;
  QLabel* modelDirLabel = nullptr;
  QLineEdit* modelDirLineEdit = nullptr;
  QPushButton* modelDirBtn = nullptr;
  QLabel* label = nullptr;
  QLabel* survivalLabel = nullptr;
  QLineEdit* survivalValue = nullptr;
  QLabel* nodalfailureLabel = nullptr;
  QLineEdit* nodalFailureValue = nullptr;
  QPushButton* okButton = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

namespace Ui
{
class fSBRTAnalysisDialog : public Ui_fSBRTAnalysisDialog
{
};
} // namespace Ui

// Dialog of the lung SBRT prognostic modelling: the model folder, handed to the
// main window through an accepted exec() (the main window reads m_startPath
// afterwards), and the offer of a pretrained model for download.
class fSBRTAnalysisDialog : public QDialog, private Ui::fSBRTAnalysisDialog
{
  Q_OBJECT

public:
  fSBRTAnalysisDialog();
  ~fSBRTAnalysisDialog() override;

  // Start folder of the model folder picker and, after Ok, the model folder.
  QString m_startPath;
  // Download address of the pretrained model, written by the main window.
  std::string m_modelLink;

  // The predicted risks in their (hidden) result rows.
  // Kept for code that drives this part of the window from outside.
  void SetSurvivalValue(float value);
  // Kept for code that drives this part of the window from outside.
  void SetNodalFailureValue(float value);

signals:
  void DownloadUrl(QUrl url);

public slots:
  void OnOKButtonClicked();
  void OnURLClicked(const QString& link);
  void OnSelectModelBtnClicked();
  void OnCancelButtonClicked();
};
