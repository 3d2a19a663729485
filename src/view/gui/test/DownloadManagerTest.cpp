/*
 * Runs DownloadManager against a small HTTP server in the same process and checks the files saved,
 * the progress reports, the requests made and the daily log. Server and manager share the test's
 * thread, so nothing is sent or answered until the event loop runs. The fixture's tests therefore
 * queue URLs first, then wait for finished(), and only then look at the results.
 */
#include "DownloadManager.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// A small HTTP server on 127.0.0.1 with four answers:
//   /file.zip   200 with a known body
//   /moved.zip  302 with a relative location
//   /missing    404
//   /slow.zip   200 announcing 64 kB, sending 1 kB, then closing after 1.5 s
class LocalHttpServer : public QObject
{
public:
  LocalHttpServer()
  {
    // Port 0 lets the system pick a free port; url() reads the chosen one back.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&m_server, &QTcpServer::newConnection, this,
                     [this]
                     {
                       // One signal may stand for several waiting connections, so the loop takes
                       // them until none is left.
                       while (QTcpSocket* socket = m_server.nextPendingConnection())
                       {
                         QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                       }
                     });
  }
  QString url(const QString& path) const
  {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
  }
  // 17 bytes repeated 100 times, 1700 in all, which is also the Content-Length announced for
  // /file.zip.
  static QByteArray body() { return QByteArray("PK-archive-bytes-").repeated(100); }
  int requests = 0;

private:
  void answer(QTcpSocket* socket)
  {
    const QByteArray request = socket->readAll();
    if (!request.contains("\r\n\r\n"))
    {
      return;
    }
    // Redirects and 404s count as well, so the tests can tell from this number whether the manager
    // asked for anything more.
    ++requests;
    // The request line "GET /file.zip HTTP/1.1" split at spaces has the path at index 1. value()
    // gives an empty array when there is none, which ends in the 404 branch.
    const QByteArray path = request.split(' ').value(1);
    if (path == "/file.zip")
    {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body().size()) +
                    "\r\nConnection: close\r\n\r\n" + body());
      // disconnectFromHost() closes only after the written bytes have gone out, so the body
      // arrives whole.
      socket->disconnectFromHost();
    }
    else if (path == "/moved.zip")
    {
      socket->write("HTTP/1.1 302 Found\r\nLocation: /file.zip\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
    }
    else if (path == "/slow.zip")
    {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 65536\r\nConnection: close\r\n\r\n" + QByteArray(1024, 'x'));
      // With the socket as context, the timer's call is dropped if the socket is deleted first.
      // The abort leaves the client 64512 bytes short of the announced 65536.
      QTimer::singleShot(1500, socket, [socket] { socket->abort(); });
    }
    else
    {
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
      socket->disconnectFromHost();
    }
  }
  QTcpServer m_server;
};

std::string scratchFile(const std::string& name)
{
  return tevra_testing::ScratchHome() + "/" + name;
}

std::string logText()
{
  return tevra_testing::ReadTextFile(dailyLogFile);
}

// The results of mkdir are ignored because the folders may exist already; SetUp calls this before
// every test of the fixture.
void makeLogFolder()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

struct Progress
{
  qint64 received;
  std::string text;
  qint64 total;
};

// Keeps each progress signal in order of arrival, so reports.back() is the latest state shown to
// the user. The server is declared before the manager and therefore outlives it.
class DownloadCase : public ::testing::Test
{
protected:
  void SetUp() override
  {
    makeLogFolder();
    QObject::connect(&manager, &DownloadManager::progress,
                     [this](qint64 received, std::string text, qint64 total) {
                       reports.push_back({ received, text, total });
                     });
  }
  void queue(const QString& path, const std::string& target)
  {
    // The target goes in before its URL, since append ties the two together: a second target can
    // be set while the first URL still waits, and both files land.
    manager.setFilename(QString::fromStdString(target));
    manager.append(QUrl(server.url(path)));
  }
  // Runs the event loop until the queue has been found empty.
  bool waitForQueue()
  {
    QSignalSpy finished(&manager, SIGNAL(finished()));
    return finished.wait(10000);
  }
  std::string finalText() const { return reports.empty() ? std::string() : reports.back().text; }

  LocalHttpServer server;
  DownloadManager manager;
  std::vector<Progress> reports;
};

TEST_F(DownloadCase, TwoAppendedUrlsRunOneAfterTheOtherAndBothLand)
{
  const std::string first = scratchFile("first.zip");
  const std::string second = scratchFile("second.zip");
  queue("/file.zip", first);
  queue("/file.zip", second);
  // Nothing starts inside append.
  EXPECT_FALSE(manager.isDownloadInProgress());
  // The event loop has not run since the appends, so a request here would mean that append itself
  // did the work.
  EXPECT_EQ(server.requests, 0);
  QSignalSpy finished(&manager, SIGNAL(finished()));
  ASSERT_TRUE(finished.wait(10000));
  // finished() marks the emptied queue, not a single download: two files, one signal.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(server.requests, 2);
  EXPECT_EQ(tevra_testing::ReadTextFile(first), LocalHttpServer::body().toStdString());
  EXPECT_EQ(tevra_testing::ReadTextFile(second), LocalHttpServer::body().toStdString());
  EXPECT_EQ(finalText(), "Download succeeded!");
  // The closing report holds 0 of 100 instead of byte counts, so code reading it must not take it
  // for the size received.
  EXPECT_EQ(reports.back().received, 0);
  EXPECT_EQ(reports.back().total, 100);
  EXPECT_NE(logText().find("Download succeeded."), std::string::npos);
}

