#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the directionality estimation. It collects the application's inputs and hands them to
// the main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fDirectionalityDialog : public QDialog
{
  Q_OBJECT

public:
  fDirectionalityDialog();
  ~fDirectionalityDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RunDirectionalityEstimator(std::string roi1Image, std::string roi2Image, std::string outputDir);
};
