#pragma once

#include "ScriptedUserInteraction.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMetaType>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

Q_DECLARE_METATYPE(std::string)

// Driving an application dialog the way a user does: widgets by object name,
// boxes and pickers answered by the scripted handler, signals watched by spies.
namespace dialog_test
{
// Registers the argument types the dialogs' signals carry.
void RegisterSignalTypes();

// The named child; the test fails (and returns null) when there is none. With
// several children of that name, the index-th in creation order.
template <typename Widget>
Widget* Child(QWidget& dialog, const char* objectName, int index = 0)
{
  const QList<Widget*> found = dialog.findChildren<Widget*>(QString::fromLatin1(objectName));
  EXPECT_GT(found.size(), index) << "no " << objectName << " #" << index;
  return found.size() > index ? found[index] : nullptr;
}

// Types into a line edit, replacing its text.
void Type(QWidget& dialog, const char* objectName, const QString& text, int index = 0);
QString Text(QWidget& dialog, const char* objectName, int index = 0);
// Clicks a button, or checks a radio button or check box (a click that
// toggles it), as a mouse would.
void Click(QWidget& dialog, const char* objectName, int index = 0);
void SetChecked(QWidget& dialog, const char* objectName, bool checked);
bool IsEnabled(QWidget& dialog, const char* objectName, int index = 0);
bool IsHidden(QWidget& dialog, const char* objectName, int index = 0);

// The argument of a spied signal as a std::string.
std::string StringArgument(const QSignalSpy& spy, int call, int argument);

// A new empty folder inside the scratch HOME, and a file in it.
std::string MakeFolder(const std::string& prefix);
std::string MakeFile(const std::string& folder, const std::string& name, const std::string& content = "1\n");

// The modal messages so far, each as "title|text".
QStringList MessagesWithTitles(const ScriptedUserInteraction& script);
} // namespace dialog_test
