/*
 * Collects an input image, an optional mask, an output file and the options of a Z-scoring
 * normalisation, and emits them as one parameter struct. setupUi gives the number fields their
 * starting values along with their widgets, which leaves the constructor to apply the frame and
 * wire the buttons. The three pickers share m_startPath as their start location. Confirming reads
 * the widgets afresh, insists on the input and output names, and closes the dialog after the
 * signal has been emitted.
 */
#include "fDeepMedicNormalizer.h"

#include "ApplicationDialogForm.h"
#include "Paths.h"
#include "Pickers.h"
#include "TevraGlobals.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <tuple>

namespace
{
// The name with ".nii.gz" added when it has a base name but no extension.
QString withImageExtension(const QString& name)
{
  // The result depends on base and extension alone; folder is here because splitFileName fills it
  // too.
  std::string folder;
  std::string base;
  std::string extension;
  try
  {
    orvel::splitFileName(name.toStdString(), folder, base, extension);
  }
  catch (const std::exception&)
  {
    return name; // a name that cannot be split is left as the user wrote it
  }
  // A name without a base is returned unchanged, which matters after a cancelled pick: the empty
  // name must stay empty for SelectOutputImage to recognise it. As an example, scan becomes
  // scan.nii.gz, while scan.nii already has an extension and is kept.
  return !base.empty() && extension.empty() ? name + QStringLiteral(".nii.gz") : name;
}
} // namespace

void ui_fDeepMedicNormalizer::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("fDeepMedicNormalizer"));
  }
  dialog->resize(480, 380);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  inputImageName = newFormLineEdit(dialog, "inputImageName");
  inputImageButton = newFormButton(dialog, "inputImageButton");
  maskImageName = newFormLineEdit(dialog, "maskImageName");
  maskImageButton = newFormButton(dialog, "maskImageButton");

  auto* options = new QGroupBox(QStringLiteral("Options"), dialog);
  auto* optionsGrid = new QGridLayout(options);
  optionsGrid->setObjectName(QStringLiteral("optionsGridLayout"));
  // Each entry gives the object name, the caption, the starting text and the member pointer to
  // fill; the order here is the order on screen.
  const std::tuple<const char*, const char*, const char*, QLineEdit**> fields[] = {
    { "options_quantileLowerName", "Quantalization Lower", "5", &options_quantileLowerName },
    { "options_quantileUpperName", "Quantalization Upper", "95", &options_quantileUpperName },
    { "options_cutoffLowerName", "Cut-Off Lower", "3", &options_cutoffLowerName },
    { "options_cutoffUpperName", "Cut-Off Upper", "3", &options_cutoffUpperName }
  };
  int row = 0;
  for (const auto& field : fields)
  {
    QLineEdit* edit = newFormLineEdit(options, std::get<0>(field));
    edit->setText(QString::fromLatin1(std::get<2>(field)));
    // The group box owns the validator and deletes it with itself. An empty field remains
    // possible, because QIntValidator treats empty text as unfinished rather than invalid, so
    // ConfirmButtonPressed has to cope with one.
    edit->setValidator(new QIntValidator(0, 100, options));
    *std::get<3>(field) = edit;
    optionsGrid->addWidget(newFormLabel(options, QString::fromLatin1(std::get<1>(field))), row, 0);
    optionsGrid->addWidget(edit, row++, 1);
  }
  wholeImageThresholdCheckBox =
    newFormCheckBox(options, "wholeImageThresholdCheckBox", QStringLiteral("Whole Image Threshold"));
  // After the four options row is 4, so the check box goes directly below them and spans both the
  // caption and the field column.
  optionsGrid->addWidget(wholeImageThresholdCheckBox, row, 0, 1, 2);

  outputImageName = newFormLineEdit(dialog, "outputImageName");
  outputImageButton = newFormButton(dialog, "outputImageButton");
  confirm = newFormButton(dialog, "confirm", QString());
  Cancel = newFormButton(dialog, "Cancel", QString());
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Input Image"), "inputGridLayout", inputImageName, inputImageButton), 0, 0, 1,
    2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Mask Image (optional: empty takes every positive voxel)"), "maskGridLayout", maskImageName, maskImageButton), 1, 0, 1, 2);
  gridLayout->addWidget(options, 2, 0, 1, 2);
  gridLayout->addWidget(
    newFieldGroup(dialog, QStringLiteral("Output"), "outputGridLayout", outputImageName, outputImageButton), 3, 0, 1,
    2);
  gridLayout->addWidget(confirm, 4, 0);
  gridLayout->addWidget(Cancel, 4, 1);
  retranslateUi(dialog);
}

