/*
 * Collects the settings of a feature extraction, checks them and starts the run. Each preset has a
 * table, warnings and file lines, held in three vectors with one shared index, which is also the
 * index of the preset box. Choosing a preset sets the family boxes from its table, and the
 * advanced dialog may replace that table in memory. A click on the compute button goes through
 * computeFeature, which guards against nesting and reports the outcome, to runExtraction, which
 * checks the input and calls the engine or m_runner. The image source must be set before a run can
 * start.
 */
#include "fFeaturePanel.h"

#include "DataDirectory.h"
#include "FailureReason.h"
#include "FeatureDialogTree.h"
#include "FeatureExtractionEntry.h"
#include "FileSystem.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "ParamFileReader.h"
#include "Paths.h"
#include "TevraGlobals.h"
#include "Text.h"
#include "UserInteraction.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <itkMacro.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace
{
// The "Error" box's text for a run that stopped: the reason as the reader or
// the engine gave it (an image toolkit's without its source file and line)
// and what to do about it.
std::string ExtractionFailure(const std::exception& error)
{
  std::string reason = FailureReason(error);
  // The reason is placed inside a longer sentence that brings its own punctuation, so its ending
  // is cut: "no mask. " becomes "no mask".
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
  {
    reason.pop_back();
  }
  // Toolkit exceptions are told apart by type, since their text alone rarely says what to change;
  // the advice about grids is added for them only.
  if (dynamic_cast<const itk::ExceptionObject*>(&error) != nullptr)
  {
    return "Feature extraction failed: the image toolkit stopped with \"" + reason +
           "\". Check that the images and the mask are whole and share one grid (size, spacing and orientation), "
           "and press \"Compute + Save\" again.";
  }
  return "Feature extraction failed: " + reason + ". Correct that and press \"Compute + Save\" again.";
}

// One check box of the form. The name is the key used in the parameter tables, in m_familyBoxes
// and for FeatureFamilyNamed, so it must match them exactly; text and tooltip are only shown.
struct FamilyInfo
{
  const char* name;
  const char* text;
  const char* tooltip;
  // The state before a preset is applied. featureTypeChanged replaces both flags as soon as a
  // non-empty table is selected, so they remain only while no preset could be read.
  bool checked;
  bool enabled;
};

// buildForm makes one box per entry. A family added here also needs a place in the list of names
// there, or its box would be in no layout.
const FamilyInfo families[] = {
  { "Generic", "Setup", "Resampling, Quantization, Interpolation", true, false },
  { "Intensity", "1st Order Statistics", "Minimum, Maximum, Mean, Variance, Standard Deviation, Skewness, Kurtosis",
    true, false },
  { "Histogram", "Histogram-based", "Binning of intensities and peak estimation (click on '?' for details).", false,
    true },
  { "Volumetric", "Volumetric", "Number_of_pixels/voxels, Volume", false, true },
  { "Morphologic", "Morphologic", "Elongation, Flatness, Perimeter and First 2 Principal Components.", false, true },
  { "GLCM", "GLCM (Co-occurrence)", "Creates a Gray-Level Co-occurrence Matrix (GLCM) for an offset of 1 voxel.", false,
    true },
  { "GLRLM", "GLRLM (Run Length)", "Creates a Gray-Level Run Length Matrix (GLRLM) for an offset of 2 voxels.", false,
    true },
  { "GLSZM", "GLSZM (Size Zone)", "Calculates Gray-Level Size Zone Matrix.", false, true },
  { "NGTDM", "NGTDM (Tone Difference)", "Calculates Neighborhood Gray-Tone Difference Matrix.", false, true },
  { "NGLDM", "NGLDM (Level Dependence)", "Calculates Neighborhood Gray-Level Dependence Matrix.", false, true },
  { "LBP", "LBP (Local Binary Patterns)", "Calculates LBPs for image and given mask.", false, false },
  { "Collage", "Collage Features", "Calculates Collag Features [from CWRU] for image and given mask.", false, false },
  { "Lattice", "Lattice Computation", "Calculates selected features based on a lattice framework.", false, false },
  { "Laws", "Laws", "Calculates Laws feature(s) for image on ROI.", false, false },
  { "PowerSpectrum", "Power Spectrum", "Calculates Power Spectrum feature(s) for image on ROI.", false, false },
  { "GaborWavelets", "Gabor Wavelets", "Calculates Gabro Wavelet Feature(s) for image on ROI.", false, false },
  { "EdgeEnhancement", "Edge Enhancement", "Calculates Edge Enhancement Feature(s) for image on ROI.", false, false },
};

// The label values are whole numbers separated by "," or "|" ("all" or an
// empty text: every label of the mask). Anything else is refused here,
// before any work starts.
bool LabelValuesAreWholeNumbers(const std::string& text)
{
  const std::string trimmed = orvel::trimWhiteSpace(text);
  // The comparison is exact, so "All" is not taken as the keyword and fails the number check
  // below.
  if (trimmed.empty() || trimmed == "all")
  {
    return true;
  }
  std::string piece;
  std::istringstream stream(trimmed);
  // Splits at commas first and then at bars, so both may be mixed: "1|2,4" is checked as 1, 2 and
  // 4.
  while (std::getline(stream, piece, ','))
  {
    std::istringstream inner(piece);
    std::string value;
    while (std::getline(inner, value, '|'))
    {
      value = orvel::trimWhiteSpace(value);
      if (value.empty())
      {
        return false;
      }
      char* end = nullptr;
      std::strtol(value.c_str(), &end, 10);
      // The whole piece has to be used up by the number: "2.5" stops at the point and "3x" at the
      // letter, so both are refused. A sign is accepted.
      if (end == value.c_str() || *end != '\0')
      {
        return false;
      }
    }
  }
  return true;
}

using Image3 = itk::Image<float, 3>;

// Asks whether to run although the run would settle these on its own.
bool ProceedDespite(const std::vector<std::string>& notices, QWidget* parent)
{
  std::string text;
  for (const std::string& notice : notices)
  {
    // The blank line goes only between notices, so the text does not start with one.
    text += (text.empty() ? "" : "\n\n") + notice;
  }
  QuestionRequest question;
  question.parent = parent;
  question.icon = QMessageBox::Warning;
  question.title = QStringLiteral("Warning");
  question.text = QString::fromStdString(text + "\n\nRun the feature extraction as it is?");
  question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
  // Cancel is the default, so pressing Enter without reading does not start the run. Whatever the
  // answer, only Yes lets it go on.
  question.defaultButton = QMessageBox::Cancel;
  question.buttonTexts[QMessageBox::Yes] = QStringLiteral("Run as it is");
  return askQuestion(question).button == QMessageBox::Yes;
}
} // namespace

