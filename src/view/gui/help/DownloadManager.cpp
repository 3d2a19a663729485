/*
 * Downloads queued URLs one at a time into files named beforehand. setFilename and append fill two
 * parallel queues, and startNextDownload takes the head of both. The reply's signals then write
 * the data and report progress, until downloadFinished commits or discards the file and starts the
 * next entry. When the queue is empty, finished is emitted. The work is driven by the event loop,
 * so one must be running.
 */
#include "DownloadManager.h"

#include "Logging.h"
#include "TevraGlobals.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace
{
void logLine(const QString& text)
{
  orvel::Logging(dailyLogFile, text.toStdString());
}
} // namespace

DownloadManager::DownloadManager(QObject* parent) : QObject(parent) {}

DownloadManager::~DownloadManager()
{
  if (m_currentDownload != nullptr)
  {
    // Abandoned with the manager; the target stays as it was.
    m_currentDownload->disconnect(this);
    // Disconnected first, because abort makes the reply emit finished, which would run
    // downloadFinished during destruction.
    m_currentDownload->abort();
    m_currentDownload->deleteLater();
    discardOutput();
  }
}

void DownloadManager::discardOutput()
{
  // A cancelled commit closes and removes the temporary file only.
  m_output.cancelWriting();
  m_output.commit();
}

void DownloadManager::append(const QUrl& url)
{
  // Each waiting URL needs a name of its own. With one name and no waiting URL the first append
  // passes (1 <= 0 is false); a second without another name is refused (1 <= 1).
  if (m_fileNames.size() <= m_downloadQueue.size())
  {
    logLine(
      QStringLiteral("Download of '%1' refused: no target file was given").arg(QString::fromUtf8(url.toEncoded())));
    return;
  }
  // Tested before the URL is queued, as the queue would never be empty afterwards. If a download
  // is waiting or running, the chain from downloadFinished reaches this URL by itself.
  if (m_downloadQueue.isEmpty() && !m_downloadInProgress)
  {
    QTimer::singleShot(0, this, SLOT(startNextDownload()));
  }
  m_downloadQueue.append(url);
}

void DownloadManager::append(const QStringList& urls)
{
  for (const QString& url : urls)
  {
    append(QUrl::fromEncoded(url.toLocal8Bit()));
  }
  // Nothing was accepted and nothing is running, so finished is sent here, after control returns
  // to the event loop; otherwise a waiting caller would get no signal.
  if (m_downloadQueue.isEmpty() && !m_downloadInProgress)
  {
    QTimer::singleShot(0, this, SIGNAL(finished()));
  }
}

QString DownloadManager::saveFileName(const QUrl& url)
{
  // Decoding comes first, so a path ending in "my%20scan.zip" gives "my scan.zip". A path that
  // ends in a slash gives an empty name.
  return QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
}

void DownloadManager::setFilename(QString fileName)
{
  m_fileNames.append(fileName);
}

bool DownloadManager::isDownloadInProgress() const
{
  return m_downloadInProgress;
}

QString DownloadManager::speedText(double bytesPerSecond)
{
  QString unit;
  double speed = bytesPerSecond;
  // For example, 1023 gives "1023.0 bytes/sec", 1536 gives "1.5 kB/s" and 1048576 gives "1.0
  // MB/s".
  if (speed < 1024)
  {
    unit = QStringLiteral("bytes/sec");
  }
  else if (speed < 1024 * 1024)
  {
    speed /= 1024;
    unit = QStringLiteral("kB/s");
  }
  else
  {
    speed /= 1024 * 1024;
    unit = QStringLiteral("MB/s");
  }
  return QStringLiteral("%1 %2").arg(speed, 3, 'f', 1).arg(unit);
}

void DownloadManager::startNextDownload()
{
  if (m_downloadQueue.isEmpty())
  {
    emit finished();
    return;
  }
  // Both heads are taken together, which keeps names and URLs paired; append has made sure that a
  // name exists for this URL.
  const QUrl url = m_downloadQueue.takeFirst();
  m_currentFileName = m_fileNames.takeFirst();
  m_output.setFileName(m_currentFileName);
  m_writeFailed = false;
  m_bytesWritten = 0;
  if (m_currentFileName.isEmpty() || !m_output.open(QIODevice::WriteOnly))
  {
    const QString reason =
      m_currentFileName.isEmpty() ? QStringLiteral("No file name specified") : m_output.errorString();
    logLine(QStringLiteral("Problem opening save file '%1' for download '%2': %3\n")
              .arg(m_currentFileName, QString::fromUtf8(url.toEncoded()), reason));
    // The failed entry has left both queues, so this recursion gets shorter each time and ends in
    // finished.
    startNextDownload();
    return;
  }
  m_downloadInProgress = true;
  const QNetworkRequest request(url);
  m_currentDownload = m_manager.get(request);
  connect(m_currentDownload, SIGNAL(downloadProgress(qint64, qint64)), this, SLOT(downloadProgress(qint64, qint64)));
  connect(m_currentDownload, SIGNAL(finished()), this, SLOT(downloadFinished()));
  connect(m_currentDownload, SIGNAL(readyRead()), this, SLOT(downloadReadyRead()));
  logLine(QStringLiteral(" Starting Download: ") + QString::fromUtf8(url.toEncoded()));
  m_downloadTime.start();
}

