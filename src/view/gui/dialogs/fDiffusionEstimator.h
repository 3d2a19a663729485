#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the diffusion derivatives. It collects the application's inputs and hands them to the
// main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fDiffusionEstimator : public QDialog
{
  Q_OBJECT

public:
  fDiffusionEstimator();
  ~fDiffusionEstimator() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RunDiffusionMeasuresCalculation(std::string inputImageFile, std::string inputMaskFile, std::string bValFile, std::string bVecFile, bool ax, bool fa, bool rad, bool tr, bool bzero, std::string outputFolder, bool registrationRequested, std::string fixedImage);
};