// The order is a contract: entry i belongs to entry i of the preset box filled in buildForm, and
// the tables loaded by loadPresets use the same index. Adding or moving a preset means changing
// both lists.
const std::vector<std::string>& fFeaturePanel::PresetFileNames()
{
  // The last preset is the one of the 2-D filter families (Gabor, Laws, edge
  // enhancement, power spectrum), which compute on lattice windows only; it
  // keeps them out of the other presets' runs.
  static const std::vector<std::string> names = { "1_params_default.csv", "2_params_default_lattice.csv",
                                                  "SBRT_Lung.csv", "4_params_filters_lattice.csv" };
  return names;
}

fFeaturePanel::fFeaturePanel(QWidget* parent) : QWidget(parent)
{
  // Has to come first, since the connections and the settings below use the controls it creates.
  buildForm();
  connect(m_computeButton, SIGNAL(clicked()), this, SLOT(onComputeButtonClicked()));
  connect(m_advancedButton, SIGNAL(clicked()), this, SLOT(advancedButtonClicked()));
  connect(m_browseButton, SIGNAL(clicked()), this, SLOT(browseOutputFileName()));
  connect(m_featureTypeBox, SIGNAL(currentIndexChanged(int)), this, SLOT(featureTypeChanged(int)));
  connect(m_helpButton, SIGNAL(clicked()), this, SLOT(helpClicked()));
  m_verticalBox->setChecked(true);
  m_selectedImageButton->setChecked(true);
  // Ends by applying the selected preset to the family boxes, so these show the preset and not
  // their built-in states when the panel appears.
  loadPresets(PresetFolder());
}

