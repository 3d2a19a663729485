/*
 * Builds the shared placeholder form that application dialogs call from their constructors.
 */
#include "StandInDialogForm.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void buildStandInDialogForm(QDialog& dialog, const QString& title)
{
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::NonModal);
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Installs itself as the dialog's layout, so the dialog must not have one yet.
  auto* layout = new QVBoxLayout(&dialog);
  auto* note = new QLabel(standInDialogNote(title), &dialog);
  note->setObjectName(QStringLiteral("standInNote"));
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
  // The button reads "Close" but carries the object name "Cancel", so look it up by that name.
  close->setObjectName(QStringLiteral("Cancel"));
  layout->addWidget(close, 0, Qt::AlignRight);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::close);
}

QString standInDialogNote(const QString& title)
{
  return QStringLiteral("The application \"%1\" is not available in this build of Tevra yet.").arg(title);
}
