/*
 * Queues the window calls of a run as closures that ShowAll replays in order, while log lines
 * bypass the queue. Nothing locks the queue, so ShowAll must wait until the run has ended.
 */
#include "DeferredRunCalls.h"

#include "Logging.h"
#include "MessageBoxes.h"

#include <utility>

DeferredRunCalls::DeferredRunCalls(Window window) : m_window(std::move(window)) {}

void DeferredRunCalls::Error(const std::string& text)
{
  // The text is copied, but this is a plain pointer: the object must stay in place until the
  // replay.
  m_calls.push_back([this, text] { showModalMessage(text, m_window.parent, "Error"); });
}

void DeferredRunCalls::Result(const std::string& text)
{
  m_calls.push_back([this, text] { showNonModalMessage(text, m_window.parent, "Output Results"); });
}

void DeferredRunCalls::Log(const std::string& line)
{
  orvel::Logging(m_window.logFile, line);
}

void DeferredRunCalls::ShowHelpPage(const std::string& page)
{
  m_calls.push_back([this, page] { m_window.showHelpPage(page); });
}

void DeferredRunCalls::LoadImage(const std::string& path)
{
  m_calls.push_back([this, path] { m_window.loadImage(path); });
}

void DeferredRunCalls::Status(const std::string& text)
{
  m_calls.push_back([this, text] { m_window.showStatus(text); });
}

void DeferredRunCalls::ShowAll() const
{
  // The queue is kept, so a second call would repeat everything.
  for (const auto& call : m_calls)
  {
    call();
  }
}