fFeaturePanel::~fFeaturePanel() = default;

// Takes the data directory's "features" folder if the first preset file is there, and otherwise
// the path relative to exePath. Only that first file is tested; the fallback is returned without a
// check.
std::string fFeaturePanel::PresetFolder()
{
  const std::string candidate = orvel::normPath(findDataDirectory() + "/features");
  if (orvel::isFile(candidate + "/" + PresetFileNames().front()))
  {
    return candidate;
  }
  return orvel::normPath(exePath + "/../Resources/data/features/");
}

// Creates the controls and their layouts but connects nothing. The width of a sample text in the
// current font serves as the unit for the other widths, so the form grows with the font.
void fFeaturePanel::buildForm()
{
  const int w = QFontMetrics(font()).horizontalAdvance(QStringLiteral("ButtonSize------------------"));
  auto* layout = new QHBoxLayout(this);

  auto* featuresGroup = new QGroupBox(QStringLiteral("Features"), this);
  auto* featuresLayout = new QHBoxLayout(featuresGroup);
  auto* firstColumn = new QVBoxLayout;
  auto* customization = new QGroupBox(QStringLiteral("Customization"), featuresGroup);
  auto* customizationLayout = new QVBoxLayout(customization);
  m_featureTypeBox = new QComboBox(customization);
  // The same order as PresetFileNames: "SBRT_Lung" is index 2 in both.
  for (const char* item : { "Custom", "Custom_Lattice_2D", "SBRT_Lung", "Filters_Lattice_2D" })
  {
    m_featureTypeBox->addItem(QString::fromLatin1(item));
    m_featureTypeBox->setItemData(m_featureTypeBox->count() - 1, Qt::AlignCenter, Qt::TextAlignmentRole);
  }
  m_featureTypeBox->setToolTip(QStringLiteral("Set the type of Feature to be extracted/saved"));
  m_featureTypeBox->setFixedWidth(w + w / 5);
  m_advancedButton = new QPushButton(QStringLiteral("Advanced ..."), customization);
  customizationLayout->addWidget(m_featureTypeBox);
  customizationLayout->addWidget(m_advancedButton);

  std::map<std::string, QGroupBox*> groups;
  auto* intensity = new QGroupBox(QStringLiteral("Intensity-Based"), featuresGroup);
  auto* misc = new QGroupBox(QStringLiteral("Miscellaneous"), featuresGroup);
  auto* textural = new QGroupBox(QStringLiteral("Textural"), featuresGroup);
  auto* extras = new QGroupBox(QStringLiteral("Extras"), featuresGroup);
  for (QGroupBox* group : { intensity, misc, textural, extras })
  {
    // A layout built with a widget as its parent installs itself there, which is why layout()
    // finds it when the boxes are added below.
    new QVBoxLayout(group);
  }
  for (const FamilyInfo& family : families)
  {
    const std::string name = family.name;
    // Textural is the fallback group: the five gray-level matrix families, LBP and Collage match
    // none of the tests and stay here.
    QGroupBox* group = textural;
    if (name == "Generic" || name == "Intensity" || name == "Histogram")
    {
      group = intensity;
    }
    else if (name == "Volumetric" || name == "Morphologic")
    {
      group = misc;
    }
    else if (name == "Laws" || name == "PowerSpectrum" || name == "GaborWavelets" || name == "EdgeEnhancement" ||
             name == "Lattice")
    {
      group = extras;
    }
    auto* box = new QCheckBox(QString::fromLatin1(family.text), group);
    box->setToolTip(QString::fromLatin1(family.tooltip));
    box->setChecked(family.checked);
    box->setEnabled(family.enabled);
    m_familyBoxes[name] = box;
  }
  // The order on screen is set here and differs from the table's: "Lattice" comes last among the
  // extras although the table lists it before "Laws".
  for (const char* name :
       { "Generic", "Intensity", "Histogram", "Volumetric", "Morphologic", "GLCM", "GLRLM", "GLSZM", "NGTDM", "NGLDM",
         "LBP", "Collage", "Laws", "PowerSpectrum", "GaborWavelets", "EdgeEnhancement", "Lattice" })
  {
    // Each name has to be one of the table above. For an unknown name the operator would insert a
    // null pointer, which the next line would dereference.
    QCheckBox* box = m_familyBoxes[name];
    box->parentWidget()->layout()->addWidget(box);
  }
  // addStretch belongs to the box layout and not to QLayout, hence the cast; it holds because each
  // group got a QVBoxLayout above.
  static_cast<QVBoxLayout*>(textural->layout())->addStretch();
  static_cast<QVBoxLayout*>(extras->layout())->addStretch();
  firstColumn->addWidget(customization);
  firstColumn->addWidget(intensity);
  firstColumn->addWidget(misc);
  featuresLayout->addLayout(firstColumn);
  featuresLayout->addWidget(textural);
  featuresLayout->addWidget(extras);
  layout->addWidget(featuresGroup);

  auto* inputGroup = new QGroupBox(QStringLiteral("Input Selection"), this);
  // Two thirds more than the unit width, computed in floating point: 150 gives 250.
  inputGroup->setMaximumWidth(static_cast<int>(w + w / 1.5));
  auto* inputLayout = new QVBoxLayout(inputGroup);
  auto* subjectGroup = new QGroupBox(QStringLiteral("Subject ID"), inputGroup);
  auto* subjectLayout = new QVBoxLayout(subjectGroup);
  m_subjectIdEdit = new QLineEdit(QStringLiteral("SubjectID"), subjectGroup);
  m_subjectIdEdit->setToolTip(QStringLiteral("Subject ID of the image(s) being processed"));
  m_subjectIdEdit->setFixedWidth(w + w / 5);
  subjectLayout->addWidget(m_subjectIdEdit);
  auto* imageGroup = new QGroupBox(QStringLiteral("Image Selection"), inputGroup);
  auto* imageLayout = new QVBoxLayout(imageGroup);
  m_selectedImageButton = new QRadioButton(QStringLiteral("Selected Image"), imageGroup);
  m_allImagesButton = new QRadioButton(QStringLiteral("All Images"), imageGroup);
  // Makes the two choices exclusive. runExtraction reads only the first button, so "All Images"
  // means that the first one is not checked.
  auto* imageButtons = new QButtonGroup(imageGroup);
  imageButtons->addButton(m_selectedImageButton);
  imageButtons->addButton(m_allImagesButton);
  imageLayout->addWidget(m_selectedImageButton);
  imageLayout->addWidget(m_allImagesButton);
  auto* maskGroup = new QGroupBox(QStringLiteral("Mask Selection"), inputGroup);
  maskGroup->setToolTip(QStringLiteral("Allows user to select a particular mask value for which the features has to "
                                       "be exracted.ex:If mask has 3 labels and user wants label 2"));
  auto* maskLayout = new QVBoxLayout(maskGroup);
  m_labelValuesEdit = new QLineEdit(QStringLiteral("1"), maskGroup);
  m_labelValuesEdit->setToolTip(QStringLiteral("Value(s) of Label to extract features from"));
  m_labelValuesEdit->setFixedWidth(w + 25);
  m_labelNamesEdit = new QLineEdit(QStringLiteral("LabelText"), maskGroup);
  m_labelNamesEdit->setToolTip(QStringLiteral("Name(s) of corresponding Labels"));
  m_labelNamesEdit->setFixedWidth(w + w / 5);
  maskLayout->addWidget(m_labelValuesEdit);
  maskLayout->addWidget(m_labelNamesEdit);
  maskLayout->addStretch();
  inputLayout->addWidget(subjectGroup);
  inputLayout->addWidget(imageGroup);
  inputLayout->addWidget(maskGroup);
  layout->addWidget(inputGroup);

  auto* outputGroup = new QGroupBox(QStringLiteral("Output"), this);
  outputGroup->setMaximumWidth(3 * w);
  auto* outputLayout = new QVBoxLayout(outputGroup);
  m_verticalBox = new QCheckBox(QStringLiteral("Vertically Concatenated"), outputGroup);
  m_verticalBox->setToolTip(
    QStringLiteral("If not selected, this presents the output in the format for Training Module to use as input"));
  auto* fileGroup = new QGroupBox(QStringLiteral("File Selector"), outputGroup);
  auto* fileLayout = new QHBoxLayout(fileGroup);
  // A default path in the home directory. It can be edited, and runExtraction refuses it once a
  // file of that name exists.
  m_outputEdit =
    new QLineEdit(QString::fromStdString(orvel::getUserHomeDirectory() + "/tevra_features.csv"), fileGroup);
  m_browseButton = new QPushButton(QStringLiteral("..."), fileGroup);
  m_browseButton->setToolTip(QStringLiteral("Browse to select file"));
  fileLayout->addWidget(m_outputEdit);
  fileLayout->addWidget(m_browseButton);
  m_computeButton = new QPushButton(QStringLiteral("Compute + Save"), outputGroup);
  m_computeButton->setToolTip(QStringLiteral("Compute and Save features"));
  m_computeButton->setFixedWidth(w + w / 5);
  outputLayout->addWidget(m_verticalBox);
  outputLayout->addWidget(fileGroup);
  outputLayout->addWidget(m_computeButton);
  outputLayout->addStretch();
  layout->addWidget(outputGroup);

  layout->addStretch();
  auto* helpColumn = new QVBoxLayout;
  m_helpButton = new QPushButton(this);
  m_helpButton->setIcon(QIcon(QString::fromStdString(findDataDirectory() + "/icons/help.png")));
  m_helpButton->setToolTip(QStringLiteral("Get Help"));
  helpColumn->addWidget(m_helpButton);
  helpColumn->addStretch();
  layout->addLayout(helpColumn);

  for (QLineEdit* edit : { m_subjectIdEdit, m_labelValuesEdit, m_labelNamesEdit, m_outputEdit })
  {
    edit->setAlignment(Qt::AlignCenter);
  }
}

