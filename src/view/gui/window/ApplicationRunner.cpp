#include "ApplicationRunner.h"

#include "ApplicationFailure.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "WorkerThreadRun.h"

#include <algorithm>
#include <cmath>
#include <exception>

ApplicationRunner::ApplicationRunner(QWidget* parent, std::function<void(int, const std::string&)> showProgress,
                                     std::string logFile)
  : m_parent(parent), m_showProgress(std::move(showProgress)), m_logFile(std::move(logFile))
{
}

bool ApplicationRunner::RunWork(const std::string& name, const std::function<void(const Progress&)>& work,
                                const std::string& failureStatus)
{
  const std::string text = name + " in process";
  std::string failure;
  m_showProgress(1, text);
  try
  {
    RunOnWorkerThread(work,
                      [&](double share)
                      {
                        // 0 would show the bar idle while the work goes on.
                        const int percent = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 100));
                        m_showProgress(std::max(1, percent), text);
                      });
    return true;
  }
  catch (const ApplicationFailure& error)
  {
    failure = error.what();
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
