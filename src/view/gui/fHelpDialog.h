#pragma once

#include <QDialog>
#include <string>

// The help browser over the program's HTML documentation, shown from the Help
// menu and by the panels' help buttons with a given page.
//
// Stand-in: the dialog and its page entry exist; the browser is not built
// yet, and the dialog says so and names the page asked for.
class fHelpDialog : public QDialog
{
  Q_OBJECT

public:
  fHelpDialog();
  ~fHelpDialog() override;

  // The page shown next (a file name of the documentation folder).
  void setNewStartPage(const std::string& page);
  const std::string& startPage() const { return m_startPage; }

private:
  std::string m_startPage;
  class QLabel* m_pageLabel;
};
