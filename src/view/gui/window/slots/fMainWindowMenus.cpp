/*
 * Builds the main window's menu bar, its actions and its application entries, and ties each
 * application entry to the slot that starts it. Control runs in a fixed order:
 * createActionsAndMenus makes the menus and actions, buildApplicationMenus fills them with keyed
 * entries and keeps the returned lists in members, and connectApplicationMenuEntries walks those
 * lists to set texts and slots from the rule tables. setActionTexts needs the actions to exist
 * already. The entry keys are the shared vocabulary: the rules search them for words, and the
 * sample-data menu reuses them as its texts.
 */
#include "fMainWindow.h"

#include "PreferencesDialog.h"
#include "UserInteraction.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <cstring>

namespace
{
// How an application entry gets its visible text and its slot: the first
// search word found in its key decides. A null text keeps the key as text; a
// deep-learning model of -1 means a slot by signature, otherwise the entry
// calls ApplicationDeepMedicSegmentation with that model (0 the tumour model,
// 1 the skull-stripping model).
struct EntryRule
{
  // Matched as a case-sensitive substring of the key, so "BiasCorrect" finds the key
  // "BiasCorrect-N3". A word that also occurs in another key of the same menu would claim that
  // entry too.
  const char* searchWord;
  const char* text;
  // The string made by the SLOT macro. Qt looks it up at run time, so a misspelt or undeclared
  // slot still compiles and only shows as a failed connection.
  const char* slot;
  int deepLearningModel;
};

// The rows are tried from the top. The key EGFRvIIISVMIndex does not contain "EGFRvIIISurrogate",
// so it passes the first row and stops at the second. The two leading spaces in these texts indent
// the entries in the shared Applications menu.
const EntryRule glioblastomaRules[] = {
  { "EGFRvIIISurrogate", "  Glioblastoma EGFRvIII Surrogate Index (PHI Estimator)", SLOT(ApplicationEGFR()), -1 },
  { "EGFRvIIISVM", "  Glioblastoma EGFRvIII SVM Index", SLOT(ApplicationEGFRvIIISVM()), -1 },
  { "Recurrence", "  Glioblastoma Infiltration Index", SLOT(ApplicationRecurrence()), -1 },
  { "PseudoProgression", "  Glioblastoma Pseudo-progression Index", SLOT(ApplicationPseudoProgression()), -1 },
  { "Survival", "  Glioblastoma Overall Survival Prediction", SLOT(ApplicationSurvival()), -1 },
  { "PopulationAtlases", "  Population Atlas", SLOT(ApplicationPopulationAtlas()), -1 },
  { "WhiteStripe", "  WhiteStripe Normalization", SLOT(ApplicationWhiteStripe()), -1 },
  { "spindrel", "  Spindrel", SLOT(ApplicationSpindrel()), -1 },
};

const EntryRule lungCancerRules[] = {
  { "LungField", "  Lung Field Segmentation", SLOT(ApplicationSBRTLungField()), -1 },
  { "Nodule", "  Lung Nodule Segmentation", SLOT(ApplicationSBRTNodule()), -1 },
  { "Analysis", "  Prognostic Modeling", SLOT(ApplicationSBRTAnalysis()), -1 },
};

// "GeodesicSegmentation" is not a substring of "GeodesicTrainingSegmentation", because "Training"
// stands between the two parts. The earlier row therefore cannot take the training entry.
const EntryRule segmentationRules[] = {
  { "segvue", "  Segvue", SLOT(ApplicationSEGVUE()), -1 },
  { "GeodesicSegmentation", "  Geodesic Segmentation", SLOT(ApplicationGeodesic()), -1 },
  { "GeodesicTrainingSegmentation", "  Geodesic Training Segmentation", SLOT(ApplicationGeodesicTraining()), -1 },
  { "deepmedic_tumor", "  Brain Tumor Segmentation (DeepLearning)", nullptr, 0 },
  { "deepmedic_brain", "  Skull Stripping (DeepLearning)", nullptr, 1 },
};

// Three keys begin with "Perfusion", so each row needs the longer word; a plain "Perfusion" row at
// the top would claim all three entries.
const EntryRule miscellaneousRules[] = {
  { "DirectionalityEstimate", "  Directionality Estimator", SLOT(ApplicationDirectionality()), -1 },
  { "PerfusionPCA", "  Perfusion PCA", SLOT(ApplicationPCA()), -1 },
  { "PerfusionDerivatives", "  Perfusion Derivatives", SLOT(ApplicationPerfusionMeasuresCalculation()), -1 },
  { "PerfusionAlignment", "  Perfusion Alignment", SLOT(ApplicationPerfusionAlignmentCalculation()), -1 },
  { "DiffusionDerivatives", "  Diffusion Derivatives", SLOT(ApplicationDiffusionMeasuresCalculation()), -1 },
  { "TrainingModule", "  Training Module", SLOT(ApplicationTrainingModule()), -1 },
};

// These texts have no indent, as the preprocessing entries have a menu of their own. Denoise and
// HistogramMatching have a null text, so their entries keep the text they were built with.
const EntryRule preprocessingRules[] = {
  { "Denoise", nullptr, SLOT(ImageDenoising()), -1 },
  { "BiasCorrect", "BiasCorrection", SLOT(ImageBiasCorrection()), -1 },
  { "RundleRegistration", "Registration", SLOT(ImageRegistration()), -1 },
  { "HistogramMatching", nullptr, SLOT(ImageHistogramMatching()), -1 },
  { "ZScoringNormalizer", "Z-Scoring Normalizer", SLOT(ImageDeepMedicNormalizer()), -1 },
  { "SkullStripping", "Skull Stripping", SLOT(ImageSkullStripping()), -1 },
  { "DCM2NIfTI", "DICOM to NIfTI", SLOT(DCM2NIfTIConversion()), -1 },
  { "deepmedic_brain", "Skull Stripping (DeepLearning)", nullptr, 1 },
  { "NarvoPipeline", "Narvo Pipeline", SLOT(ImageNarvoPipeline()), -1 },
};

// The same two keys also appear in the segmentation table, with longer texts. The model numbers
// must agree between the tables, or one key would start different models from different menus.
const EntryRule deepLearningRules[] = {
  { "deepmedic_tumor", "Brain Tumor Segmentation", nullptr, 0 },
  { "deepmedic_brain", "Skull Stripping", nullptr, 1 },
};

// Gives each entry the text and slot of the first rule whose word its key contains. N is deduced
// from the array, so a table can grow without a separate count. An entry that no rule matches
// keeps its text and gets no connection. Each call adds connections, so running it twice on one
// list would start the application twice per click.
template <std::size_t N>
void applyRules(fMainWindow* window, const std::vector<MenuEntry>& entries, const EntryRule (&rules)[N])
{
  for (const MenuEntry& entry : entries)
  {
    for (const EntryRule& rule : rules)
    {
      if (entry.key.find(rule.searchWord) == std::string::npos)
      {
        continue;
      }
      if (rule.text != nullptr)
      {
        entry.action->setText(QString::fromUtf8(rule.text));
      }
      if (rule.slot != nullptr)
      {
        // The window is the receiver, so the slot must be one of its declared slots.
        QObject::connect(entry.action, SIGNAL(triggered()), window, rule.slot);
      }
      else
      {
        // Copied to a local so that the lambda holds the number itself. Passing the window as
        // context ends the connection when the window is destroyed.
        const int model = rule.deepLearningModel;
        QObject::connect(entry.action, &QAction::triggered, window,
                         [window, model] { window->ApplicationDeepMedicSegmentation(model); });
      }
      // Only the first match counts. Without this, a key containing two search words would take
      // the later text and run both slots.
      break;
    }
  }
}
} // namespace

