/*
 * Lays out a window with a copy button on top, an editable text below it and a hint at the bottom.
 * The window starts empty and is filled through SetInformation. The text edit alone holds the
 * lines, so the button copies them as the user left them.
 */
#include "SystemInformationDisplayWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

SystemInformationDisplayWidget::SystemInformationDisplayWidget(QWidget* parent) : QWidget(parent)
{
  setWindowTitle(QStringLiteral("System Information"));
  setMinimumWidth(550);
  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  // Created without a parent; addLayout below hands it to the vertical layout, which then owns it.
  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  CopyToClipboardPushButton = new QPushButton(QStringLiteral("Copy to clipboard"), this);
  CopyToClipboardPushButton->setObjectName(QStringLiteral("CopyToClipboardPushButton"));
  horizontalLayout->addWidget(CopyToClipboardPushButton);
  verticalLayout->addLayout(horizontalLayout);
  textEdit = new QTextEdit(this);
  textEdit->setObjectName(QStringLiteral("textEdit"));
  textEdit->setMinimumHeight(500);
  textEdit->setReadOnly(false);
  verticalLayout->addWidget(textEdit);
  label = new QLabel(QStringLiteral("Please review & edit the above information if needed."), this);
  label->setObjectName(QStringLiteral("label"));
  verticalLayout->addWidget(label);
  connect(CopyToClipboardPushButton, SIGNAL(clicked()), this, SLOT(OnCopyToClipboardBtnClicked()));
}

SystemInformationDisplayWidget::~SystemInformationDisplayWidget() = default;

void SystemInformationDisplayWidget::SetInformation(QStringList lines)
{
  // Lines are added to the text already there, so a second report needs ClearInformation first.
  for (const QString& line : lines)
  {
    textEdit->append(line);
  }
}

void SystemInformationDisplayWidget::ClearInformation()
{
  textEdit->clear();
}

void SystemInformationDisplayWidget::OnCopyToClipboardBtnClicked()
{
  // copy takes only the selected text, so everything is selected first; this replaces a selection
  // the user had made.
  textEdit->selectAll();
  textEdit->copy();
}
