/*
 * Builds the main window's menu bar in stages that share the entry lists kept in MainMenus. The
 * constructor creates the menus, the fixed actions and their shortcuts, and SetTexts labels the
 * actions it left blank. BuildApplicationMenus then fills the entry lists from strings of keys and
 * derives the sample-data entries from them. Connect comes after that, because it walks those
 * lists and matches each key against the rule tables to find a text and a slot. Slots are named by
 * signature strings, so they are looked up in the window's meta-object at run time.
 */
#include "MainMenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace
{
// How an application entry gets its visible text and its slot by signature:
// the first search word found in its key decides.
struct EntryRule
{
  // Looked for anywhere in the key and case-sensitive, so "Recurrence" matches the key
  // RecurrenceEstimator.
  const char* searchWord;
  const char* text;
  // A string made by the SLOT macro. The compiler does not check it: if the window has no slot of
  // that signature, the connect call fails at run time with a warning and the entry does nothing.
  const char* slot;
};

// Keys without a rule, such as WhiteStripe, keep the text they were built with and get no
// connection from this table.
const EntryRule glioblastomaRules[] = {
  { "Recurrence", "  Glioblastoma Infiltration Index", SLOT(ApplicationRecurrence()) },
  { "PseudoProgression", "  Glioblastoma Pseudo-progression Index", SLOT(ApplicationPseudoProgression()) },
  { "Survival", "  Glioblastoma Overall Survival Prediction", SLOT(ApplicationSurvival()) },
  { "spindrel", "  Spindrel", SLOT(ApplicationSpindrel()) },
};

// The order of the two geodesic rules does not matter: "GeodesicTrainingSegmentation" has
// "Training" in the middle and so does not contain "GeodesicSegmentation". A new search word that
// is part of another key would have to stand after the more specific one.
const EntryRule segmentationRules[] = {
  { "segvue", "  Segvue", SLOT(ApplicationSEGVUE()) },
  { "GeodesicSegmentation", "  Geodesic Segmentation", SLOT(ApplicationGeodesic()) },
  { "GeodesicTrainingSegmentation", "  Geodesic Training Segmentation", SLOT(ApplicationGeodesicTraining()) },
};

const EntryRule miscellaneousRules[] = {
  { "TrainingModule", "  Training Module", SLOT(ApplicationTrainingModule()) },
};

// Takes the table by reference to an array, so N is deduced and a rule can be added without
// changing a count. For the key SurvivalPredictor the loop passes "Recurrence" and
// "PseudoProgression", stops at "Survival", sets the overall survival text and connects
// ApplicationSurvival().
template <std::size_t N>
void applyRules(QObject* window, const std::vector<MenuEntry>& entries, const EntryRule (&rules)[N])
{
  for (const MenuEntry& entry : entries)
  {
    for (const EntryRule& rule : rules)
    {
      if (entry.key.find(rule.searchWord) == std::string::npos)
      {
        continue;
      }
      entry.action->setText(QString::fromUtf8(rule.text));
      QObject::connect(entry.action, SIGNAL(triggered()), window, rule.slot);
      // Ends the search at the first match, so that an entry is not connected to a second slot and
      // one click starts one application.
      break;
    }
  }
}
} // namespace

