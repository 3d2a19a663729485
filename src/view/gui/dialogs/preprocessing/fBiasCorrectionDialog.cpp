/*
 * Lets the user choose a bias correction method, six numeric options and an output file, and sends
 * them out as one parameter struct. The options live as text in line edits and are parsed on
 * confirming, while the method is kept in m_method, which the radio button group updates through
 * SelectedMode. The input image is neither asked for nor passed along, so the receiver of the
 * signal must know which one is meant. m_startPath has to be set before the output picker opens,
 * since it supplies both the folder and the start of the suggested name.
 */
#include "fBiasCorrectionDialog.h"

#include "ApplicationDialogForm.h"
#include "MessageBoxes.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <tuple>

// The group boxes and their captions are locals because later code does not need to reach them;
// the dialog owns them through Qt's parent links, so they outlive this function.
void ui_fBiasCorrectionDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fBiasCorrectorDialog"));
  }
  dialog->resize(420, 400);
  dialog->setModal(true);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));

  auto* method = new QGroupBox(QStringLiteral("Method"), dialog);
  auto* methodGrid = new QGridLayout(method);
  auto* n3Label = newFormLabel(method, QStringLiteral("N3"), Qt::AlignLeft | Qt::AlignVCenter);
  n3Label->setObjectName(QStringLiteral("mode_N3Label"));
  auto* n4Label = newFormLabel(method, QStringLiteral("N4"), Qt::AlignLeft | Qt::AlignVCenter);
  n4Label->setObjectName(QStringLiteral("mode_N4Label"));
  n3RadioButton = newFormRadioButton(method, "n3RadioButton", QString());
  n4RadioButton = newFormRadioButton(method, "n4RadioButton", QString());
  modeButtonGroup = new QButtonGroup(dialog);
  modeButtonGroup->setExclusive(true);
  // The ids 0 and 1 are what idClicked hands to SelectedMode, which maps 0 to N3 and 1 to N4, so
  // they must be changed in both places together.
  modeButtonGroup->addButton(n3RadioButton, 0);
  modeButtonGroup->addButton(n4RadioButton, 1);
  methodGrid->addWidget(n3Label, 0, 0);
  methodGrid->addWidget(n3RadioButton, 0, 1);
  methodGrid->addWidget(n4Label, 1, 0);
  methodGrid->addWidget(n4RadioButton, 1, 1);
  // What the choice means, so that the preselected N4 is understood.
  methodHint = newFormLabel(method,
                            QStringLiteral("N4 (chosen) is the usual correction of MR intensity non-uniformity; "
                                           "N3 is its predecessor, which is not built in: choosing it runs N4 "
                                           "with the same options. The defaults suit most brain MR images."),
                            Qt::AlignLeft | Qt::AlignVCenter);
  methodHint->setObjectName(QStringLiteral("methodHint"));
  methodHint->setWordWrap(true);
  methodGrid->addWidget(methodHint, 2, 0, 1, 2);

  auto* options = new QGroupBox(QStringLiteral("Options"), dialog);
  auto* optionsGrid = new QGridLayout(options);
  optionsGrid->setObjectName(QStringLiteral("optionsGridLayout"));
  // Each entry holds the object name, the caption and the address of the member pointer to fill,
  // so one loop can create the fields and assign the members. The order here is the order on
  // screen, rows 0 to 5.
  const std::tuple<const char*, const char*, QLineEdit**> fields[] = {
    { "options_splineOrderName", "Spline order", &options_splineOrderName },
    { "options_otsuBinsName", "Otsu bins", &options_otsuBinsName },
    { "options_maxIterationsName", "Max Iterations", &options_maxIterationsName },
    { "options_fittingLevelsName", "Fitting levels", &options_fittingLevelsName },
    { "options_filterNoiseName", "Filter noise", &options_filterNoiseName },
    { "options_fwhmName", "FWHM", &options_fwhmName }
  };
  int row = 0;
  for (const auto& field : fields)
  {
    *std::get<2>(field) = newFormLineEdit(options, std::get<0>(field));
    optionsGrid->addWidget(newFormLabel(options, QString::fromLatin1(std::get<1>(field))), row, 0);
    // The increment sits in the second call, so a caption and its field share a row before the
    // next option moves down.
    optionsGrid->addWidget(*std::get<2>(field), row++, 1);
  }

  outputImageName = newFormLineEdit(dialog, "outputImageName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(method, 0, 0, 1, 2);
  gridLayout->addWidget(options, 1, 0, 1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputImageName, outputImageButton), 2, 0, 1,
    2);
  gridLayout->addWidget(confirm, 3, 0);
  gridLayout->addWidget(Cancel, 3, 1);
  retranslateUi(dialog);
}

