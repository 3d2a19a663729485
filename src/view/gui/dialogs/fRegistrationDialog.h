#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

// Dialog of a registration of moving images to a fixed image. It collects the application's inputs
// and hands them to the main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fRegistrationDialog : public QDialog
{
  Q_OBJECT

public:
  fRegistrationDialog();
  ~fRegistrationDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RegistrationSignal(std::string fixedfilename, std::vector<std::string> inputfilenames, std::vector<std::string> outputfilenames, std::vector<std::string> matrixfilenames, std::string metrics, bool rigidMode, bool affineMode, bool deformMode, std::string radii, std::string iterations, std::string dof);
};
