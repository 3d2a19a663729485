/*
 * Turns application keys into one group of menu actions, under an optional disabled heading. A
 * text of keys is split at blanks and passed on to the function for split keys, which builds the
 * actions.
 */
#include "ApplicationMenu.h"

#include "Text.h"

#include <QAction>
#include <QMenu>

std::vector<MenuEntry> buildApplicationMenu(const std::string& keys, QObject* parent, QMenu* menu,
                                            const std::string& title)
{
  // Returning here skips the heading too, whereas an empty list given straight to
  // addApplicationActions still gets its heading.
  if (keys.empty())
  {
    return {};
  }
  // Drops one leading blank only, so " a b" is split as "a b".
  const std::string list = keys.front() == ' ' ? keys.substr(1) : keys;
  return addApplicationActions(orvel::stringSplit(list, " "), parent, menu, title);
}

std::vector<MenuEntry> addApplicationActions(const std::vector<std::string>& keys, QObject* parent, QMenu* menu,
                                             const std::string& title)
{
  std::vector<MenuEntry> entries;
  if (!title.empty())
  {
    auto* heading = new QAction(parent);
    heading->setObjectName(QString::fromStdString("action" + title));
    heading->setIconText(QString::fromStdString(title));
    heading->setText(QString::fromStdString(title));
    heading->setEnabled(false);
    // A heading does nothing itself; its tooltip says so, or, for a heading
    // with no entries, that nothing of the kind comes with this build.
    heading->setToolTip(keys.empty() ? QString::fromStdString("No " + title +
                                                              " application is provided with this build yet.")
                                     : QString::fromStdString("A heading: choose one of the " + title +
                                                              " entries below it."));
    // QMenu does not show its actions' tooltips by default, so the heading's would stay unseen.
    menu->setToolTipsVisible(true);
    menu->addAction(heading);
    entries.push_back({ heading, title });
  }
  for (const std::string& key : keys)
  {
    auto* action = new QAction(parent);
    action->setObjectName(QString::fromStdString("action" + key));
    action->setIconText(QString::fromStdString(key));
    action->setEnabled(true);
    // The menu does not take ownership; the action lives as long as parent.
    menu->addAction(action);
    entries.push_back({ action, key });
  }
  return entries;
}