// Reads all the presets anew from folder, dropping changes made in the advanced dialog. The folder
// is remembered because runExtraction builds the parameter file's path from it.
void fFeaturePanel::loadPresets(const std::string& folder)
{
  m_presetFolder = folder;
  // The three vectors are cleared and refilled together, since one index addresses all of them.
  m_parameterTables.clear();
  m_parameterWarnings.clear();
  m_parameterLines.clear();
  for (const std::string& name : PresetFileNames())
  {
    const ParamFileReader reader(folder + "/" + name);
    // A damaged or hand-edited preset is read on; what it holds that the run
    // cannot use goes to the daily log and the error stream, and is said
    // before a run of the preset.
    for (const std::string& warning : reader.warnings())
    {
      orvel::Logging(dailyLogFile, "Warning: " + warning);
      std::cerr << "Warning: " << warning << "\n";
    }
    // Added for each preset, even when nothing usable was read, so that a damaged file does not
    // shift the index of those after it.
    m_parameterTables.push_back(reader.table());
    m_parameterWarnings.push_back(reader.warnings());
    m_parameterLines.push_back(reader.lines());
  }
  // Called directly because the selection itself has not changed, so the box emits no signal.
  featureTypeChanged(m_featureTypeBox->currentIndex());
}

// Ticks the families for which the preset has rows and disables the rest, which discards ticks the
// user set by hand under the previous preset.
void fFeaturePanel::featureTypeChanged(int presetIndex)
{
  // Covers -1, which the box reports without a selection, and a change that arrives before the
  // tables are loaded.
  if (presetIndex < 0 || presetIndex >= static_cast<int>(m_parameterTables.size()))
  {
    return;
  }
  const ParameterTable& table = m_parameterTables[static_cast<std::size_t>(presetIndex)];
  // An empty table leaves the boxes as they are; runExtraction refuses such a preset later with a
  // message.
  if (table.empty())
  {
    return;
  }
  for (auto& [name, box] : m_familyBoxes)
  {
    const auto rows = table.find(name);
    const bool hasRows = rows != table.end() && !rows->second.empty();
    box->setChecked(hasRows);
    // "Intensity" is shown ticked when it has rows but cannot be switched off, in line with
    // getEnabledFeatures, which always reports it as on.
    box->setEnabled(hasRows && name != "Intensity");
  }
}

