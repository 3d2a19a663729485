/*
 * Puts a wrapped note at the end of a widget's vertical layout; the widget owns the note as its
 * parent.
 */
#include "StandInNote.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QLabel* addStandInNote(QWidget& widget, const QString& what)
{
  // The cast gives null for a layout of another kind.
  auto* layout = widget.layout() != nullptr ? qobject_cast<QVBoxLayout*>(widget.layout()) : new QVBoxLayout(&widget);
  auto* note = new QLabel(QStringLiteral("Not available in this build of Tevra yet: %1.").arg(what), &widget);
  note->setObjectName(QStringLiteral("standInNote"));
  note->setWordWrap(true);
  if (layout != nullptr)
  {
    layout->addWidget(note);
  }
  return note;
}
