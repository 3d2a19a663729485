#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>

class QNetworkReply;

// Fetches files over HTTP into local files, one download at a time, from a
// first-in first-out queue; reports through its progress signal (shown in the
// main window's status bar) and the daily log, never with a dialog.
//
// A caller gives one target path with setFilename before each append of a
// URL. The bytes go to a temporary file beside the target, which replaces the
// target only when the whole download succeeded: a failed or redirected
// download leaves whatever was there before. Redirects are reported, not
// followed.
class DownloadManager : public QObject
{
  Q_OBJECT

public:
  explicit DownloadManager(QObject* parent = nullptr);
  ~DownloadManager() override;

  // Queues url; the first download starts on the next pass of the event loop.
  // A URL for which no target path was given is refused (daily log line).
  void append(const QUrl& url);
  // Queues each text as an encoded URL (each needs its target path first).
  void append(const QStringList& urls);
  // The file-name part of the URL's decoded path (the suggested name).
  QString saveFileName(const QUrl& url);
  // The target path of the next URL appended.
  void setFilename(QString fileName);
  // Kept for code that drives this part of the window from outside.
  bool isDownloadInProgress() const;

  // "%1 %2": the speed (bytes per second) with one decimal in a field of 3 and
  // its unit, "bytes/sec" below 1024, "kB/s" below 1048576, else "MB/s".
  static QString speedText(double bytesPerSecond);

signals:
  // The queue was found empty.
  void finished();
  // Bytes received of bytes total, with a text (UTF-8).
  void progress(qint64 bytesReceived, std::string message, qint64 bytesTotal);

private slots:
  void startNextDownload();
  void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
  void downloadFinished();
  void downloadReadyRead();

private:
  bool isHttpRedirect() const;
  // The body ended before the length the server announced.
  bool isCut() const;
  void reportRedirect();
  // Drops the temporary file; the target stays as it was.
  void discardOutput();

  QNetworkAccessManager m_manager;
  QList<QUrl> m_downloadQueue;
  QStringList m_fileNames;
  QNetworkReply* m_currentDownload = nullptr;
  QSaveFile m_output;
  QElapsedTimer m_downloadTime;
  QString m_currentFileName;
  bool m_downloadInProgress = false;
  bool m_writeFailed = false;
  qint64 m_bytesWritten = 0;
};