// Returns the state of each family that has rows in the selected preset, plus "Intensity".
// Families without rows are left out instead of being set to false; the advanced dialog treats
// both alike.
std::map<std::string, bool> fFeaturePanel::getEnabledFeatures()
{
  const int index = m_featureTypeBox->currentIndex();
  std::map<std::string, bool> enabled;
  // Without a valid preset the map is empty and the boxes are not touched.
  if (index < 0 || index >= static_cast<int>(m_parameterTables.size()))
  {
    return enabled;
  }
  const ParameterTable& table = m_parameterTables[static_cast<std::size_t>(index)];
  for (auto& [name, box] : m_familyBoxes)
  {
    if (name == "Intensity")
    {
      // The box is put back to ticked and disabled as well, so the form shows what the run will do
      // even when the preset has no rows for it.
      box->setChecked(true);
      box->setEnabled(false);
      enabled[name] = true;
    }
    const auto rows = table.find(name);
    if (rows != table.end() && !rows->second.empty())
    {
      // For "Intensity" this repeats the value above, because its box has just been ticked.
      enabled[name] = box->isChecked();
    }
  }
  return enabled;
}

void fFeaturePanel::browseOutputFileName()
{
  FileRequest request;
  request.mode = FileRequestMode::SaveFile;
  request.parent = this;
  request.caption = QStringLiteral("Save Features");
  request.startPath = QString::fromStdString(versionFolder);
  request.suggestedName = QStringLiteral("features.csv");
  request.filter = QStringLiteral("Feature File (*.csv *.xml)");
  const QStringList files = UserInteraction::Current().ChooseFiles(request);
  // An empty answer leaves the path in the field unchanged. Only the first file counts.
  if (!files.isEmpty())
  {
    m_outputEdit->setText(files.first());
  }
}

