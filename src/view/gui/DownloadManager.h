#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <string>

// Fetches files over HTTP into local files, one download at a time, from a
// first-in first-out queue; reports through its progress signal (shown in the
// main window's status bar) and the daily log.
//
// Stand-in: the object and its signals exist so that the main window's
// connection is real; nothing is downloaded yet.
class DownloadManager : public QObject
{
  Q_OBJECT

public:
  explicit DownloadManager(QObject* parent = nullptr);
  ~DownloadManager() override;

signals:
  // The queue was found empty.
  void finished();
  // Bytes received of bytes total, with a text (UTF-8).
  void progress(qint64 bytesReceived, std::string message, qint64 bytesTotal);
};