void DownloadManager::downloadReadyRead()
{
  const QByteArray bytes = m_currentDownload->readAll();
  if (m_output.write(bytes) != bytes.size())
  {
    // Only remembered here; downloadFinished turns it into a failure instead of committing.
    m_writeFailed = true;
  }
  // Counts what arrived, even if writing failed, because isCut compares it with the announced
  // length.
  m_bytesWritten += bytes.size();
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
  const QString fileName = QFileInfo(m_currentFileName).fileName();
  QString text = QStringLiteral("Downloading: %1").arg(fileName);
  const qint64 elapsed = m_downloadTime.elapsed();
  // In the first millisecond there is no speed to show yet.
  if (elapsed > 0)
  {
    // Milliseconds to seconds: 2048 bytes in 500 ms are 4096 bytes per second, shown as "4.0
    // kB/s".
    text += QStringLiteral(" at ") + speedText(bytesReceived * 1000.0 / elapsed);
  }
  emit progress(bytesReceived, text.toStdString(), bytesTotal);
}

void DownloadManager::downloadFinished()
{
  m_downloadInProgress = false;
  // The commit replaces the target file, so it is tried last, once an error, a redirect and a cut
  // connection are ruled out.
  if (m_currentDownload->error() != QNetworkReply::NoError)
  {
    discardOutput();
    logLine(QStringLiteral("Download Failed: %1").arg(m_currentDownload->errorString()));
    emit progress(0, "Download Failed!", 100);
  }
  else if (isHttpRedirect())
  {
    discardOutput();
    reportRedirect();
  }
  else if (isCut())
  {
    discardOutput();
    logLine(QStringLiteral("Download Failed: the connection closed after %1 of %2 bytes")
              .arg(m_bytesWritten)
              .arg(m_currentDownload->header(QNetworkRequest::ContentLengthHeader).toLongLong()));
    emit progress(0, "Download Failed!", 100);
  }
  else if (m_writeFailed || !m_output.commit())
  {
    // The target keeps what it held before.
    discardOutput();
    logLine(QStringLiteral("Download Failed: could not write '%1': %2").arg(m_currentFileName, m_output.errorString()));
    emit progress(0, "Download Failed!", 100);
  }
  else
  {
    logLine(QStringLiteral("Download succeeded."));
    emit progress(0, "Download succeeded!", 100);
  }
  // This slot runs inside the reply's own signal, so the reply must not be deleted directly. The
  // pointer is cleared before the next start, which may set it again.
  m_currentDownload->deleteLater();
  m_currentDownload = nullptr;
  startNextDownload();
}

bool DownloadManager::isCut() const
{
  // The announced length counts the bytes as sent; a compressed body arrives
  // decompressed and cannot be compared.
  const QVariant length = m_currentDownload->header(QNetworkRequest::ContentLengthHeader);
  // With 1000 bytes announced and 600 received the download counts as cut; without a length header
  // it cannot be judged and passes.
  return length.isValid() && m_currentDownload->rawHeader("Content-Encoding").isEmpty() &&
         m_bytesWritten != length.toLongLong();
}

bool DownloadManager::isHttpRedirect() const
{
  // A missing status converts to 0, which is not a redirect.
  const int status = m_currentDownload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

void DownloadManager::reportRedirect()
{
  const int status = m_currentDownload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QUrl requestUrl = m_currentDownload->request().url();
  logLine(QStringLiteral("Request: %1 was redirected with code %2").arg(requestUrl.toDisplayString()).arg(status));
  const QVariant target = m_currentDownload->attribute(QNetworkRequest::RedirectionTargetAttribute);
  if (target.isValid())
  {
    QUrl redirectUrl = target.toUrl();
    // A target such as "/new/file.zip" names no host and is completed from the requested URL.
    if (redirectUrl.isRelative())
    {
      redirectUrl = requestUrl.resolved(redirectUrl);
    }
    logLine(QStringLiteral("Redirected to: %1").arg(redirectUrl.toDisplayString()));
  }
}
