#include "WindowApplications.h"

#include <QAction>
#include <QMenu>

#include <stdexcept>

void WindowApplications::Add(std::unique_ptr<WindowApplication> application, QMenu* menu,
                             const std::vector<MenuEntry>& entries, QObject* parent)
{
  if (menu == nullptr)
  {
    m_applications.push_back(std::move(application));
    return;
  }
  QAction* action = nullptr;
  for (const MenuEntry& entry : entries)
  {
    if (entry.key.find(application->MenuKey()) != std::string::npos)
    {
      action = entry.action;
      break;
    }
  }
  if (action == nullptr)
  {
    action = addApplicationActions({ application->MenuKey() }, parent, menu, "").front().action;
  }
  if (!application->MenuText().isEmpty())
  {
    action->setText(application->MenuText());
  }
  WindowApplication* opened = application.get();
  QObject::connect(action, &QAction::triggered, parent, [opened] { opened->Open(); });
  m_applications.push_back(std::move(application));
}

void WindowApplications::Open(const std::string& menuKey) const
{
  if (WindowApplication* application = find(menuKey))
  {
    application->Open();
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
    if (application->MenuKey() == menuKey)
    {
      return application.get();
    }
  }
  return nullptr;
}
