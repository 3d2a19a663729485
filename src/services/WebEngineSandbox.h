#pragma once

#include <string>

// Chromium, inside Qt's web engine, refuses to start its sandbox as root and
// ends the whole process ("Running as root without --no-sandbox is not
// supported"). Every program that makes a web view (the main window's help
// and about pages) calls this before its QApplication exists: when the
// effective user is root and QTWEBENGINE_DISABLE_SANDBOX is not set, it sets
// the variable for this process (and the programs it starts) and writes one
// line saying so into the log file. A value the user set, whatever it is, is
// left alone. Returns whether it turned the sandbox off.
bool turnOffWebEngineSandboxWhenRoot(const std::string& logFile);
