# The main window's shell, included by this folder's CMakeLists.txt: the
# window with its form, menus and slot table, the dock, the information
# strip, system information and the OpenGL check, the panels and shell
# dialogs the window holds, and the handler that shows real message boxes,
# pickers and dialogs.
target_sources(gui PRIVATE
  ApplicationMenu.cpp
  ApplicationPreferences.cpp
  CheckOpenGLVersion.cpp
  DownloadManager.cpp
  PreferencesDialog.cpp
  QtUserInteraction.cpp
  StandInNote.cpp
  SystemInformation.cpp
  SystemInformationDisplayWidget.cpp
  TevraDockWidget.cpp
  fBottomImageInfoTip.cpp
  fDrawingPanel.cpp
  fFeaturePanel.cpp
  fHelpDialog.cpp
  fHelpTutorial.cpp
  fImagesPanel.cpp
  fTumorPanel.cpp
  fMainWindow.cpp
  fMainWindowMenus.cpp
  fMainWindowConnections.cpp
  fMainWindowHelpSlots.cpp
  fMainWindowViewSlots.cpp
  fMainWindowApplicationSlots.cpp
)
target_link_libraries(gui PUBLIC tevra_services dialogs glioblastoma ml imageio yaml-cpp)
