#pragma once

#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;

// One entry of an application menu group: the action and the application key
// it was made from.
struct MenuEntry
{
  QAction* action = nullptr;
  std::string key;
};

// Builds one group of an application menu from a blank-separated list of
// application keys (a leading blank is ignored). When the title is not empty
// a disabled heading comes first (object name "action" + title). Each key
// becomes an enabled action named "action" + key, child of parent, whose icon
// text is the key until a text is set. Returns the group's entries, heading
// included; an empty keys text gives no entries and leaves the menu alone.
std::vector<MenuEntry> buildApplicationMenu(const std::string& keys, QObject* parent, QMenu* menu,
                                            const std::string& title);

// The same from keys already split.
std::vector<MenuEntry> addApplicationActions(const std::vector<std::string>& keys, QObject* parent, QMenu* menu,
                                             const std::string& title);
