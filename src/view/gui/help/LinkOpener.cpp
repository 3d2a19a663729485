/*
 * Turns link text into a URL and gives it to a replaceable function, or to the desktop when none
 * is set.
 */
#include "LinkOpener.h"

#include <QDesktopServices>
#include <QString>

#include <utility>

namespace
{
LinkOpener& currentOpener()
{
  // Constructed at the first call, so it exists for whichever caller comes first.
  static LinkOpener opener;
  return opener;
}
} // namespace

LinkOpener setLinkOpener(LinkOpener opener)
{
  LinkOpener previous = currentOpener();
  currentOpener() = std::move(opener);
  return previous;
}

bool openLinkInBrowser(const std::string& link)
{
  const QUrl url(QString::fromStdString(link), QUrl::TolerantMode);
  if (currentOpener())
  {
    return currentOpener()(url);
  }
  return QDesktopServices::openUrl(url);
}
