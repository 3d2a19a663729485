#pragma once

#include <QString>

#include <string>
#include <utility>

class QDialog;

// One application the window offers in a menu: its entry (a key of the
// menu's key list, which places it, or a new entry at the menu's end) opens
// its dialog, and the dialog's request runs it. WindowApplications holds them.
class WindowApplication
{
public:
  WindowApplication(std::string menuKey, QString menuText)
    : m_menuKey(std::move(menuKey)), m_menuText(std::move(menuText))
  {
  }
  virtual ~WindowApplication() = default;
  WindowApplication(const WindowApplication&) = delete;
  WindowApplication& operator=(const WindowApplication&) = delete;

  const std::string& MenuKey() const { return m_menuKey; }
  // The entry's visible text; empty keeps the key as the text.
  const QString& MenuText() const { return m_menuText; }
  // Prepares and shows the dialog (a menu entry): the entry's choice (0 for
  // an application of one entry) is handed to the dialog before it shows.
  virtual void Open(int choice) = 0;
  virtual QDialog& DialogWidget() = 0;

private:
  std::string m_menuKey;
  QString m_menuText;
};

// The side of an application that runs a request of its dialog, so that the
// window's own slots of that parameters type can hand one over: to the run of
// that name, or (no name) to the run that takes the request.
template <class Parameters>
class ParametersRun
{
public:
  virtual ~ParametersRun() = default;
  virtual void Run(const Parameters& parameters, const std::string& runName) = 0;
};
