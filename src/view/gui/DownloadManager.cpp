/*
 * Hands the parent to QObject, which deletes its children with itself.
 */
#include "DownloadManager.h"

DownloadManager::DownloadManager(QObject* parent)
  : QObject(parent)
{
}

DownloadManager::~DownloadManager() = default;
