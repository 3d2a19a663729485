#pragma once

#include "ModelApplicationRuns.h"
#include "PopulationAtlasRun.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

// What a glioblastoma application running on the runner's worker thread has
// for the window (its boxes, help pages, images to load and status texts),
// kept in order and shown on the window's thread once the run has ended; log
// lines are written at once.
class DeferredRunCalls : public GlioblastomaRuns::ApplicationMessages,
                         public GlioblastomaRuns::HelpPresenter,
                         public GlioblastomaRuns::ImageViewer
{
public:
  using Text = std::function<void(const std::string&)>;
  // The window's side: the boxes' parent, its help page, image loader and
  // status bar, and the log file.
  struct Window
  {
    QWidget* parent;
    Text showHelpPage;
    Text loadImage;
    Text showStatus;
    std::string logFile;
  };

  explicit DeferredRunCalls(Window window);

  void Error(const std::string& text) override;
  void Result(const std::string& text) override;
  void Log(const std::string& line) override;
  void ShowHelpPage(const std::string& page) override;
  void LoadImage(const std::string& path) override;
  void Status(const std::string& text) override;

  // Shows what the run left, in its order.
  void ShowAll() const;

private:
  Window m_window;
  std::vector<std::function<void()>> m_calls;
};