// Must run before the other menu methods, which use the menus and actions created here without
// checking them. Everything is parented to the window, which deletes it.
void fMainWindow::createActionsAndMenus()
{
  m_menuBar = new QMenuBar(this);
  m_menuFile = new QMenu(QStringLiteral("File"), this);
  m_menuLoad = new QMenu(QStringLiteral("Load"), this);
  m_menuSave = new QMenu(QStringLiteral("Save"), this);
  m_menuPreprocessing = new QMenu(QStringLiteral("Preprocessing"), this);
  m_menuApplications = new QMenu(QStringLiteral("Applications"), this);
  m_menuDeepLearning = new QMenu(QStringLiteral("Deep Learning"), this);
  m_menuHelp = new QMenu(QStringLiteral("Help"), this);
  m_menuSampleData = new QMenu(QStringLiteral("Sample Data"), this);
  m_menuSupportLinks = new QMenu(QStringLiteral("Support Links"), this);

  // Texts of these are set with the others at the end of construction.
  m_actionLoadImages = new QAction(this);
  m_actionLoadROI = new QAction(this);
  m_actionSaveImage = new QAction(this);
  m_actionSaveROI = new QAction(this);
  // DICOM saving: reachable through these actions, placed in no menu.
  m_actionSaveDicom = new QAction(this);
  m_actionSaveDicomROI = new QAction(this);
  m_actionPreferences = new QAction(this);
  m_actionExit = new QAction(this);
  m_actionUsage = new QAction(this);
  m_actionBugsAndFeature = new QAction(this);
  m_actionLatestDownloads = new QAction(this);
  m_actionAbout = new QAction(this);
  // This action and the next get their text here because setActionTexts does not cover them.
  m_actionSystemInformation = new QAction(QStringLiteral("System Information"), this);
  m_actionModelLibrary = new QAction(QStringLiteral("Model Library"), this);

  // The usual keys; the views keep their single-letter commands.
  m_actionLoadImages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  m_actionSaveROI->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  m_actionExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  m_actionUsage->setShortcut(QKeySequence(Qt::Key_F1));
  // Undo has no menu entry (the drawing panel has its button): the key
  // belongs to the window.
  auto* undoStroke = new QAction(QStringLiteral("Undo the last stroke"), this);
  // The object name lets the action be looked up with findChild, as no member keeps a pointer to
  // it.
  undoStroke->setObjectName(QStringLiteral("undoStrokeAction"));
  undoStroke->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  // A shortcut works only once its action belongs to a widget, and this action is in no menu.
  addAction(undoStroke);
  connect(undoStroke, &QAction::triggered, this, [this] { UndoFunctionality(); });

  m_menuFile->addMenu(m_menuLoad);
  m_menuLoad->addAction(m_actionLoadImages);
  m_menuLoad->addAction(m_actionLoadROI);
  m_menuFile->addMenu(m_menuSave);
  m_menuSave->addAction(m_actionSaveImage);
  m_menuSave->addAction(m_actionSaveROI);
  m_menuFile->addAction(m_actionPreferences);
  m_menuFile->addAction(m_actionExit);

  m_menuHelp->addAction(m_actionUsage);
  m_menuHelp->addMenu(m_menuSampleData);
  m_menuHelp->addMenu(m_menuSupportLinks);
  m_menuSupportLinks->addAction(m_actionBugsAndFeature);
  m_menuSupportLinks->addAction(m_actionLatestDownloads);
  m_menuHelp->addAction(m_actionSystemInformation);
  m_menuHelp->addAction(m_actionModelLibrary);
  m_menuHelp->addAction(m_actionAbout);

  m_menuBar->addMenu(m_menuFile);
  m_menuBar->addMenu(m_menuPreprocessing);
  m_menuBar->addMenu(m_menuApplications);
  m_menuBar->addMenu(m_menuDeepLearning);
  m_menuBar->addMenu(m_menuHelp);
}

