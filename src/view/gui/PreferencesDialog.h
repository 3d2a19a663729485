#pragma once

#include <QDialog>

// The preferences dialog (font and colour theme), run modally from the File
// menu.
//
// Stand-in: the dialog exists; its pages are not built yet, and it says so.
class PreferencesDialog : public QDialog
{
  Q_OBJECT

public:
  explicit PreferencesDialog(QWidget* parent = nullptr);
  ~PreferencesDialog() override;
};
