/*
 * Finds widgets by object name through Child, which records a test failure and returns null when
 * there is none; the helpers then do nothing or return an empty or false answer, and the test goes
 * on. The rest reads spied signals and scripted messages and makes scratch files.
 */
#include "DialogTestSupport.h"

#include "ScratchHome.h"
#include "fDiffusionEstimator.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"

#include <QCheckBox>
#include <QRadioButton>

namespace dialog_test
{
void RegisterSignalTypes()
{
  // Has to run before a spy is made on a signal with these types, since QSignalSpy looks up the
  // argument types when it is constructed.
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<PerfusionAlignmentParameters>("PerfusionAlignmentParameters");
  qRegisterMetaType<PerfusionDerivativesParameters>("PerfusionDerivativesParameters");
  qRegisterMetaType<DiffusionMeasuresParameters>("DiffusionMeasuresParameters");
}

void Type(QWidget& dialog, const char* objectName, const QString& text, int index)
{
  if (QLineEdit* field = Child<QLineEdit>(dialog, objectName, index))
  {
    field->setText(text);
  }
}

QString Text(QWidget& dialog, const char* objectName, int index)
{
  const QLineEdit* field = Child<QLineEdit>(dialog, objectName, index);
  return field != nullptr ? field->text() : QString();
}

void Click(QWidget& dialog, const char* objectName, int index)
{
  if (QAbstractButton* button = Child<QAbstractButton>(dialog, objectName, index))
  {
    // Qt's click does nothing on a disabled button, so without this check the test would go on as
    // if the click had worked.
    EXPECT_TRUE(button->isEnabled()) << objectName << " is disabled";
    button->click();
  }
}

void SetChecked(QWidget& dialog, const char* objectName, bool checked)
{
  if (QAbstractButton* button = Child<QAbstractButton>(dialog, objectName))
  {
    button->setChecked(checked);
  }
}

bool IsEnabled(QWidget& dialog, const char* objectName, int index)
{
  const QWidget* widget = Child<QWidget>(dialog, objectName, index);
  return widget != nullptr && widget->isEnabled();
}

bool IsHidden(QWidget& dialog, const char* objectName, int index)
{
  const QWidget* widget = Child<QWidget>(dialog, objectName, index);
  // isHidden, unlike isVisible, stays false for a child of a dialog not yet shown, unless the
  // child itself was hidden.
  return widget != nullptr && widget->isHidden();
}

std::string StringArgument(const QSignalSpy& spy, int call, int argument)
{
  return spy.at(call).at(argument).value<std::string>();
}

std::string MakeFolder(const std::string& prefix)
{
  return tevra_testing::MakeScratchDir(prefix);
}

std::string MakeFile(const std::string& folder, const std::string& name, const std::string& content)
{
  const std::string path = folder + "/" + name;
  tevra_testing::WriteTextFile(path, content);
  return path;
}

QStringList MessagesWithTitles(const ScriptedUserInteraction& script)
{
  QStringList messages;
  for (const MessageRequest& message : script.Messages())
  {
    // The title Error with the text No image gives Error|No image.
    messages << message.title + "|" + message.text;
  }
  return messages;
}
} // namespace dialog_test
