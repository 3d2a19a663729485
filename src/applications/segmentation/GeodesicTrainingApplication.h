#pragma once

#include "GeodesicTrainingCoordinator.h"

#include <QObject>
#include <QString>

#include <string>
#include <thread>
#include <vector>

// The QObject side of a geodesic-training run: the worker thread and the
// signals through which the run reports to the window. Every signal is
// emitted from the worker thread; receivers on the GUI thread get them
// queued, in order. On either final signal the object joins its thread
// (its own connection, made first, so the join runs before other handlers).
class GeodesicTrainingApplicationBase : public QObject
{
  Q_OBJECT

public:
  explicit GeodesicTrainingApplicationBase(QObject* parent = nullptr);
  ~GeodesicTrainingApplicationBase() override;

  // Waits for the worker thread when one was started and not joined yet.
  virtual void Cancel();
  virtual void progressUpdate(std::string message, int progress) = 0;

  // The creator moves the started worker thread here.
  std::thread workerThread;

signals:
  void GeodesicTrainingFinished();
  void GeodesicTrainingFinishedWithError(QString errorMessage);
  void GeodesicTrainingProgressUpdate(int progress, std::string message, int max);

public slots:
  void WorkerFinished();
};

// One run: the application object and the coordinator in one. worker() is
// the body of the worker thread.
template <unsigned int D>
class GeodesicTrainingTevraApp : public GeodesicTrainingApplicationBase,
                                 public GeodesicTrainingSegmentation::Coordinator<float, D>
{
public:
  using FloatImage = itk::Image<float, D>;
  using IntImage = itk::Image<int, D>;

  explicit GeodesicTrainingTevraApp(QObject* parent = nullptr);
  // Waits for a running worker before the coordinator's state goes (the
  // base would join only after it).
  ~GeodesicTrainingTevraApp() override { this->Cancel(); }

  // Sets the fixed settings of a window-started run (mode 5, every file
  // written, normalisation onto [0, 1530], no voxel limit), runs it and ends
  // with the finished or the error signal. Never throws.
  void worker(std::vector<typename FloatImage::Pointer> images, typename IntImage::Pointer labels);

  void progressUpdate(std::string message, int progress) override;
};

extern template class GeodesicTrainingTevraApp<2>;
extern template class GeodesicTrainingTevraApp<3>;
