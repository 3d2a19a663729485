#pragma once

#include "ApplicationMenu.h"
#include "WindowApplication.h"

#include <QDialog>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QMenu;
class QObject;

// One menu entry of a line of the table: its menu with that menu's keyed
// entries (the entry whose key holds this key keeps its place there; without
// one, a new entry at the menu's end), its visible text (empty keeps the
// menu's) and the choice it hands the line's dialog before it shows.
struct ApplicationEntry
{
  QMenu* menu = nullptr;
  std::vector<MenuEntry> keyedEntries;
  std::string key;
  QString text;
  int choice = 0;
};

// The window's table of dialog applications, one line each: every
// application's menu entry opens its dialog, and its dialog's request (or the
// window's slot of the same parameters) runs it. Adding an application is a
// dialog, a library entry and one line in this table (fMainWindowApplicationTable.cpp).
// A line may have several entries (in several menus, with their own texts):
// they open its one dialog, each with its choice, so what the user typed in
// it stays whichever entry opens it.
class WindowApplications
{
public:
  // The application's entry: the entry of its key among the menu's keyed
  // entries (which keeps its place), given its text, or a new entry at the
  // menu's end. The actions are children of parent. Without a menu the
  // application has no entry: a slot of the window opens it.
  void Add(std::unique_ptr<WindowApplication> application, QMenu* menu, const std::vector<MenuEntry>& entries,
           QObject* parent);
  // The application with these entries (none: a slot of the window opens it).
  void Add(std::unique_ptr<WindowApplication> application, const std::vector<ApplicationEntry>& entries,
           QObject* parent);

  // Opens the dialog of the application with that menu key, the choice
  // handed to it first.
  void Open(const std::string& menuKey, int choice = 0) const;

  // Runs the parameters with the application that takes them.
  template <class Parameters>
  void Run(const Parameters& parameters) const
  {
    for (const std::unique_ptr<WindowApplication>& application : m_applications)
    {
      if (auto* run = dynamic_cast<ParametersRun<Parameters>*>(application.get()))
      {
        run->Run(parameters, std::string());
        return;
      }
    }
  }

  // The same with the application of that menu key (of several that take
  // these parameters), with its run of that name (empty: the run that takes
  // them).
  template <class Parameters>
  void Run(const std::string& menuKey, const Parameters& parameters, const std::string& runName = std::string()) const
  {
    if (auto* run = dynamic_cast<ParametersRun<Parameters>*>(find(menuKey)))
    {
      run->Run(parameters, runName);
    }
  }

  // The dialog of the application with that menu key, of its class (a
  // QDialog serves the connections of its other signals), for the window's
  // other doors to it. The application must be on the table with a dialog of
  // that class (std::logic_error otherwise).
  template <class DialogType = QDialog>
  DialogType& Dialog(const std::string& menuKey) const
  {
    if (auto* dialog = dynamic_cast<DialogType*>(&dialogWidget(menuKey)))
    {
      return *dialog;
    }
    throw std::logic_error("The dialog of the application '" + menuKey + "' is of another class");
  }

private:
  WindowApplication* find(const std::string& menuKey) const;
  // The dialog of the application with that menu key (std::logic_error when
  // none is on the table).
  QDialog& dialogWidget(const std::string& menuKey) const;

  std::vector<std::unique_ptr<WindowApplication>> m_applications;
};