// Translations are looked up under "fBiasCorrectorDialog", which differs from the class name, so a
// translation must use that context. The group titles and option captions are fixed English text
// and do not pass through here.
void ui_fBiasCorrectionDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fBiasCorrectorDialog", "Bias Correction"));
  confirm->setText(QCoreApplication::translate("fBiasCorrectorDialog", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fBiasCorrectorDialog", "Cancel"));
}

fBiasCorrectionDialog::fBiasCorrectionDialog()
{
  setupUi(this);
  // This dialog keeps its context-help button.
  setModal(true);
  // N4 is chosen to start with: Confirm is usable at once.
  n4RadioButton->setChecked(true);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
  // idClicked comes from a user's click, not from setChecked, so the preselection above never
  // reaches SelectedMode. The two agree because m_method is itself initialised to N4; preselecting
  // the other button means changing that initial value as well.
  connect(modeButtonGroup, SIGNAL(idClicked(int)), this, SLOT(SelectedMode(int)));
  LoadDefaultParameters();
}

fBiasCorrectionDialog::~fBiasCorrectionDialog() = default;

// The same defaults serve both methods.
void fBiasCorrectionDialog::LoadDefaultParameters()
{
  options_splineOrderName->setText(QString::number(3));
  options_otsuBinsName->setText(QString::number(10));
  options_maxIterationsName->setText(QString::number(100));
  options_fittingLevelsName->setText(QString::number(4));
  // The float is widened to double and printed with six significant digits, so 0.01f, stored as
  // about 0.0099999998, still shows as 0.01, and 0.15f below as 0.15.
  options_filterNoiseName->setText(QString::number(0.01f));
  options_fwhmName->setText(QString::number(0.15f));
}

void fBiasCorrectionDialog::CancelButtonPressed()
{
  close();
}

// Validates first, then packs the values, emits and closes; both early returns leave the dialog
// open so the entry can be corrected.
void fBiasCorrectionDialog::ConfirmButtonPressed()
{
  if (outputImageName->text().isEmpty())
  {
    showModalMessage("Please specify the output file.", this, "Error");
    return;
  }
  // Every option is read before any is judged; no range is checked.
  bool splineOrderRead = false;
  bool otsuBinsRead = false;
  bool maxIterationsRead = false;
  bool fittingLevelsRead = false;
  bool filterNoiseRead = false;
  bool fwhmRead = false;
  // The flags are needed because toInt and toFloat return 0 on failure, which could not be told
  // from a typed 0. An empty field fails, and so does 3.5 in a whole-number option. toFloat
  // expects a decimal point whatever the system's locale, so 0,01 fails while a plain 1 is
  // accepted.
  const int splineOrder = options_splineOrderName->text().toInt(&splineOrderRead, 10);
  const int otsuBins = options_otsuBinsName->text().toInt(&otsuBinsRead, 10);
  const int maxIterations = options_maxIterationsName->text().toInt(&maxIterationsRead, 10);
  const int fittingLevels = options_fittingLevelsName->text().toInt(&fittingLevelsRead, 10);
  const float filterNoise = options_filterNoiseName->text().toFloat(&filterNoiseRead);
  const float fwhm = options_fwhmName->text().toFloat(&fwhmRead);
  // One unreadable option is enough to block the run, and the single message covers all six
  // without naming the one that failed.
  if (!(splineOrderRead && otsuBinsRead && maxIterationsRead && fittingLevelsRead && filterNoiseRead && fwhmRead))
  {
    showModalMessage("Check your parameters: parameters should be numeric. Spline order, Otsu bins, max iterations, "
                     "and fitting levels should be integers. Filter noise and fwhm should be floating-point values.",
                     this, "Error");
    return;
  }
  BiasCorrectionParameters parameters;
  parameters.method = m_method;
  parameters.outputFile = outputImageName->text().toStdString();
  parameters.splineOrder = splineOrder;
  parameters.otsuBins = otsuBins;
  parameters.maxIterations = maxIterations;
  parameters.fittingLevels = fittingLevels;
  parameters.filterNoise = filterNoise;
  parameters.fwhm = fwhm;
  emit CallBiasCorrection(parameters);
  close();
}

// A cancelled pick empties the field, so the next Confirm asks for the file.
void fBiasCorrectionDialog::SelectOutputImage()
{
  // Folder and file name are joined without a separator, so m_startPath must end with one: /data/
  // suggests /data/biasCorrect.nii.gz, while /data would suggest /databiasCorrect.nii.gz.
  outputImageName->setText(
    chooseSaveFile(this, m_startPath, m_startPath + QStringLiteral("biasCorrect.nii.gz"), imageFileFilter));
}

// Receives the id of the clicked button from the group; an id other than 0 or 1 leaves m_method as
// it was.
void fBiasCorrectionDialog::SelectedMode(int id)
{
  if (id == 0)
  {
    m_method = BiasCorrectionParameters::Method::N3;
  }
  else if (id == 1)
  {
    m_method = BiasCorrectionParameters::Method::N4;
  }
  confirm->setEnabled(true);
}
