/*
 * Runs a segmentation on a worker thread and reports its progress and end through Qt signals. The
 * worker emits one final signal, whose queued delivery makes the object join the thread from its
 * own thread.
 */
#include "GeodesicTrainingApplication.h"

#include <QMetaType>

Q_DECLARE_METATYPE(std::string)

GeodesicTrainingApplicationBase::GeodesicTrainingApplicationBase(QObject* parent) : QObject(parent)
{
  // The progress text crosses threads in a queued connection.
  qRegisterMetaType<std::string>("std::string");
  // Made in the object's thread, so a signal from the worker is queued and the join does not run
  // on the thread being joined, which would deadlock.
  connect(this, &GeodesicTrainingApplicationBase::GeodesicTrainingFinished, this,
          &GeodesicTrainingApplicationBase::WorkerFinished);
  connect(this, &GeodesicTrainingApplicationBase::GeodesicTrainingFinishedWithError, this,
          &GeodesicTrainingApplicationBase::WorkerFinished);
}

GeodesicTrainingApplicationBase::~GeodesicTrainingApplicationBase()
{
  // A joinable thread must not be destroyed (that would end the process);
  // waiting here is the safe way out when the owner goes early.
  if (workerThread.joinable())
  {
    workerThread.join();
  }
}

// Blocks until the run has ended by itself; nothing here interrupts it. After the join the thread
// is no longer joinable, so a second call does nothing.
void GeodesicTrainingApplicationBase::Cancel()
{
  if (workerThread.joinable())
  {
    workerThread.join();
  }
}

void GeodesicTrainingApplicationBase::WorkerFinished()
{
  Cancel();
}

template <unsigned int D>
GeodesicTrainingTevraApp<D>::GeodesicTrainingTevraApp(QObject* parent) : GeodesicTrainingApplicationBase(parent)
{
}

template <unsigned int D>
void GeodesicTrainingTevraApp<D>::progressUpdate(std::string message, int progress)
{
  emit GeodesicTrainingProgressUpdate(progress, message, 100);
}

// An exception leaving a std::thread's function ends the process, so every failure is caught and
// turned into text.
template <unsigned int D>
void GeodesicTrainingTevraApp<D>::worker(std::vector<typename FloatImage::Pointer> images,
                                         typename IntImage::Pointer labels)
{
  QString failure;
  try
  {
    this->inputImages = images;
    this->labels = labels;
    this->saveAll = true;
    this->processing.pixelLimitOn = false;
    this->processing.cadfOn = false;
    this->processing.pixelLimit = 5000000;
    this->processing.normalizeOn = true;
    this->processing.normalizationScale = 6.0f;
    auto result = this->Execute();
    if (result->ok)
    {
      emit GeodesicTrainingProgressUpdate(100, "Geodesic Training Segmentation: Finished!", 100);
      emit GeodesicTrainingFinished();
      return;
    }
    failure = QString::fromLatin1(result->errorMessage.c_str());
  }
  catch (const std::exception& error)
  {
    failure = QString::fromLatin1(error.what());
  }
  catch (...)
  {
    failure = QStringLiteral("Geodesic training segmentation failed with an unknown error.");
  }
  // Reached by a result that is not ok as well as by the exceptions; success has returned before.
  emit GeodesicTrainingFinishedWithError(failure);
}

template class GeodesicTrainingTevraApp<2>;
template class GeodesicTrainingTevraApp<3>;
