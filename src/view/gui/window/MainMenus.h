#pragma once

#include "ApplicationMenu.h"

#include <functional>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

// The window's menu bar: File (Load, Save, Preferences, Exit), Preprocessing,
// Applications, Deep Learning and Help, with the undo key, the application
// entries built from their keys and each entry connected to the window's slot
// of its application. The menus and actions are children of the window.
class MainMenus
{
public:
  // Makes the menus and the fixed actions (their texts come with SetTexts).
  explicit MainMenus(QMainWindow& window);
  MainMenus(const MainMenus&) = delete;
  MainMenus& operator=(const MainMenus&) = delete;

  // Adds the application entries and the sample-data entries named after
  // their keys; the fetal entry runs showFetalBrain.
  void BuildApplicationMenus(const std::function<void()>& showFetalBrain);
  // Connects every entry to the window's slot by signature. The entries of
  // the window's application table (WindowApplications) get their text and
  // their connection from it instead.
  void Connect();
  void SetTexts();

  QMenuBar* bar = nullptr;
  QMenu* file = nullptr;
  QMenu* load = nullptr;
  QMenu* save = nullptr;
  QMenu* preprocessing = nullptr;
  QMenu* applications = nullptr;
  QMenu* deepLearning = nullptr;
  QMenu* help = nullptr;
  QMenu* sampleData = nullptr;
  QMenu* supportLinks = nullptr;
  QAction* loadImages = nullptr;
  QAction* loadROI = nullptr;
  QAction* saveImage = nullptr;
  QAction* saveROI = nullptr;
  // DICOM saving: reachable through these actions, placed in no menu.
  QAction* saveDicom = nullptr;
  QAction* saveDicomROI = nullptr;
  QAction* preferences = nullptr;
  QAction* exit = nullptr;
  QAction* usage = nullptr;
  QAction* bugsAndFeature = nullptr;
  QAction* latestDownloads = nullptr;
  QAction* systemInformation = nullptr;
  QAction* modelLibrary = nullptr;
  QAction* about = nullptr;
  std::vector<MenuEntry> glioblastomaEntries;
  std::vector<MenuEntry> lungCancerEntries;
  std::vector<MenuEntry> segmentationEntries;
  std::vector<MenuEntry> miscellaneousEntries;
  std::vector<MenuEntry> preprocessingEntries;
  std::vector<MenuEntry> deepLearningEntries;

private:
  QMainWindow& m_window;
};
