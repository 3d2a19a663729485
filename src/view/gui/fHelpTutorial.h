#pragma once

#include <QDialog>

class QCheckBox;

// The about page: the credits page with a "Never show again" check box. The
// program's start shows it until the user ticks that box; the main window
// records the choice (skipTutorialOnNextRun) and writes the tutorial marker.
//
// Stand-in: the check box and its signal work; the credits page is not built
// yet, and the dialog says so.
class fHelpTutorial : public QDialog
{
  Q_OBJECT

public:
  fHelpTutorial();
  ~fHelpTutorial() override;

  QCheckBox* ConfirmationCheckBox() const { return m_confirmationCheckBox; }

signals:
  void skipTutorialOnNextRun(bool flag);

private slots:
  void on_skipTutorialOnNextRun(bool flag);

private:
  QCheckBox* m_confirmationCheckBox;
};