// Starts the same run as the button, with the same checks and messages.
void fFeaturePanel::ComputeFunctionality()
{
  onComputeButtonClicked();
}

void fFeaturePanel::CancelFunctionality() {}

void fFeaturePanel::onComputeButtonClicked()
{
  const int index = m_featureTypeBox->currentIndex();
  // The preset must not change while its run is going on. computeFeature catches standard
  // exceptions, so the box is also enabled again after a failed run.
  m_featureTypeBox->setEnabled(false);
  computeFeature(index);
  m_featureTypeBox->setEnabled(true);
}

// Edits the selected preset's table in memory; the preset file is not written. The changes last
// until loadPresets reads the files again.
void fFeaturePanel::advancedButtonClicked()
{
  const int index = m_featureTypeBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(m_parameterTables.size()))
  {
    return;
  }
  ParameterTable& table = m_parameterTables[static_cast<std::size_t>(index)];
  // The dialog outlives its showing and is replaced only at the next click, so its table can still
  // be read after it has closed. Deleting a null pointer has no effect.
  delete m_dialog;
  m_dialog = new FeatureDialogTree(this);
  m_dialog->setModal(true);
  if (!table.empty())
  {
    // Families unticked in the form get no editors, but their rows remain in the dialog's copy, so
    // they are not lost when the table is taken back.
    m_dialog->initializeParameters(table, getEnabledFeatures());
  }
  else
  {
    m_dialog->messageLabel()->setText(QStringLiteral("Empty feature map: "));
    m_dialog->messageLabel()->show();
  }
  UserInteraction::Current().RunDialog(*m_dialog);
  // After Cancel the dialog's copy is the table as it was given.
  if (m_dialog != nullptr && m_dialog->table() != table)
  {
    table = m_dialog->table();
    // The stored lines are those of the file and no longer match the edited table. They are
    // emptied so that a later run does not pass on outdated ones.
    m_parameterLines[static_cast<std::size_t>(index)].clear();
  }
}

