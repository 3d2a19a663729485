#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the intensity bias-field correction. It collects the application's inputs and hands
// them to the main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fBiasCorrectionDialog : public QDialog
{
  Q_OBJECT

public:
  fBiasCorrectionDialog();
  ~fBiasCorrectionDialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void CallBiasCorrection(std::string correctionType, QString saveFileName, int bias_splineOrder, int bias_otsuBins, int bias_maxIterations, int bias_fittingLevels, float bias_filterNoise, float bias_fwhm);
};
