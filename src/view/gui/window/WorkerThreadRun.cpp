#include "WorkerThreadRun.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <thread>
#include <utility>

namespace
{
int runsInProgress = 0;

// Drops the window system's user input while a run works; counts the run as
// working while it lives.
class UserInputDrop : public QObject
{
public:
  explicit UserInputDrop(std::function<void()> refused)
    : m_refused(std::move(refused)), m_modalBefore(QApplication::activeModalWidget())
  {
    ++runsInProgress;
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~UserInputDrop() override
  {
    QCoreApplication::instance()->removeEventFilter(this);
    --runsInProgress;
  }
  UserInputDrop(const UserInputDrop&) = delete;
  UserInputDrop& operator=(const UserInputDrop&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // A key's shortcut is sent by the program itself, but only ever for a
    // key of the user's.
    if ((event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride) &&
        !InBoxShownDuringTheRun(watched))
    {
      if (event->type() == QEvent::Shortcut)
      {
        Refuse();
      }
      event->ignore();
      return true;
    }
    // What the program sends itself (a widget it closes, a posted call)
    // goes on, and so does the input of a box shown during the run (by a
    // timer's call), which would otherwise never be answered.
    if (!event->spontaneous() || InBoxShownDuringTheRun(watched))
    {
      return QObject::eventFilter(watched, event);
    }
    switch (event->type())
    {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::Close:
        // A window's close asked by the window manager is refused, not ended.
        event->ignore();
        Refuse();
        return true;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseMove:
      case QEvent::Wheel:
      case QEvent::KeyRelease:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        event->ignore();
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

private:
  bool InBoxShownDuringTheRun(QObject* watched) const
  {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_modalBefore)
    {
      return false;
    }
    if (const auto* widget = qobject_cast<QWidget*>(watched))
    {
      return widget->window() == modal;
    }
    if (const auto* window = qobject_cast<QWindow*>(watched))
    {
      return window == modal->windowHandle();
    }
    return false;
  }

  void Refuse()
  {
    if (m_refused)
    {
      m_refused();
    }
  }

  std::function<void()> m_refused;
  QPointer<QWidget> m_modalBefore;
};
} // namespace

bool WorkerRunInProgress()
{
  return runsInProgress > 0;
}

void RunOnWorkerThread(const std::function<void(const std::function<void(double)>& report)>& work,
                       const std::function<void(double)>& show, const std::function<void()>& refused)
{
  QEventLoop loop;
  // Reports are queued to this object; the ones still queued when it goes
  // away with this call are dropped.
  QObject receiver;
  std::exception_ptr failure;
  const UserInputDrop inputDrop(refused);
  std::thread worker(
    [&]
    {
      try
      {
        work(
          [&receiver, &show](double share)
          {
            QMetaObject::invokeMethod(
              &receiver, [&show, share] { show(share); }, Qt::QueuedConnection);
          });
      }
      catch (...)
      {
        failure = std::current_exception();
      }
      // Queued, so that it is handled by the loop even when the work ends
      // before the loop starts.
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
  // All events: the user's input is there to be dropped, not left queued for
  // after the run.
  loop.exec(QEventLoop::AllEvents);
  worker.join();
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}