void fFeaturePanel::helpClicked()
{
  emit helpClicked_FeaUsage("ht_FeatureExtraction.html");
}

// Wraps one run: it blocks a second one, shows the outcome and restores the button. The checks and
// the call of the engine are in runExtraction.
void fFeaturePanel::computeFeature(int presetIndex)
{
  // The progress updates process pending events, so a second click could
  // arrive while the engine runs; it is refused rather than nested.
  if (m_running)
  {
    showModalMessage("A feature extraction is already running; please wait for it to finish.", this);
    return;
  }
  // Set before runExtraction emits its first progress, since handling that signal may already
  // process another click.
  m_running = true;
  m_computeButton->setEnabled(false);
  try
  {
    std::vector<std::string> warnings;
    // False means that the run ended early, through a refusal, Cancel or a runner without a
    // result. Nothing is reported here then, since runExtraction gives its own messages.
    if (runExtraction(presetIndex, warnings))
    {
      // The bar idle, the written file named.
      emit progressChanged(0, "Feature export complete! Written to " + m_outputEdit->text().toStdString());
      // What the run settled on its own is said, not left on the console.
      if (!warnings.empty())
      {
        std::string text;
        for (const std::string& warning : warnings)
        {
          text += (text.empty() ? "" : "\n\n") + warning;
        }
        showNonModalMessage(text, this, "Warning");
      }
    }
  }
  catch (const std::exception& error)
  {
    // The log gets the exception's full text, while the box shows the shortened reason with
    // advice.
    orvel::Logging(dailyLogFile, std::string("Feature extraction failed: ") + error.what());
    emit progressChanged(0, "Feature extraction failed");
    showModalMessage(ExtractionFailure(error), this, "Error");
  }
  // Reached after success, refusal and a caught failure alike, so the panel is ready for another
  // try.
  m_running = false;
  m_computeButton->setEnabled(true);
}

