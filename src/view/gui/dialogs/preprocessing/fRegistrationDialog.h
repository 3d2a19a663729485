#pragma once

#include "RegistrationParameters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <array>
#include <string>
#include <vector>

// The registration form: the mode, the options (metric, radii, iterations,
// degrees of freedom, fixed image, Generate Matrix), five rows of moving
// image, transformation matrix and output image (rows 2 to 5 revealed by "+"),
// and the Register, Reset and Cancel buttons. The five moving fields share one
// object name, as do their buttons; the members tell them apart.
class ui_fRegistrationDialog
{
public:
  static constexpr int RowCount = 5;

  QRadioButton* affineRadioButton = nullptr;
  QRadioButton* rigidRadioButton = nullptr;
  QRadioButton* deformableRadioButton = nullptr;
  QComboBox* metricComboBox = nullptr;
  QLabel* nccRadiusLabel = nullptr;
  QLineEdit* nccRadius = nullptr;
  QLineEdit* iterations = nullptr;
  QLineEdit* degreesOfFreedom = nullptr;
  QLineEdit* fixedFileName = nullptr;
  QPushButton* fixedFileButton = nullptr;
  QCheckBox* matrixRadioButton = nullptr;
  QPushButton* addMoreButton = nullptr;
  QGroupBox* matrixGroup = nullptr;
  // Rows 1 to 5 at indices 0 to 4.
  std::array<QLabel*, RowCount> movingLabels{};
  std::array<QLineEdit*, RowCount> movingInputImages{};
  std::array<QPushButton*, RowCount> movingInputFileButtons{};
  std::array<QLabel*, RowCount> matrixLabels{};
  std::array<QLineEdit*, RowCount> matrixFileNames{};
  std::array<QPushButton*, RowCount> matrixButtons{};
  std::array<QLabel*, RowCount> outputLabels{};
  std::array<QLineEdit*, RowCount> outputImageNames{};
  std::array<QPushButton*, RowCount> outputImageButtons{};
  QPushButton* confirm = nullptr;
  QPushButton* Reset = nullptr;
  QPushButton* Cancel = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

private:
  std::vector<QLabel*> m_labels;
};

namespace Ui
{
class fRegistrationDialog : public ui_fRegistrationDialog
{
};
} // namespace Ui

// Dialog of the image registration: a fixed image and up to five moving
// images, each with its output image and transformation matrix, the mode,
// metric, radii, iterations and degrees of freedom. It suggests output and
// matrix names from the two file names, offers to reuse the parameters of an
// earlier run of the same pair, and hands the job to the main window once
// every row in use is complete.
class fRegistrationDialog : public QDialog, private Ui::fRegistrationDialog
{
  Q_OBJECT

public:
  fRegistrationDialog();
  ~fRegistrationDialog() override;

  // Start folder of the pickers: the folder of the last file chosen. The main
  // window sets it before each showing.
  QString m_startPath;

  // Starts the form over with the fixed image and the first moving image
  // given (a mask on another grid than the image it belongs to), the output
  // and matrix named beside the moving image as a chosen moving file is.
  void FillFixedAndMovingFiles(const QString& fixedFile, const QString& movingFile);

signals:
  void RegistrationSignal(RegistrationParameters parameters);

public slots:
  void CancelButtonPressed();
  void ConfirmButtonPressed();
  void SelectFixedFile();
  void populateFields(std::string& configfilePath, std::string& matfilePath);
  void SelectMovingFile1();
  void SelectMovingFile2();
  void SelectMovingFile3();
  void SelectMovingFile4();
  void SelectMovingFile5();
  void SelectMovingOutputFile1();
  void SelectMovingOutputFile2();
  void SelectMovingOutputFile3();
  void SelectMovingOutputFile4();
  void SelectMovingOutputFile5();
  void SelectMatrixFile1();
  void SelectMatrixFile2();
  void SelectMatrixFile3();
  void SelectMatrixFile4();
  void SelectMatrixFile5();
  void SelectedAffineMode();
  void SelectedRigidMode();
  void SelectedDeformMode();
  void SelectedMetric(int index);
  void addMoreImages();
  void SelectGenerateMatrix(bool checked);
  void ResetButtonPressed();
  void setRadii(QString nccRadii);
  void getIterations(QString iterationsText);

private:
  // False (after the "Warning!" box) while no fixed image is named.
  bool FixedImageGiven();
  void SelectMovingFile(int row);
  // The moving image of a row with its suggested output and matrix names.
  void FillMovingRow(int row, const QString& file, const std::string& fixed);
  // A row whose names could not be formed: they are cleared for the user to
  // type, and an "Error" box says so.
  void LeaveNamesToUser(int row, const std::string& movingFile);
  void SelectOutputFile(int row);
  void SelectMatrixFile(int row);
  void ShowRow(int row, bool shown);
  // The folder of a chosen file becomes the pickers' start.
  void RememberFolderOf(const QString& file);
  // The mode, metric and numbers of the form; false after the "Error" box
  // naming a field whose text is not whole numbers.
  bool ReadOptions(RegistrationParameters& parameters);

  RegistrationParameters::Metric m_metric = RegistrationParameters::Metric::NMI;
  std::string m_radii = "5x5x5";
  std::string m_iterations = "100x50x5";
  int m_revealedRows = 0;
  const std::string m_matrixExtension = ".mat";
};
