#pragma once

#include <QString>

class QWidget;

// The file and folder pickers behind every "browse" button and menu entry.
// Each returns the chosen path, or, when the user cancels, an empty text;
// the open pickers then also tell the user that nothing was chosen (modal
// "Error" box). Callers only test for emptiness. Symbolic links are never
// resolved.

// "Save File" dialog in save mode: any file name is accepted; it still asks
// before an existing file is overwritten. startPath may name a folder or a
// file (whose folder opens with its name preselected). A cancelled save
// shows nothing: the user chose not to save.
QString chooseSaveFile(QWidget* parent, const QString& startPath, const QString& suggestedName, const QString& filter);

// "Open Directory": folders only.
QString chooseDirectory(QWidget* parent, const QString& startPath);

// "Select File": one existing file.
QString chooseExistingFile(QWidget* parent, const QString& startPath, const QString& filter);