// Checks the input in order and stops at the first problem with a message, so no engine work
// starts on incomplete settings. It returns true only when the run finished and an output path was
// given, and it fills warnings only after a finished run. Exceptions are left to computeFeature.
bool fFeaturePanel::runExtraction(int presetIndex, std::vector<std::string>& warnings)
{
  if (!hasInputSource())
  {
    showModalMessage("No valid images selected!", this);
    return false;
  }
  std::vector<std::string> fileNames, modalities;
  const std::vector<Image3::Pointer> images =
    m_source.images(fileNames, modalities, m_selectedImageButton->isChecked());
  // Every image needs its file name, so lists of different lengths are refused like an empty one.
  if (images.empty() || images.size() != fileNames.size())
  {
    showModalMessage("No valid images selected!", this);
    return false;
  }
  if (!m_source.maskDefined())
  {
    showModalMessage("No valid ROI defined!", this);
    return false;
  }
  if (presetIndex < 0 || presetIndex >= static_cast<int>(m_parameterTables.size()) ||
      m_parameterTables[static_cast<std::size_t>(presetIndex)].empty())
  {
    // The message names the preset file where the index has one and falls back to the bare number,
    // so a bad index does not read past the list.
    const std::string name = presetIndex >= 0 && presetIndex < static_cast<int>(PresetFileNames().size())
                               ? PresetFileNames()[static_cast<std::size_t>(presetIndex)]
                               : std::to_string(presetIndex);
    showModalMessage("The parameter file '" + name + "' of this preset could not be read; no features computed.", this);
    return false;
  }
  const std::string values = m_labelValuesEdit->text().toStdString();
  const std::string names = m_labelNamesEdit->text().toStdString();
  if (!LabelValuesAreWholeNumbers(values))
  {
    showModalMessage("The label values '" + values +
                       "' must be whole numbers separated by ',' or '|' (or 'all'); no features computed.",
                     this);
    return false;
  }
  const Image3::Pointer mask = m_source.mask();
  emit progressChanged(5, "Initializing Feature Extraction Module");

  const std::string output = m_outputEdit->text().toStdString();
  // An existing file is never overwritten from here. The progress bar has already moved to 5 and
  // is therefore set back before returning.
  if (orvel::fileExists(output))
  {
    showModalMessage("File already exists. Please give a new filename", nullptr);
    emit progressChanged(0, "");
    return false;
  }
  // A copy, because events processed during the run could let the user change the preset in the
  // advanced dialog.
  const ParameterTable table = m_parameterTables[static_cast<std::size_t>(presetIndex)];
  const std::map<std::string, bool> enabled = getEnabledFeatures();
  for (const auto& [family, rows] : table)
  {
    // Matches any family whose name contains "Generic", not just that exact name.
    if (family.find("Generic") == std::string::npos)
    {
      continue;
    }
    for (const ParameterRow& row : rows)
    {
      const auto value = row.find("Value");
      // Compared as a number, so "3", "3.0" and "3.00" all match; text without a number reads as 0
      // and does not. The message is not modal, so the run goes on behind it.
      if (value != row.end() && std::atof(value->second.c_str()) == 3.0)
      {
        showNonModalMessage("The resampling rate is set to 3.0 for computation efficiency, please reduce it to "
                            "increase accuracy of extracted features\n\nChange it under 'Customization -> Advanced "
                            "... -> Generic -> Resampling Rate'",
                            this, "Warning");
      }
    }
  }
  emit progressChanged(30, "Calculating and exporting features");

  FeatureExtractionParameters parameters;
  parameters.subject = m_subjectIdEdit->text().toStdString();
  parameters.images = images;
  parameters.modalities = modalities;
  parameters.mask = mask;
  parameters.vertical = m_verticalBox->isChecked();
  parameters.table = table;
  // The boxes go by the families' names; the run by the families.
  for (const auto& [name, ticked] : enabled)
  {
    // Names that FeatureFamilyNamed does not accept are left out. Families missing from the map
    // were absent from enabled or unknown by name.
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (FeatureFamilyNamed(name, family))
    {
      parameters.enabledFamilies[family] = ticked;
    }
  }
  parameters.parameterFile =
    presetIndex < static_cast<int>(PresetFileNames().size())
      ? orvel::normPath(m_presetFolder + "/" + PresetFileNames()[static_cast<std::size_t>(presetIndex)])
      : std::string();
  if (presetIndex < static_cast<int>(m_parameterLines.size()))
  {
    // Empty after an edit in the advanced dialog, so here the engine gets the changed table
    // without the file's lines.
    parameters.parameterLines = m_parameterLines[static_cast<std::size_t>(presetIndex)];
  }
  parameters.labelValues = values;
  parameters.labelNames = names;
  parameters.outputFile = output;
  // Index 2 is the number of slices; a single slice counts as a 2-D image. Only the first image is
  // looked at, and the test does nothing but write the log line.
  if (images.front()->GetLargestPossibleRegion().GetSize()[2] == 1)
  {
    orvel::Logging(dailyLogFile, "2D Image detected, doing conversion and then passing into FE module");
  }
  // The preset's own warnings come first, followed by those that depend on the chosen settings.
  // The index was checked against the tables above, and loadPresets gives both vectors the same
  // length.
  std::vector<std::string> notices = m_parameterWarnings[static_cast<std::size_t>(presetIndex)];
  const std::vector<std::string> runNotices = FeatureExtractionEntry::Notices(parameters);
  notices.insert(notices.end(), runNotices.begin(), runNotices.end());
  // The question appears only when there is something to say; otherwise the run starts at once.
  if (!notices.empty() && !ProceedDespite(notices, this))
  {
    emit progressChanged(0, "Feature extraction not started");
    return false;
  }
  // Without a runner the engine is called directly, on this thread. A runner gets the same
  // parameters and takes its place.
  if (!m_runner)
  {
    warnings = FeatureExtractionEntry::Run(parameters, {});
    // With an empty path the result is false, so computeFeature does not announce a written file.
    return !output.empty();
  }
  const std::optional<std::vector<std::string>> ran = m_runner(parameters);
  // No value means that the run did not complete. An empty list is different: it is a finished run
  // without warnings.
  if (!ran)
  {
    return false;
  }
  warnings = *ran;
  return !output.empty();
}
