#pragma once

#include "FeatureExtractionParameters.h"
#include "ParamFileReader.h"

#include <QPointer>
#include <QWidget>
#include <itkImage.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FeatureDialogTree;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The dock tab from which the user runs radiomic feature extraction on the
// current image (or every loaded image) and the drawn mask: a parameter
// preset, the feature families it provides, the subject ID, the mask labels
// and the output CSV. One extraction runs at a time. It takes the images and
// the mask from an input source, fills the run's parameters and hands them
// to the runner (the window's application runner, which works on a worker
// thread and shows a failure); the window sets both and connects the
// progress signal.
class fFeaturePanel : public QWidget
{
  Q_OBJECT

public:
  // Column name -> cell text, one row of a parameter file.
  using ParameterRow = ParamFileReader::Row;
  // Family name -> the family's rows in file order.
  using ParameterTable = ParamFileReader::Table;

  // The preset files, one per entry of the feature type box, in its order.
  static const std::vector<std::string>& PresetFileNames();

  // The data folder's "features" folder when it holds the first preset file,
  // otherwise the one under the program's Resources folder.
  static std::string PresetFolder();

  explicit fFeaturePanel(QWidget* parent = nullptr);
  ~fFeaturePanel() override;

  using Image = itk::Image<float, 3>;

  // Where a run takes its input from. images gives the loaded images (only
  // the selected one when asked) and fills their file names and modalities;
  // maskDefined says whether a mask voxel holds a label; mask gives the drawn
  // mask. Each is asked only when the run gets that far.
  struct InputSource
  {
    std::function<std::vector<Image::Pointer>(std::vector<std::string>& fileNames, std::vector<std::string>& modalities,
                                              bool onlySelected)>
      images;
    std::function<bool()> maskDefined;
    std::function<Image::Pointer()> mask;
  };
  void setInputSource(InputSource source) { m_source = std::move(source); }
  // Runs the extraction: the warnings of the run, nothing after a failure
  // (which the runner has shown). Without one the run is done here, its
  // failure shown by the panel.
  using Runner = std::function<std::optional<std::vector<std::string>>(const FeatureExtractionParameters&)>;
  void setRunner(Runner runner) { m_runner = std::move(runner); }

  // True once every part of the input source is set.
  bool hasInputSource() const { return m_source.images && m_source.maskDefined && m_source.mask; }

  // Reads the preset files from the folder, each matched by its name, so a
  // stray or missing file shifts no other preset (a missing one is empty),
  // and applies the current preset to the family boxes.
  void loadPresets(const std::string& folder);
  const std::vector<ParameterTable>& parameterTables() const { return m_parameterTables; }

  // True while an extraction runs.
  bool isRunning() const { return m_running; }

  // Widgets, for the window's tests.
  QComboBox* m_featureTypeBox = nullptr;
  QPushButton* m_advancedButton = nullptr;
  QLineEdit* m_subjectIdEdit = nullptr;
  QRadioButton* m_selectedImageButton = nullptr;
  QRadioButton* m_allImagesButton = nullptr;
  QLineEdit* m_labelValuesEdit = nullptr;
  QLineEdit* m_labelNamesEdit = nullptr;
  QCheckBox* m_verticalBox = nullptr;
  QLineEdit* m_outputEdit = nullptr;
  QPushButton* m_browseButton = nullptr;
  QPushButton* m_computeButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  std::map<std::string, QCheckBox*> m_familyBoxes;

signals:
  void m_btnComputeClicked();
  void helpClicked_FeaUsage(std::string page);
  // The share of the run done (0 to 100) and what it is doing; emitted on
  // the GUI thread during a run, and with 0 when a run fails.
  // Its parameters are those of the window's progress slot, which it is
  // connected to.
  void progressChanged(qint64 percent, std::string message);

public slots:
  void browseOutputFileName();
  void ComputeFunctionality();
  void CancelFunctionality();
  void onComputeButtonClicked();
  void computeFeature(int presetIndex);
  void featureTypeChanged(int presetIndex);
  void advancedButtonClicked();
  void helpClicked();
  std::map<std::string, bool> getEnabledFeatures();

private:
  void buildForm();
  // The run itself; errors are thrown and reported by computeFeature. A
  // completed run hands back its warnings.
  bool runExtraction(int presetIndex, std::vector<std::string>& warnings);

  InputSource m_source;
  Runner m_runner;
  std::vector<ParameterTable> m_parameterTables;
  // What each preset's file holds that the run cannot use (its reader's
  // warnings), said before a run of that preset.
  std::vector<std::vector<std::string>> m_parameterWarnings;
  // The lines of each preset's rows in its file; emptied when the advanced
  // dialog changes the table, whose values then are no longer the file's.
  std::vector<ParamFileReader::Lines> m_parameterLines;
  // The folder the presets were read from, named in refusals of their values.
  std::string m_presetFolder;
  bool m_running = false;
  // The last advanced parameter dialog; replaced at each opening.
  QPointer<FeatureDialogTree> m_dialog;
};
