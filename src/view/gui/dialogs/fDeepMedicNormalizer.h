#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the z-scoring normalisation. It collects the application's inputs and hands them to
// the main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fDeepMedicNormalizer : public QDialog
{
  Q_OBJECT

public:
  fDeepMedicNormalizer();
  ~fDeepMedicNormalizer() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RunDeepMedicNormalizer(std::string inputImageFile, std::string maskFile, std::string outputImageFile, std::string quantLower, std::string quantUpper, std::string cutoffLower, std::string cutoffUpper, bool wholeImageThreshold);
};
