#pragma once

#include <QDialog>
#include <QString>

// Dialog of a glioblastoma infiltration-index run (a form without behaviour). It emits no signal;
// the main window builds it but connects nothing to it.
//
// Stand-in: the class, its title and its start folder exist; the form is not built yet, and the
// dialog only says so.
class fPreprocessingDialog : public QDialog
{
  Q_OBJECT

public:
  fPreprocessingDialog();
  ~fPreprocessingDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;
};
