#include "ApplicationRunner.h"

#include "ApplicationFailure.h"
#include "ImageToolkitReason.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "OpenCVReason.h"
#include "WorkerThreadRun.h"

#include <itkMacro.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace
{
std::function<void(const std::string&)>& RunWatcher()
{
  static std::function<void(const std::string&)> watcher;
  return watcher;
}
} // namespace

void ApplicationRunner::SetRunWatcher(std::function<void(const std::string&)> watcher)
{
  RunWatcher() = std::move(watcher);
}

ApplicationRunner::ApplicationRunner(QWidget* parent, std::function<void(int, const std::string&)> showProgress,
                                     std::string logFile)
  : m_parent(parent), m_showProgress(std::move(showProgress)), m_logFile(std::move(logFile))
{
}

bool ApplicationRunner::RunWork(const std::string& name, const std::function<void(const Progress&)>& work,
                                const std::string& failureStatus)
{
  if (RefusedWhileAnotherWorks(name))
  {
    return false;
  }
  std::string text = name + " in process";
  int percent = 1;
  std::string failure;
  m_showProgress(percent, text);
  try
  {
    const std::function<void(const std::string&)> watcher = RunWatcher();
    RunOnWorkerThread(
      [&](const Progress& progress)
      {
        if (watcher)
        {
          watcher(name);
        }
        work(progress);
      },
      [&](double share)
      {
        // 0 would show the bar idle while the work goes on.
        percent = std::max(1, static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 100)));
        m_showProgress(percent, text);
      },
      [&]
      {
        text = RefusedInputText(name);
        m_showProgress(percent, text);
      });
    // The bar idle; the caller may say more about the result.
    m_showProgress(0, name + " finished");
    return true;
  }
  catch (const ApplicationFailure& error)
  {
    failure = error.what();
  }
  catch (const itk::ExceptionObject& error)
  {
    // ITK's own text begins with its source file and line: those go to the
    // log, the box gives the description and what the user can do.
    if (!m_logFile.empty())
    {
      orvel::Logging(m_logFile, name + " stopped in the image toolkit: " + error.what());
    }
    failure = ImageToolkitFailure(name, ImageToolkitReason(error));
  }
  catch (const cv::Exception& error)
  {
    // OpenCV's what() holds its version, source file and line: the log
    // keeps them, the box the reason.
    if (!m_logFile.empty())
    {
      orvel::Logging(m_logFile, name + " stopped in the machine-learning library: " + error.what());
    }
    failure = name + " failed: " + OpenCVReason(error) + ".";
  }
  catch (const std::exception& error)
  {
    failure = name + " failed: " + error.what();
  }
  catch (...)
  {
    failure = name + " failed.";
  }
  m_showProgress(0, failureStatus);
  ShowFailure(failure);
  return false;
}

std::string ApplicationRunner::ImageToolkitFailure(const std::string& name, const std::string& description)
{
  std::string reason = description;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
  {
    reason.pop_back();
  }
  return name + " failed: the image toolkit stopped with \"" + reason +
         "\". Check that the images it uses are whole and, where several are used together, that they share one "
         "grid (size, spacing and orientation), and run it again.";
}

bool ApplicationRunner::RefusedWhileAnotherWorks(const std::string& name) const
{
  if (!WorkerRunInProgress())
  {
    return false;
  }
  // Started by a timer or a queued call while another run works: its loop
  // would hold the other's end until this one ended.
  m_showProgress(0, name + " did not start: another run is still working. Start it again when that one has ended.");
  return true;
}

std::string ApplicationRunner::RefusedInputText(const std::string& name)
{
  return name + " in process: wait until it has ended; clicks and keys are not taken meanwhile";
}

void ApplicationRunner::ShowResult(const std::string& title, const std::string& text) const
{
  showModalMessage(text, m_parent, title);
}

void ApplicationRunner::ShowFailure(const std::string& text) const
{
  if (!m_logFile.empty())
  {
    orvel::Logging(m_logFile, text);
  }
  showModalMessage(text, m_parent, "Error");
}
