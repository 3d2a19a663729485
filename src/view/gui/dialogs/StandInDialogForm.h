#pragma once

#include <QString>

class QDialog;

// The form of an application dialog whose own form is not built yet: its
// window title, a note that the application is not available in this build,
// and a Close button. The context-help button is removed from the title bar,
// as in every application dialog.
void buildStandInDialogForm(QDialog& dialog, const QString& title);

// The note such a dialog shows.
QString standInDialogNote(const QString& title);