// Fills the application menus from space-separated key lists and keeps the returned entries. In
// those lists the first entry is not an application, so the sample-data loops below start at index
// 1.
void fMainWindow::buildApplicationMenus()
{
  m_glioblastomaActions = buildApplicationMenu(" EGFRvIIISVMIndex EGFRvIIISurrogateIndex RecurrenceEstimator "
                                               "PseudoProgressionEstimator SurvivalPredictor PopulationAtlases "
                                               "WhiteStripe spindrel",
                                               this, m_menuApplications, "Glioblastoma");
  m_menuApplications->addSeparator();
  m_lungCancerActions = buildApplicationMenu(" LungField Nodule Analysis", this, m_menuApplications, "Lung Cancer");
  m_menuApplications->addSeparator();
  m_segmentationActions =
    buildApplicationMenu(" segvue GeodesicSegmentation GeodesicTrainingSegmentation deepmedic_tumor deepmedic_brain",
                         this, m_menuApplications, "Segmentation");
  m_miscellaneousActions = buildApplicationMenu(
    " DirectionalityEstimate DiffusionDerivatives PerfusionPCA PerfusionDerivatives PerfusionAlignment "
    "TrainingModule",
    this, m_menuApplications, "Miscellaneous");
  // The fetal application has no sample data, so its entry is not one of the
  // keyed entries above.
  QAction* fetalEntry = m_menuApplications->addAction(QStringLiteral("  Fetal Ventriculomegaly"));
  connect(fetalEntry, &QAction::triggered, this, [this] { ApplicationFetalBrain(); });

  m_preprocessingActions = buildApplicationMenu(" DCM2NIfTI BiasCorrect-N3 Denoise-SUSAN RundleRegistration "
                                                "HistogramMatching ZScoringNormalizer SkullStripping deepmedic_brain "
                                                "NarvoPipeline",
                                                this, m_menuPreprocessing, "");

  // The empty title gives this first group no heading text; the headings below pass their own.
  m_deepLearningActions = buildApplicationMenu(" deepmedic_tumor deepmedic_brain", this, m_menuDeepLearning, "");
  // Headings of kinds of models this build has none of; hovering says so.
  const auto emptyHeading = [this](const std::string& title, const char* reason)
  { buildApplicationMenu(" ", this, m_menuDeepLearning, title).front().action->setToolTip(QString::fromUtf8(reason)); };
  emptyHeading("Breast", "No deep-learning model for breast images comes with this build.");
  emptyHeading("Lung", "No deep-learning model for lung images comes with this build.");
  m_menuDeepLearning->addSeparator();
  emptyHeading("Training", "Training deep-learning models is not offered in this build.");

  // Sample data: the entries' texts are the keys of the links file.
  for (std::size_t i = 1; i < m_glioblastomaActions.size(); ++i)
  {
    // The key is used, not the visible text, so the texts set by connectApplicationMenuEntries do
    // not affect the sample data. EGFRvIIISVMIndex stays as it is; only spindrel is respelt.
    const std::string& key = m_glioblastomaActions[i].key;
    m_menuSampleData->addAction(QString::fromStdString(key == "spindrel" ? "Spindrel" : key));
  }
  for (std::size_t i = 1; i < m_lungCancerActions.size(); ++i)
  {
    const std::string& key = m_lungCancerActions[i].key;
    // The three lung applications share one sample set: the first matching key adds a single
    // LungCancer entry and the loop ends.
    if (key.find("LungField") != std::string::npos || key.find("Nodule") != std::string::npos ||
        key.find("Analysis") != std::string::npos)
    {
      m_menuSampleData->addAction(QStringLiteral("LungCancer"));
      break;
    }
  }
  for (std::size_t i = 1; i < m_miscellaneousActions.size(); ++i)
  {
    // An entry without a key has nothing to look up, so it gets no sample-data entry.
    if (!m_miscellaneousActions[i].key.empty())
    {
      m_menuSampleData->addAction(QString::fromStdString(m_miscellaneousActions[i].key));
    }
  }
  // Called last, once the sample-data menu holds all its entries.
  ShowLinkAvailability();
}

