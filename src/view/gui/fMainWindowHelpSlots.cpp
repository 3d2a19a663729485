/*
 * Shows the about, help and system information windows and answers the download and model library
 * entries with reportNotBuilt. The dialogs are members that are shown again on each call, so
 * help_contextual sets its page before showing.
 */
#include "fMainWindow.h"

#include "SystemInformation.h"
#include "SystemInformationDisplayWidget.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"

#include <QAction>

// The Help menu's entries and the help pages that panels open.

void fMainWindow::about()
{
  m_aboutDialog->show();
}

void fMainWindow::help_Interactions()
{
  m_helpDialog->show();
}

void fMainWindow::help_contextual(const std::string startPage)
{
  m_helpDialog->setNewStartPage(startPage);
  m_helpDialog->show();
}

void fMainWindow::OnSystemInformationMenuClicked()
{
  const SystemInformation information;
  // The widget is reused from click to click, so it is emptied before the newly gathered
  // information goes in.
  m_systemInformationWidget->ClearInformation();
  m_systemInformationWidget->SetInformation(information.GetSystemInformation());
  m_systemInformationWidget->show();
}

void fMainWindow::downloadFromURL(QUrl url)
{
  reportNotBuilt("Downloading '" + url.toString().toStdString() + "'");
}

void fMainWindow::help_Download(QAction* action)
{
  // A null action gives an empty entry name.
  const std::string entry = action != nullptr ? action->text().toStdString() : std::string();
  reportNotBuilt("The download link of '" + entry + "'");
}

void fMainWindow::OpenModelLibrary()
{
  reportNotBuilt("The model library");
}
