/*
 * Holds the pointers to the training dialog's widgets, so that the code that builds the form and
 * the dialog that reads it share one set of names. Each pointer starts null and must be assigned
 * before use, the usual task of setupUi in Qt forms. The class declares no destructor and so
 * deletes no widget; their lifetime rests with Qt's parent ownership. Ui::fTrainingSimulator adds
 * only the namespaced name by which a dialog can take the form.
 */
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

// The training module form: input files, classifier, parameter optimisation
// and internal cross-validation, random-forest parameters, feature selection,
// configuration (cross-validation, training, testing), output folder, the
// buttons and a progress bar.
class ui_fTrainingSimulator
{
public:
  QGroupBox* inputGroup = nullptr;
  QLineEdit* inputFeaturesName = nullptr;
  QPushButton* inputFeaturesButton = nullptr;
  QLineEdit* inputTargetName = nullptr;
  QPushButton* inputTargetButton = nullptr;

  QGroupBox* classificationGroup = nullptr;
  // Qt makes radio buttons with the same parent widget exclude one another, so these nine act as
  // one choice only while they share a parent or a button group.
  QRadioButton* svmLinearRadioButton = nullptr;
  QRadioButton* svmRbfRadioButton = nullptr;
  QRadioButton* svmPolynomialRadioButton = nullptr;
  QRadioButton* svmSigmoidRadioButton = nullptr;
  QRadioButton* svmChiSquaredRadioButton = nullptr;
  QRadioButton* svmIntersectionRadioButton = nullptr;
  QRadioButton* randomForestRadioButton = nullptr;
  QRadioButton* sgdSvmRadioButton = nullptr;
  QRadioButton* boostedTreesRadioButton = nullptr;

  QGroupBox* optimizationGroup = nullptr;
  QCheckBox* optimizationCheckBox = nullptr;
  QRadioButton* resubstitutionRadioButton = nullptr;
  QRadioButton* fiveFoldRadioButton = nullptr;
  QLabel* cMinimumLabel = nullptr;
  QDoubleSpinBox* cMinimumSpinBox = nullptr;
  QLabel* cMaximumLabel = nullptr;
  QDoubleSpinBox* cMaximumSpinBox = nullptr;
  QLabel* gammaMinimumLabel = nullptr;
  QDoubleSpinBox* gammaMinimumSpinBox = nullptr;
  QLabel* gammaMaximumLabel = nullptr;
  QDoubleSpinBox* gammaMaximumSpinBox = nullptr;

  QGroupBox* randomForestGroup = nullptr;
  QLabel* terminationAccuracyLabel = nullptr;
  QDoubleSpinBox* terminationAccuracySpinBox = nullptr;
  QLabel* maximumIterationsLabel = nullptr;
  QSpinBox* maximumIterationsSpinBox = nullptr;

  QGroupBox* featureSelectionGroup = nullptr;
  QRadioButton* forwardSelectionRadioButton = nullptr;
  QRadioButton* effectSizeSelectionRadioButton = nullptr;
  QRadioButton* recursiveEliminationRadioButton = nullptr;
  QRadioButton* randomForestSelectionRadioButton = nullptr;
  QRadioButton* reliefFSelectionRadioButton = nullptr;
  // The group has a single count beside its five method buttons, so the number is to be read
  // together with the chosen method.
  QSpinBox* numberOfFeaturesSpinBox = nullptr;

  QGroupBox* configurationGroup = nullptr;
  QRadioButton* crossValidationRadioButton = nullptr;
  QLabel* cvLabel = nullptr;
  // A line edit, not a spin box: it holds text, so the reader has to convert it and deal with
  // empty or non-numeric input.
  QLineEdit* cvValue = nullptr;
  QRadioButton* trainingRadioButton = nullptr;
  QRadioButton* testingRadioButton = nullptr;
  QCheckBox* validateCheckBox = nullptr;
  QLabel* modelDirectoryLabel = nullptr;
  QLineEdit* mSplitModelDirectory = nullptr;
  QPushButton* mSplitModelDirectoryButton = nullptr;

  QGroupBox* outputGroup = nullptr;
  QLineEdit* outputDirectoryName = nullptr;
  QPushButton* outputDirectoryButton = nullptr;
  QPushButton* confirm = nullptr;
  QPushButton* Cancel = nullptr;
  QProgressBar* progressBar = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

private:
  // Captions that only the form's own methods can reach; being private, they are closed even to
  // the derived Ui class.
  QLabel* m_featuresLabel = nullptr;
  QLabel* m_targetLabel = nullptr;
  QLabel* m_optimizeLabel = nullptr;
  QLabel* m_crossValidationLabel = nullptr;
  QLabel* m_validateLabel = nullptr;
};

namespace Ui
{
class fTrainingSimulator : public ui_fTrainingSimulator
{
};
} // namespace Ui
