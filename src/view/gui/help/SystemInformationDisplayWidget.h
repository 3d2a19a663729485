#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The "System Information" window of the Help menu: the machine report in an
// editable text, with a button that copies the (possibly edited) text to the
// clipboard for a support request.
class SystemInformationDisplayWidget : public QWidget
{
  Q_OBJECT

public:
  explicit SystemInformationDisplayWidget(QWidget* parent = nullptr);
  ~SystemInformationDisplayWidget() override;

  // Appends each line as a paragraph, in order.
  void SetInformation(QStringList lines);
  void ClearInformation();

  QTextEdit* TextEdit() const { return textEdit; }
  QPushButton* CopyButton() const { return CopyToClipboardPushButton; }

public slots:
  // Selects the whole text and copies it to the system clipboard.
  void OnCopyToClipboardBtnClicked();

private:
  QVBoxLayout* verticalLayout;
  QHBoxLayout* horizontalLayout;
  QPushButton* CopyToClipboardPushButton;
  QTextEdit* textEdit;
  QLabel* label;
};
