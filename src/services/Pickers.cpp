/*
 * Describes each picker as a FileRequest, hands it to the current handler and reduces the returned
 * list to one path. The folder and existing-file pickers share a helper that reports an empty
 * choice, while the save picker stays silent. An empty text means that nothing was chosen.
 */
#include "Pickers.h"

#include "MessageBoxes.h"
#include "UserInteraction.h"

namespace
{
QString firstOrNothingChosen(const QStringList& chosen, const char* nothingChosenMessage)
{
  // The list is tested before its first entry because first() needs a non-empty list. A list
  // holding one empty path counts as cancelled too.
  if (chosen.isEmpty() || chosen.first().isEmpty())
  {
    showModalMessage(nothingChosenMessage, nullptr, "Error");
    // Reached once the user has closed the box, since the message is modal.
    return QString();
  }
  return chosen.first();
}
} // namespace

QString chooseSaveFile(QWidget* parent, const QString& startPath, const QString& suggestedName, const QString& filter)
{
  FileRequest request;
  request.mode = FileRequestMode::SaveFile;
  request.parent = parent;
  request.caption = QStringLiteral("Save File");
  request.startPath = startPath;
  request.suggestedName = suggestedName;
  request.filter = filter;
  request.options = QFileDialog::DontResolveSymlinks;
  // A cancelled save is the user's choice, not an error: nothing is shown.
  const QStringList chosen = UserInteraction::Current().ChooseFiles(request);
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString chooseDirectory(QWidget* parent, const QString& startPath)
{
  FileRequest request;
  request.mode = FileRequestMode::Directory;
  request.parent = parent;
  request.caption = QStringLiteral("Open Directory");
  request.startPath = startPath;
  request.options = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
  // The suggested name and the filter stay empty in this request, as neither applies to folders.
  return firstOrNothingChosen(UserInteraction::Current().ChooseFiles(request), "No folder selected; please try again");
}

QString chooseExistingFile(QWidget* parent, const QString& startPath, const QString& filter)
{
  FileRequest request;
  request.mode = FileRequestMode::ExistingFile;
  request.parent = parent;
  request.caption = QStringLiteral("Select File");
  request.startPath = startPath;
  request.filter = filter;
  request.options = QFileDialog::DontResolveSymlinks;
  return firstOrNothingChosen(UserInteraction::Current().ChooseFiles(request), "No file selected; please try again");
}