// Everything is created with the window as parent, which owns and deletes it; the members are
// plain pointers and this class needs no destructor.
MainMenus::MainMenus(QMainWindow& window) : m_window(window)
{
  QMainWindow* parent = &window;
  bar = new QMenuBar(parent);
  file = new QMenu(QStringLiteral("File"), parent);
  load = new QMenu(QStringLiteral("Load"), parent);
  save = new QMenu(QStringLiteral("Save"), parent);
  preprocessing = new QMenu(QStringLiteral("Preprocessing"), parent);
  applications = new QMenu(QStringLiteral("Applications"), parent);
  deepLearning = new QMenu(QStringLiteral("Deep Learning"), parent);
  help = new QMenu(QStringLiteral("Help"), parent);
  sampleData = new QMenu(QStringLiteral("Sample Data"), parent);
  supportLinks = new QMenu(QStringLiteral("Support Links"), parent);
  // Goes through the addresses of the members so that one loop can assign them. An action missing
  // from this list would stay null, and the setShortcut, addAction and setText calls that follow
  // would dereference it.
  for (QAction** action : { &loadImages, &loadROI, &saveImage, &saveROI, &saveDicom, &saveDicomROI, &preferences, &exit,
                            &usage, &bugsAndFeature, &latestDownloads, &about })
  {
    *action = new QAction(parent);
  }
  // These two get their text here and are left out of SetTexts.
  systemInformation = new QAction(QStringLiteral("System Information"), parent);
  modelLibrary = new QAction(QStringLiteral("Model Library"), parent);

  // The usual keys; the views keep their single-letter commands.
  loadImages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  saveROI->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  usage->setShortcut(QKeySequence(Qt::Key_F1));
  // Undo has no menu entry (the drawing panel has its button): the key
  // belongs to the window.
  auto* undoStroke = new QAction(QStringLiteral("Undo the last stroke"), parent);
  undoStroke->setObjectName(QStringLiteral("undoStrokeAction"));
  undoStroke->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  // A shortcut works only when its action belongs to a widget. As this action is in no menu,
  // adding it to the window is what makes Ctrl+Z respond.
  window.addAction(undoStroke);
  QObject::connect(undoStroke, SIGNAL(triggered()), parent, SLOT(UndoFunctionality()));

  file->addMenu(load);
  load->addAction(loadImages);
  load->addAction(loadROI);
  file->addMenu(save);
  save->addAction(saveImage);
  save->addAction(saveROI);
  file->addAction(preferences);
  file->addAction(exit);

  help->addAction(usage);
  help->addMenu(sampleData);
  help->addMenu(supportLinks);
  supportLinks->addAction(bugsAndFeature);
  supportLinks->addAction(latestDownloads);
  help->addAction(systemInformation);
  help->addAction(modelLibrary);
  help->addAction(about);

  // The order of this list is the order on the bar. Load, Save and the two Help submenus are
  // missing because they already hang under File and Help.
  for (QMenu* menu : { file, preprocessing, applications, deepLearning, help })
  {
    bar->addMenu(menu);
  }
}

// Meant to run once, before Connect: a second call would add the separators, the fetal entry and
// the sample-data entries again.
void MainMenus::BuildApplicationMenus(const std::function<void()>& showFetalBrain)
{
  QMainWindow* parent = &m_window;
  // Each list passed to buildApplicationMenu starts with a space, and the code below counts on the
  // first returned entry being the heading rather than an application.
  glioblastomaEntries = buildApplicationMenu(" EGFRvIIISVMIndex EGFRvIIISurrogateIndex RecurrenceEstimator "
                                             "PseudoProgressionEstimator SurvivalPredictor PopulationAtlases "
                                             "WhiteStripe spindrel",
                                             parent, applications, "Glioblastoma");
  applications->addSeparator();
  lungCancerEntries = buildApplicationMenu(" LungField Nodule Analysis", parent, applications, "Lung Cancer");
  applications->addSeparator();
  segmentationEntries =
    buildApplicationMenu(" segvue GeodesicSegmentation GeodesicTrainingSegmentation deepmedic_tumor deepmedic_brain",
                         parent, applications, "Segmentation");
  miscellaneousEntries = buildApplicationMenu(
    " DirectionalityEstimate DiffusionDerivatives PerfusionPCA PerfusionDerivatives PerfusionAlignment "
    "TrainingModule",
    parent, applications, "Miscellaneous");
  // The fetal application has no sample data, so its entry is not one of the
  // keyed entries above.
  QAction* fetalEntry = applications->addAction(QStringLiteral("  Fetal Ventriculomegaly"));
  // The window is the context object, so the connection ends with it. The connection keeps its own
  // copy of the function, and the caller's may go out of scope.
  QObject::connect(fetalEntry, &QAction::triggered, parent, showFetalBrain);

  preprocessingEntries = buildApplicationMenu(" DCM2NIfTI BiasCorrect-N3 Denoise-SUSAN RundleRegistration "
                                              "HistogramMatching ZScoringNormalizer SkullStripping deepmedic_brain "
                                              "NarvoPipeline",
                                              parent, preprocessing, "");

  deepLearningEntries = buildApplicationMenu(" deepmedic_tumor deepmedic_brain", parent, deepLearning, "");
  // Headings of kinds of models this build has none of; hovering says so.
  const auto emptyHeading = [this, parent](const std::string& title, const char* reason)
  { buildApplicationMenu(" ", parent, deepLearning, title).front().action->setToolTip(QString::fromUtf8(reason)); };
  // The list of keys is a single space, so only the heading comes back, and front() is that
  // heading.
  emptyHeading("Breast", "No deep-learning model for breast images comes with this build.");
  emptyHeading("Lung", "No deep-learning model for lung images comes with this build.");
  deepLearning->addSeparator();
  emptyHeading("Training", "Training deep-learning models is not offered in this build.");

  // Sample data: the entries' texts are the keys of the links file.
  for (std::size_t i = 1; i < glioblastomaEntries.size(); ++i)
  {
    // Index 0, the heading, is skipped. The spindrel key is the one whose links entry is spelled
    // differently, with a capital S; the others are used unchanged.
    const std::string& key = glioblastomaEntries[i].key;
    sampleData->addAction(QString::fromStdString(key == "spindrel" ? "Spindrel" : key));
  }
  for (std::size_t i = 1; i < lungCancerEntries.size(); ++i)
  {
    const std::string& key = lungCancerEntries[i].key;
    if (key.find("LungField") != std::string::npos || key.find("Nodule") != std::string::npos ||
        key.find("Analysis") != std::string::npos)
    {
      // The lung applications share one sample set, so the first matching key adds a single
      // LungCancer entry and the loop stops instead of adding one per key.
      sampleData->addAction(QStringLiteral("LungCancer"));
      break;
    }
  }
  for (std::size_t i = 1; i < miscellaneousEntries.size(); ++i)
  {
    // An empty key would make a blank entry that names no download.
    if (!miscellaneousEntries[i].key.empty())
    {
      sampleData->addAction(QString::fromStdString(miscellaneousEntries[i].key));
    }
  }
}