// Needs the lists stored by buildApplicationMenus; before that they are empty and nothing is
// connected. Each list goes with its own table, which is how deepmedic_brain can read "Skull
// Stripping (DeepLearning)" under Preprocessing and plain "Skull Stripping" under Deep Learning
// while both start model 1.
void fMainWindow::connectApplicationMenuEntries()
{
  applyRules(this, m_glioblastomaActions, glioblastomaRules);
  applyRules(this, m_lungCancerActions, lungCancerRules);
  applyRules(this, m_segmentationActions, segmentationRules);
  applyRules(this, m_miscellaneousActions, miscellaneousRules);
  applyRules(this, m_preprocessingActions, preprocessingRules);
  applyRules(this, m_deepLearningActions, deepLearningRules);
}

// Only sets texts, so it can be repeated, for example after a change of language. The context
// string "fMainWindow" is part of the translation lookup and must match the one in the translation
// files.
void fMainWindow::setActionTexts()
{
  m_actionLoadImages->setText(QCoreApplication::translate("fMainWindow", "Image(s)"));
  m_actionLoadROI->setText(QCoreApplication::translate("fMainWindow", "ROI"));
  m_actionSaveImage->setText(QCoreApplication::translate("fMainWindow", "Image (NIfTI)"));
  m_actionSaveROI->setText(QCoreApplication::translate("fMainWindow", "ROI (NIfTI)"));
  m_actionSaveDicom->setText(QCoreApplication::translate("fMainWindow", "Image (DICOM)"));
  m_actionSaveDicomROI->setText(QCoreApplication::translate("fMainWindow", "ROI (DICOM)"));
  m_actionPreferences->setText(QCoreApplication::translate("fMainWindow", "Preferences"));
  m_actionExit->setText(QCoreApplication::translate("fMainWindow", "Exit"));
  m_actionUsage->setText(QCoreApplication::translate("fMainWindow", "Usage"));
  m_actionBugsAndFeature->setText(QCoreApplication::translate("fMainWindow", "Bugs and Feature"));
  m_actionLatestDownloads->setText(QCoreApplication::translate("fMainWindow", "Latest Downloads"));
  m_actionAbout->setText(QCoreApplication::translate("fMainWindow", "About"));
}

// The position in this list is the preset number: UpdateWindowLevel hands the combo box index
// straight to SetPreset, and WindowLevelChanged selects by GetPreset. The order must therefore
// match the preset constants of SlicerManager, and a second call would append the names again.
void fMainWindow::SetPresetComboBox()
{
  for (const char* preset :
       { "Auto Scale", "User Scale", "Label Map", "Label map 2", "Threshold", "Probability", "Geodesic" })
  {
    presetComboBox->addItem(QIcon(), QString::fromUtf8(preset), QVariant());
  }
}

// The dialog is dereferenced unchecked, so it must exist before the menu can be used.
void fMainWindow::OnPreferencesMenuClicked()
{
  UserInteraction::Current().RunDialog(*m_preferencesDialog);
}
