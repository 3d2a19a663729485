#include "PreferencesDialog.h"

#include "StandInNote.h"

PreferencesDialog::PreferencesDialog(QWidget* parent)
  : QDialog(parent)
{
  setObjectName(QStringLiteral("PreferencesDialog"));
  setWindowTitle(QStringLiteral("Preferences"));
  addStandInNote(*this, QStringLiteral("The preferences dialog"));
}

PreferencesDialog::~PreferencesDialog() = default;