// Call it once, after BuildApplicationMenus. Earlier, the entry lists are empty and the rules
// connect nothing; a second call would connect everything again and run each slot twice per click.
void MainMenus::Connect()
{
  QObject* window = &m_window;
  applyRules(window, glioblastomaEntries, glioblastomaRules);
  applyRules(window, segmentationEntries, segmentationRules);
  applyRules(window, miscellaneousEntries, miscellaneousRules);

  struct Connection
  {
    // A QObject, because the table mixes single actions with whole menus.
    const QObject* sender;
    const char* signal;
    const char* slot;
  };
  // Sample Data and Support Links are connected as menus: triggered(QAction*) hands over the
  // clicked entry, so entries added to them need no connection of their own, and help_Download can
  // tell them apart by their text.
  const Connection connections[] = {
    { loadImages, SIGNAL(triggered()), SLOT(openImages()) },
    { loadROI, SIGNAL(triggered()), SLOT(LoadDrawing()) },
    { saveImage, SIGNAL(triggered()), SLOT(SaveImage()) },
    { saveROI, SIGNAL(triggered()), SLOT(SaveDrawing()) },
    { saveDicom, SIGNAL(triggered()), SLOT(SaveDicomImage()) },
    { saveDicomROI, SIGNAL(triggered()), SLOT(SaveDicomDrawing()) },
    { preferences, SIGNAL(triggered()), SLOT(OnPreferencesMenuClicked()) },
    { exit, SIGNAL(triggered()), SLOT(close()) },
    { usage, SIGNAL(triggered()), SLOT(help_Interactions()) },
    { sampleData, SIGNAL(triggered(QAction*)), SLOT(help_Download(QAction*)) },
    { supportLinks, SIGNAL(triggered(QAction*)), SLOT(help_Download(QAction*)) },
    { modelLibrary, SIGNAL(triggered()), SLOT(OpenModelLibrary()) },
    { about, SIGNAL(triggered()), SLOT(about()) },
    { systemInformation, SIGNAL(triggered()), SLOT(OnSystemInformationMenuClicked()) },
  };
  for (const Connection& connection : connections)
  {
    QObject::connect(connection.sender, connection.signal, window, connection.slot);
  }
}

// Can be called again, for example after a change of translator, since it only replaces texts.
void MainMenus::SetTexts()
{
  // The context must match the one in the translation files; for a text without a translation,
  // translate returns the source text itself.
  const auto text = [](const char* source) { return QCoreApplication::translate("fMainWindow", source); };
  loadImages->setText(text("Image(s)"));
  loadROI->setText(text("ROI"));
  saveImage->setText(text("Image (NIfTI)"));
  saveROI->setText(text("ROI (NIfTI)"));
  saveDicom->setText(text("Image (DICOM)"));
  saveDicomROI->setText(text("ROI (DICOM)"));
  preferences->setText(text("Preferences"));
  exit->setText(text("Exit"));
  usage->setText(text("Usage"));
  bugsAndFeature->setText(text("Bugs and Feature"));
  latestDownloads->setText(text("Latest Downloads"));
  about->setText(text("About"));
}
