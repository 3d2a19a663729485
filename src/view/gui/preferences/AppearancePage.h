#pragma once

#include "IPreferencePage.h"

#include <QFont>
#include <QString>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

// The widgets of the appearance page.
class Ui_AppearancePage
{
public:
  QGridLayout* gridLayout = nullptr;
  QPushButton* selectFontBtn = nullptr;
  QLabel* label = nullptr;
  QLabel* currentFontLabel = nullptr;
  QLabel* label_2 = nullptr;
  QComboBox* themeComboBox = nullptr;

  void setupUi(QWidget* page);
};

// The font and the colour theme (Light, or Dark from "../etc/tevra.qss"
// beside the data folder). OK previews the choice on the whole application and
// keeps it only when the user confirms within 10 seconds; Cancel returns to
// the last confirmed choice.
class AppearancePage : public QWidget, public IPreferencePage
{
  Q_OBJECT
  Q_INTERFACES(IPreferencePage)

public:
  enum ThemeType
  {
    Light = 0,
    Dark = 1
  };
  Q_ENUM(ThemeType)

  explicit AppearancePage(QWidget* parent = nullptr);
  ~AppearancePage() override;

  // Asks whether to keep the previewed appearance; the box closes by itself
  // (as a refusal) after 10 seconds.
  bool GetConfirmationFromUser();
  // Records the selected font and theme in the stored preferences.
  void UpdateAppearancePreferences();
  // The selected font and style sheet on the whole application.
  void ApplySelectedAppearance();

  Ui_AppearancePage* form() const { return ui; }
  const QFont& selectedFont() const { return m_SelectedFont; }
  int selectedTheme() const { return m_SelectedTheme; }

public slots:
  void OnSelectFontButtonClicked();
  void OnChangeTheme(int theme);
  void OnOkay() override;
  void OnCancel() override;
  void Restore() override;

private:
  Ui_AppearancePage* ui;
  QFont m_SelectedFont;
  QFont m_PreviousFont;
  QString m_SelectedStyleSheet;
  int m_SelectedTheme = Light;
  int m_PreviousTheme = Light;
};
