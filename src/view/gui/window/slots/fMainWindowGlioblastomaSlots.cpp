// The glioblastoma side of the window that is not on its application table
// (fMainWindowApplicationTable.cpp, which runs the folder applications):
// the subject scans of a folder, the window's side of a folder run and the
// bar the predictors' runners show.
#include "fMainWindow.h"

#include "DeferredRunCalls.h"
#include "FileSystem.h"
#include "SubjectFolderScanners.h"
#include "TevraGlobals.h"

#include <QMetaObject>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

DeferredRunCalls::Window fMainWindow::deferredWindowSide()
{
  return { this, [this](const std::string& page) { help_contextual(page); },
           [this](const std::string& path) { LoadImageFile(path, 0, false); },
           [this](const std::string& text) { updateProgress(0, text, 100); }, dailyLogFile };
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForSurvival(const std::string directoryname)
{
  // A folder that does not exist has no subjects (the listing would throw).
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForSurvival(directoryname);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForPCA(const std::string directoryname)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForPCA(directoryname);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForPseudoProgression(
  TEVRA::MachineLearningApplicationSubtype type, const std::string& directoryname, const bool& useConventionalData,
  const bool& useDTIData, const bool& usePerfData, const bool& useDistData)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForPseudoProgression(directoryname, useConventionalData,
                                                                         useDTIData);
}

std::vector<std::map<TEVRA::ImageModalityType, std::string>>
fMainWindow::LoadQualifiedSubjectsFromGivenDirectoryForRecurrence(TEVRA::MachineLearningApplicationSubtype type,
                                                                  const std::string& directoryname,
                                                                  const bool& useT1Data, const bool& useDTIData,
                                                                  const bool& usePerfData, const bool& useDistData)
{
  if (!orvel::isDir(directoryname))
    return {};
  return GlioblastomaSubjects::LoadQualifiedSubjectsForRecurrence(type, directoryname, useT1Data, useDTIData,
                                                                  usePerfData, useDistData);
}

std::function<void(int, const std::string&)> fMainWindow::bar()
{
  // Called from the runner's worker thread too: the bar is set on the
  // window's thread, in order.
  return [this](int percent, const std::string& text)
  {
    if (QThread::currentThread() == thread())
      updateProgress(percent, text, 100);
    else
      // Reaches the runner's loop, which paints: no events to process here.
      QMetaObject::invokeMethod(
        this, [this, percent, text] { setProgress(percent, text, 100); }, Qt::QueuedConnection);
  };
}
