#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QDialogButtonBox;
class QListWidget;

// Asks which of the DICOM series of a folder to load: one line per series
// (its number, description, modality and size); a series that cannot be read
// is listed with its reason and cannot be chosen.
class DicomSeriesChoiceDialog : public QDialog
{
  Q_OBJECT

public:
  struct Entry
  {
    std::string text;    // the series as the user is told of it
    std::string problem; // why it cannot be read; empty when it may
  };

  DicomSeriesChoiceDialog(const std::string& folder, const std::vector<Entry>& entries, QWidget* parent = nullptr);

  // The entry chosen, by its place in the list; -1 when none is.
  int ChosenEntry() const;

  QListWidget* SeriesList() const { return m_list; }
  QDialogButtonBox* Buttons() const { return m_buttons; }

private:
  void UpdateButtons();

  QListWidget* m_list = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};
