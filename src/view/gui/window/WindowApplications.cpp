/*
 * Connects menu actions to application dialogs and owns the applications behind them. Both Add
 * forms end in the same loop, which wires each entry's action to Open and then stores the
 * application; later calls by key search that store in the order of adding.
 */
#include "WindowApplications.h"

#include <QAction>
#include <QMenu>

#include <stdexcept>

void WindowApplications::Add(std::unique_ptr<WindowApplication> application, QMenu* menu,
                             const std::vector<MenuEntry>& entries, QObject* parent)
{
  // Stays empty without a menu, so the application is stored but no action opens it.
  std::vector<ApplicationEntry> own;
  if (menu != nullptr)
  {
    own.push_back({ menu, entries, application->MenuKey(), application->MenuText(), 0 });
  }
  Add(std::move(application), own, parent);
}

void WindowApplications::Add(std::unique_ptr<WindowApplication> application,
                             const std::vector<ApplicationEntry>& entries, QObject* parent)
{
  // Taken before the move below empties the pointer; the object itself stays put, so the
  // connections can keep this address.
  WindowApplication* opened = application.get();
  for (const ApplicationEntry& entry : entries)
  {
    QAction* action = nullptr;
    for (const MenuEntry& keyed : entry.keyedEntries)
    {
      // A substring test where the first hit wins: "Fit" would take an entry keyed "Curve Fit".
      if (keyed.key.find(entry.key) != std::string::npos)
      {
        action = keyed.action;
        break;
      }
    }
    if (action == nullptr)
    {
      action = addApplicationActions({ entry.key }, parent, entry.menu, "").front().action;
    }
    if (!entry.text.isEmpty())
    {
      action->setText(entry.text);
    }
    const int choice = entry.choice;
    QObject::connect(action, &QAction::triggered, parent, [opened, choice] { opened->Open(choice); });
  }
  m_applications.push_back(std::move(application));
}

void WindowApplications::Open(const std::string& menuKey, int choice) const
{
  if (WindowApplication* application = find(menuKey))
  {
    application->Open(choice);
  }
}

QDialog& WindowApplications::dialogWidget(const std::string& menuKey) const
{
  WindowApplication* application = find(menuKey);
  if (application == nullptr)
  {
    throw std::logic_error("No application of the key '" + menuKey + "' is on the window's table");
  }
  return application->DialogWidget();
}

WindowApplication* WindowApplications::find(const std::string& menuKey) const
{
  for (const std::unique_ptr<WindowApplication>& application : m_applications)
  {
    // Unlike the menu match, the whole key must be equal; among duplicates the first added is
    // found.
    if (application->MenuKey() == menuKey)
    {
      return application.get();
    }
  }
  return nullptr;
}
