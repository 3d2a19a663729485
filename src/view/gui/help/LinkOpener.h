#pragma once

#include <QUrl>
#include <functional>
#include <string>

// Links of the Help menu (support pages, the model library, sample data that
// is no zip archive) open in the desktop's web browser. Tests put a recorder
// in the browser's place.
using LinkOpener = std::function<bool(const QUrl&)>;

// Makes opener the one in use and returns the previous one; an empty function
// restores the desktop's browser.
// Kept for tests: they record the links the Help menu opens, with no browser.
LinkOpener setLinkOpener(LinkOpener opener);

// Builds the URL from the text in tolerant mode and opens it; whether that
// succeeded.
bool openLinkInBrowser(const std::string& link);