TEST_F(DownloadCase, ARedirectIsReportedNotFollowedAndLeavesTheOldFile)
{
  const std::string target = scratchFile("moved.zip");
  tevra_testing::WriteTextFile(target, "earlier download");
  queue("/moved.zip", target);
  ASSERT_TRUE(waitForQueue());
  // Following the redirect would have asked for /file.zip too and made this 2.
  EXPECT_EQ(server.requests, 1);
  EXPECT_EQ(tevra_testing::ReadTextFile(target), "earlier download");
  const std::string log = logText();
  EXPECT_NE(log.find("Request: " + server.url("/moved.zip").toStdString() + " was redirected with code 302"),
            std::string::npos);
  // The server sent just "/file.zip"; the log is expected to hold it resolved against the address
  // of the request.
  EXPECT_NE(log.find("Redirected to: " + server.url("/file.zip").toStdString()), std::string::npos);
}

TEST_F(DownloadCase, FailedDownloadsReportFailureAndKeepWhatWasThere)
{
  struct Case
  {
    const char* path;
    bool fileBefore;
  };
  for (const Case& c : { Case{ "/missing", false }, Case{ "/missing", true }, Case{ "/slow.zip", true } })
  {
    SCOPED_TRACE(c.path);
    reports.clear();
    const std::string target = scratchFile("failed.zip");
    // The rounds share one file name, so what an earlier round left must go before the existence
    // check means anything. Removing a file that is not there does no harm.
    std::remove(target.c_str());
    if (c.fileBefore)
    {
      tevra_testing::WriteTextFile(target, "keep me");
    }
    queue(c.path, target);
    ASSERT_TRUE(waitForQueue());
    EXPECT_EQ(finalText(), "Download Failed!");
    // A 404 must not create a file, and neither it nor the 1024 bytes of /slow.zip may replace one
    // that was there.
    EXPECT_EQ(QFile::exists(QString::fromStdString(target)), c.fileBefore);
    if (c.fileBefore)
    {
      EXPECT_EQ(tevra_testing::ReadTextFile(target), "keep me");
    }
    EXPECT_NE(logText().find("Download Failed: "), std::string::npos);
  }
}

TEST_F(DownloadCase, AUrlAppendedDuringADownloadWaitsForIt)
{
  queue("/slow.zip", scratchFile("slow.zip"));
  // Waits for the request to reach the server; the 1.5 s before /slow.zip is cut off leave time to
  // append another URL in the middle of it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.requests == 1 && manager.isDownloadInProgress(); }, 5000));
  ASSERT_TRUE(manager.isDownloadInProgress());
  const std::string after = scratchFile("after.zip");
  queue("/file.zip", after);
  EXPECT_EQ(server.requests, 1);
  ASSERT_TRUE(waitForQueue());
  // The first download fails, yet the queue goes on to the second before finished() comes: 1 + 1
  // requests.
  EXPECT_EQ(server.requests, 2);
  EXPECT_EQ(tevra_testing::ReadTextFile(after), LocalHttpServer::body().toStdString());
  EXPECT_EQ(reports.back().text, "Download succeeded!");
}

TEST_F(DownloadCase, TargetsThatCannotBeWrittenOrAreMissingDoNotStopTheQueue)
{
  // An empty target (save dialog cancelled) fails to open; the next URL runs.
  queue("/file.zip", "");
  const std::string good = scratchFile("good.zip");
  queue("/file.zip", good);
  ASSERT_TRUE(waitForQueue());
  // Two URLs were queued but one request arrived: the target is opened before anything is sent.
  EXPECT_EQ(server.requests, 1);
  EXPECT_EQ(tevra_testing::ReadTextFile(good), LocalHttpServer::body().toStdString());
  EXPECT_NE(logText().find("Problem opening save file '' for download '" + server.url("/file.zip").toStdString()),
            std::string::npos);

  // A URL without any target path is refused at once; nothing is requested.
  manager.append(QStringList{ server.url("/file.zip") });
  // This spy is made after append and would miss a signal sent inside it, so even a refused URL
  // must report finished() from the event loop. The target of the previous download is not used
  // again for this URL.
  QSignalSpy finished(&manager, SIGNAL(finished()));
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(server.requests, 1);
  EXPECT_NE(logText().find("refused: no target file was given"), std::string::npos);
}

TEST(DownloadManager, SpeedTextAndSuggestedName)
{
  struct Case
  {
    double speed;
    const char* text;
  };
  // The units step at 1024, not 1000: 524288 / 1024 gives 512.0 kB/s and 1024 * 1024 gives 1.0
  // MB/s, while 1023.9 is still shown in bytes.
  for (const Case& c : { Case{ 1023.9, "1023.9 bytes/sec" }, Case{ 1024, "1.0 kB/s" }, Case{ 524288, "512.0 kB/s" },
                         Case{ 1048576, "1.0 MB/s" }, Case{ 5, "5.0 bytes/sec" } })
  {
    EXPECT_EQ(DownloadManager::speedText(c.speed).toStdString(), c.text) << c.speed;
  }
  DownloadManager manager;
  // The name is the last part of the path with %20 decoded to a space and the query left out.
  EXPECT_EQ(manager.saveFileName(QUrl("https://data.example/sets/atlas%20one.zip?x=1")).toStdString(), "atlas one.zip");
}
} // namespace