// Covers the window title and the two button texts; the captions and group titles are fixed when
// their widgets are made, so calling this again does not change them.
void ui_fDeepMedicNormalizer::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("fDeepMedicNormalizer", "Z-Scoring Normalizer"));
  confirm->setText(QCoreApplication::translate("fDeepMedicNormalizer", "Confirm"));
  Cancel->setText(QCoreApplication::translate("fDeepMedicNormalizer", "Cancel"));
}

fDeepMedicNormalizer::fDeepMedicNormalizer()
{
  setupUi(this);
  applyApplicationDialogFrame(*this);
  connect(Cancel, SIGNAL(clicked()), this, SLOT(CancelButtonPressed()));
  connect(confirm, SIGNAL(clicked()), this, SLOT(ConfirmButtonPressed()));
  connect(maskImageButton, SIGNAL(clicked()), this, SLOT(OpenMaskImage()));
  connect(inputImageButton, SIGNAL(clicked()), this, SLOT(OpenInputImage()));
  connect(outputImageButton, SIGNAL(clicked()), this, SLOT(SelectOutputImage()));
}

fDeepMedicNormalizer::~fDeepMedicNormalizer() = default;

// Closes without emitting, so no normalisation is requested.
void fDeepMedicNormalizer::CancelButtonPressed()
{
  close();
}

// The options are whole numbers (their fields take nothing else); an empty one is 0.
void fDeepMedicNormalizer::ConfirmButtonPressed()
{
  // The mask may stay empty: the run then takes every positive voxel.
  if (!allFieldsGiven({ { inputImageName, "Please specify the input Image." },
                        { outputImageName, "Please specify the output file." } },
                      this))
  {
    // The dialog stays open here, so the missing name can be filled in and confirmed again.
    return;
  }
  ZScoringParameters parameters;
  parameters.inputImage = fieldText(inputImageName);
  parameters.maskImage = fieldText(maskImageName);
  parameters.outputImage = fieldText(outputImageName);
  // The numbers go out as entered, without scaling: an upper quantile of 95 is passed on as 95.0,
  // not as 0.95.
  parameters.quantileLower = options_quantileLowerName->text().toFloat();
  parameters.quantileUpper = options_quantileUpperName->text().toFloat();
  parameters.cutoffLower = options_cutoffLowerName->text().toFloat();
  parameters.cutoffUpper = options_cutoffUpperName->text().toFloat();
  parameters.wholeImageMeanThreshold = wholeImageThresholdCheckBox->isChecked();
  emit RunDeepMedicNormalizer(parameters);
  close();
}

void fDeepMedicNormalizer::OpenMaskImage()
{
  // Hands over the same m_startPath as the other two pickers, so a folder remembered by one serves
  // the others.
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, maskImageName);
}

void fDeepMedicNormalizer::OpenInputImage()
{
  pickFileRememberingFolder(this, m_startPath, imageFileFilter, inputImageName);
}

void fDeepMedicNormalizer::SelectOutputImage()
{
  // The extension is added at two points: first to the name suggested from the field, then to the
  // name that comes back, which the user may have entered without one. An output name picked as
  // result is thus stored as result.nii.gz.
  const QString file =
    withImageExtension(chooseSaveFile(this, m_startPath, withImageExtension(outputImageName->text()), imageFileFilter));
  // A cancelled pick gives an empty name, and then both the field and the start path keep their
  // old values.
  if (!file.isEmpty())
  {
    outputImageName->setText(file);
    // Moves the shared start path to the output's folder, so the input and mask pickers start from
    // there next.
    m_startPath = QString::fromStdString(orvel::getFilenamePath(file.toStdString(), false));
  }
}
