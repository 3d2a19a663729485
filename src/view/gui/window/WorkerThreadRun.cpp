#include "WorkerThreadRun.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <thread>

void RunOnWorkerThread(const std::function<void(const std::function<void(double)>& report)>& work,
                       const std::function<void(double)>& show)
{
  QEventLoop loop;
  // Reports are queued to this object; the ones still queued when it goes
  // away with this call are dropped.
  QObject receiver;
  std::exception_ptr failure;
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
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}
