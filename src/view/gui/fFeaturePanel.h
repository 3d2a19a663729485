#pragma once

#include <QWidget>
#include <string>

class fMainWindow;

// The dock tab from which the user runs radiomic feature extraction on the
// loaded images and the drawn mask. It holds a plain back pointer to the main
// window (not owned), set by the window's constructor.
//
// Stand-in: the back pointer and the help signal that the main window
// connects by name exist; the form and the extraction are not built yet, and
// the panel says so.
class fFeaturePanel : public QWidget
{
  Q_OBJECT

public:
  explicit fFeaturePanel(QWidget* parent = nullptr);
  ~fFeaturePanel() override;

  void setListener(fMainWindow* window) { m_listener = window; }
  fMainWindow* listener() const { return m_listener; }

signals:
  void m_btnComputeClicked();
  void helpClicked_FeaUsage(std::string page);

private:
  fMainWindow* m_listener = nullptr;
};
