/*
 * Shows the help browser and the about page, and opens or downloads what the menu links to. Both
 * dialogs are built on first use from the loaded help pages and then kept, so later calls show the
 * same object with whatever state it was left in. Link addresses are looked up in m_linksYaml by
 * the text of the menu entry. ShowLinkAvailability uses that lookup to enable or disable entries,
 * and help_Download repeats it when an entry is chosen, then sends zip files to the download
 * manager and other links to the browser.
 */
#include "fMainWindow.h"

#include "DownloadManager.h"
#include "LinkOpener.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "PretrainedModelLink.h"
#include "Pickers.h"
#include "SystemInformation.h"
#include "SystemInformationDisplayWidget.h"
#include "TevraGlobals.h"
#include "HelpPagesLibrary.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

#include <algorithm>

#include <vector>

// The Help menu's entries, the help pages that panels open and the download
// of a file named by a URL.


const HelpPagesEntries* fMainWindow::helpPages()
{
  std::string reason;
  const HelpPagesEntries* pages = loadHelpPages(reason);
  // The reason is filled in by the loader and shown here, so callers only need to test for null
  // and stop quietly.
  if (pages == nullptr)
  {
    showModalMessage(reason, this, "Error");
  }
  return pages;
}

QDialog* fMainWindow::helpDialog()
{
  // A failed load leaves the pointer empty, so the next request tries again, and callers must
  // expect null.
  if (!m_helpDialog)
  {
    if (const HelpPagesEntries* pages = helpPages())
    {
      m_helpDialog.reset(pages->makeHelpBrowser());
    }
  }
  return m_helpDialog.get();
}

QDialog* fMainWindow::aboutDialog()
{
  if (!m_aboutDialog)
  {
    const HelpPagesEntries* pages = helpPages();
    if (pages == nullptr)
    {
      return nullptr;
    }
    m_aboutDialog.reset(pages->makeAboutPage());
    // Connections by SIGNAL and SLOT text are checked only at run time, so a mismatch would go
    // unnoticed without this test. The page still opens without the connection.
    if (!connect(m_aboutDialog.get(), SIGNAL(skipTutorialOnNextRun(bool)), this, SLOT(skipTutorial(bool))))
    {
      orvel::Logging(dailyLogFile, "The about page's choice to skip the tutorial could not be connected");
    }
  }
  return m_aboutDialog.get();
}

void fMainWindow::about()
{
  if (QDialog* page = aboutDialog())
  {
    // Set on each call because aboutAtStart shows the same dialog and leaves it non-modal.
    page->setModal(true);
    page->show();
  }
}

void fMainWindow::aboutAtStart()
{
  // Without a window manager no one gives a window the keyboard: the window
  // asks for it. The page beside it neither takes the keyboard nor blocks
  // the window; its Close button and Escape (once clicked) close it.
  activateWindow();
  QDialog* page = aboutDialog();
  if (page == nullptr)
  {
    return;
  }
  page->setModal(false);
  page->setAttribute(Qt::WA_ShowWithoutActivating, true);
  page->show();
  // The attribute is needed only for the show above. Cleared again, it does not stop a later
  // about() from giving the page the keyboard.
  page->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void fMainWindow::help_Interactions()
{
  if (QDialog* browser = helpDialog())
  {
    browser->show();
  }
}

void fMainWindow::help_contextual(const std::string startPage)
{
  if (QDialog* browser = helpDialog())
  {
    helpPages()->openHelpPage(*browser, startPage);
    browser->show();
  }
}

void fMainWindow::OnSystemInformationMenuClicked()
{
  const SystemInformation information;
  m_systemInformationWidget->ClearInformation();
  m_systemInformationWidget->SetInformation(information.GetSystemInformation());
  m_systemInformationWidget->show();
}

void fMainWindow::downloadFromURL(QUrl url)
{
  const QString suggested =
    QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/" + m_downloadManager->saveFileName(url);
  const QString target = chooseSaveFile(this, suggested, QString(), tr("Files (*.zip)"));
  m_downloadManager->setFilename(target);
  m_downloadManager->append(url);
}

void fMainWindow::ShowLinkAvailability()
{
  // The model library entry is in neither submenu, so it is added by hand to get the same
  // treatment.
  std::vector<QAction*> entries = { m_actionModelLibrary };
  // Tooltips of menu entries show only when the menu asks for them.
  m_menuHelp->setToolTipsVisible(true);
  for (QMenu* menu : { m_menuSampleData, m_menuSupportLinks })
  {
    menu->setToolTipsVisible(true);
    const QList<QAction*> actions = menu->actions();
    entries.insert(entries.end(), actions.begin(), actions.end());
  }
  const QString notProvided =
    QStringLiteral("Not provided with this build: the links file (data/links.yaml) gives no address for it.");
  for (QAction* entry : entries)
  {
    // The visible text is the lookup key: renaming an entry without renaming its key in the links
    // file disables it.
    const bool provided = !downloadLink(m_linksYaml, entry->text().toStdString()).empty();
    entry->setEnabled(provided);
    entry->setToolTip(provided ? QString() : notProvided);
  }
  // A submenu none of whose entries works is drawn disabled itself, saying why.
  for (QMenu* menu : { m_menuSampleData, m_menuSupportLinks })
  {
    const QList<QAction*> actions = menu->actions();
    // Reads the enabled states set by the loop above, so it must run after it. A submenu with no
    // entries counts as having none that works.
    const bool anyWorks =
      std::any_of(actions.begin(), actions.end(), [](const QAction* action) { return action->isEnabled(); });
    menu->menuAction()->setEnabled(anyWorks);
    menu->menuAction()->setToolTip(anyWorks ? QString() : notProvided);
  }
}

void fMainWindow::help_Download(QAction* action)
{
  const std::string entry = action != nullptr ? action->text().toStdString() : std::string();
  const std::string link = downloadLink(m_linksYaml, entry);
  if (link.empty())
  {
    // The entry is disabled; reached anyway, it says the same as its tooltip.
    showModalMessage("'" + entry + "' is not provided with this build: the links file gives no address for it.",
                     this, "Information");
    return;
  }
  orvel::Logging(dailyLogFile, link);
  // Only the last extension counts and case matters: a link ending in "data.zip" is downloaded,
  // while "data.tar.gz" or "data.ZIP" opens in the browser.
  if (QFileInfo(QString::fromStdString(link)).suffix() == QLatin1String("zip"))
  {
    downloadFromURL(QUrl(QString::fromStdString(link), QUrl::TolerantMode));
  }
  else
  {
    openLinkInBrowser(link);
  }
}

void fMainWindow::OpenModelLibrary()
{
  // The key is fixed here, whereas ShowLinkAvailability looks this entry up by its menu text, so
  // the two must stay the same.
  const std::string link = downloadLink(m_linksYaml, "Model Library");
  if (link.empty())
  {
    showModalMessage("The model library is not provided with this build: the links file gives no address for it.",
                     this, "Information");
    return;
  }
  orvel::Logging(dailyLogFile, link);
  if (!openLinkInBrowser(link))
  {
    showModalMessage("Tevra couldn't open the browser to open model library.", this, "Error");
  }
}
