#pragma once

#include <QString>

class QLabel;
class QWidget;

// A widget whose own form is not built yet shows one note saying so, so that
// nothing pretends to work. Returns the note's label (object name
// "standInNote"), added to the widget's vertical layout (made when missing).
QLabel* addStandInNote(QWidget& widget, const QString& what);
