#pragma once

#include <QDialog>

class AppearancePage;
class IPreferencePage;
class QDialogButtonBox;
class QHBoxLayout;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

// The preferences dialog, run modally from the File menu: a list of page
// names beside a stack of pages (one: "Appearance"), with OK and Cancel. OK and
// Cancel reach the page shown. Its construction applies the stored appearance.
class PreferencesDialog : public QDialog
{
  Q_OBJECT

public:
  explicit PreferencesDialog(QWidget* parent = nullptr);
  ~PreferencesDialog() override;

  AppearancePage* appearancePage() const { return m_appearancePage; }

public slots:
  void OnItemSelectionChanged();
  void OnAccepted();
  void OnRejected();
  void RestorePreferences();

private:
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* widget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QListWidget* listWidget = nullptr;
  QStackedWidget* stackedWidget = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  AppearancePage* m_appearancePage = nullptr;
  IPreferencePage* m_currentPage = nullptr;
};
