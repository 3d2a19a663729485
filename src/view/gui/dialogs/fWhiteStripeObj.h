#pragma once

#include <QDialog>
#include <QString>
#include <string>

// Dialog of the WhiteStripe normalisation. It collects the application's inputs and hands them to
// the main window by its signal, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fWhiteStripeObj : public QDialog
{
  Q_OBJECT

public:
  fWhiteStripeObj();
  ~fWhiteStripeObj() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void RunWhiteStripe(double twsWidth, int sliceStartZ, int sliceStopZ, int tissuesMax, double smoothMax, double smoothDelta, int histSize, bool T1Image, std::string outputFileName);
};
