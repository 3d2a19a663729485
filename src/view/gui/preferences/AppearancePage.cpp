/*
 * Lets the user choose the application's font and light or dark theme, and previews the choice on
 * the running program. The slots only record a selection; ApplySelectedAppearance() puts it on the
 * application, and UpdateAppearancePreferences() hands it to the ApplicationPreferences singleton.
 * OnOkay() applies first, then asks, and either records the choice or goes back through
 * OnCancel(). Changing the combo box index runs OnChangeTheme(), which sets the style sheet, so
 * code that sets the index must do so before applying.
 */
#include "AppearancePage.h"

#include "ApplicationPreferences.h"
#include "DataDirectory.h"
#include "Logging.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <memory>

void Ui_AppearancePage::setupUi(QWidget* page)
{
  page->setObjectName(QStringLiteral("AppearancePage"));
  page->setWindowTitle(QStringLiteral("Form"));
  page->resize(400, 300);
  gridLayout = new QGridLayout(page);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  selectFontBtn = new QPushButton(QStringLiteral("Select Font"), page);
  selectFontBtn->setObjectName(QStringLiteral("selectFontBtn"));
  // As wide as its text needs in the theme drawn: the dark theme's padding
  // and font make it wider than the light one.
  selectFontBtn->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  label = new QLabel(QStringLiteral("Current Font:"), page);
  label->setObjectName(QStringLiteral("label"));
  label->setMaximumWidth(100);
  currentFontLabel = new QLabel(page);
  currentFontLabel->setObjectName(QStringLiteral("currentFontLabel"));
  label_2 = new QLabel(QStringLiteral("Theme"), page);
  label_2->setObjectName(QStringLiteral("label_2"));
  themeComboBox = new QComboBox(page);
  themeComboBox->setObjectName(QStringLiteral("themeComboBox"));
  // The item order must match ThemeType (Light 0, Dark 1), because the index is passed to
  // OnChangeTheme() and stored as the theme.
  themeComboBox->addItem(QStringLiteral("Light"));
  themeComboBox->addItem(QStringLiteral("Dark"));
  gridLayout->addWidget(selectFontBtn, 0, 0);
  gridLayout->addWidget(label, 0, 1);
  gridLayout->addWidget(currentFontLabel, 0, 2);
  gridLayout->addWidget(label_2, 1, 0);
  gridLayout->addWidget(themeComboBox, 1, 1);
  // The expanding spacer in row 2 takes the spare height, which keeps the two rows of controls at
  // the top.
  gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
}

AppearancePage::AppearancePage(QWidget* parent) : QWidget(parent), ui(new Ui_AppearancePage)
{
  ui->setupUi(this);
  // The selection starts from what the application shows now, so applying it without any change
  // leaves font and style sheet as they are.
  ui->currentFontLabel->setText(QApplication::font().family());
  m_SelectedFont = QApplication::font();
  m_PreviousFont = QApplication::font();
  m_SelectedStyleSheet = qApp->styleSheet();

  connect(ui->selectFontBtn, SIGNAL(clicked()), this, SLOT(OnSelectFontButtonClicked()));
  // Connected after setupUi(), so filling the combo box there does not run OnChangeTheme().
  connect(ui->themeComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(OnChangeTheme(int)));

  // No stored preferences: a first run starts in the dark theme and stores it.
  if (!QVariant(ApplicationPreferences::GetInstance()->GetUserPreferencesAvailability()).toBool())
  {
    // The index moves from 0 to 1, which runs OnChangeTheme(Dark) at once and loads the style
    // sheet that the next call applies.
    ui->themeComboBox->setCurrentIndex(Dark);
    ApplySelectedAppearance();
    UpdateAppearancePreferences();
  }
}

AppearancePage::~AppearancePage()
{
  // Frees only the struct of pointers; the widgets are children of the page and are deleted by
  // QWidget.
  delete ui;
}

void AppearancePage::OnChangeTheme(int theme)
{
  m_SelectedTheme = theme;
  if (theme == Light)
  {
    orvel::Logging(dailyLogFile, "applying LIGHT theme");
    // The light theme has no style sheet of its own: an empty one removes the dark rules when
    // applied.
    m_SelectedStyleSheet.clear();
  }
  else if (theme == Dark)
  {
    orvel::Logging(dailyLogFile, "applying DARK theme");
    // No separator is inserted, so the data directory's path has to end with one.
    const std::string path = findDataDirectory() + "../etc/" + "tevra.qss";
    QFile file(QString::fromStdString(path));
    if (file.open(QFile::ReadOnly))
    {
      orvel::Logging(dailyLogFile, "file reading succeeded, qss file path = " + path);
      m_SelectedStyleSheet = QString::fromUtf8(file.readAll().constData());
    }
    else
    {
      orvel::Logging(dailyLogFile, "file reading failed, qss file path = " + path);
    }
  }
}

void AppearancePage::OnSelectFontButtonClicked()
{
  QFontDialog dialog(QApplication::font(), this);
  dialog.setWindowTitle(tr("Pick a font"));
  if (UserInteraction::Current().RunDialog(dialog) == QDialog::Accepted)
  {
    m_SelectedFont = dialog.currentFont();
  }
  else
  {
    // Cancelling the font dialog returns to m_PreviousFont, so a font picked earlier but not yet
    // confirmed with OK is dropped too.
    m_SelectedFont = m_PreviousFont;
  }
  ui->currentFontLabel->setText(m_SelectedFont.family());
}

void AppearancePage::OnOkay()
{
  // Applied before asking, so that the user judges the real look. The m_Previous values change
  // only after a confirmation, as OnCancel() needs the old ones to go back.
  ApplySelectedAppearance();
  if (!GetConfirmationFromUser())
  {
    OnCancel();
    return;
  }
  UpdateAppearancePreferences();
  m_PreviousFont = m_SelectedFont;
  m_PreviousTheme = m_SelectedTheme;
}

bool AppearancePage::GetConfirmationFromUser()
{
  auto box = std::make_unique<QMessageBox>(this);
  // Readable whatever theme is being previewed.
  box->setStyleSheet(QStringLiteral("* { color : black; background-color : white; font-size : 16px; font : %1 }")
                       .arg(QFont().defaultFamily()));
  box->setText(QStringLiteral("You are seeing a preview of your selected changes. Do you wish to keep them?"));
  box->setInformativeText(
    QStringLiteral("If you do not confirm within 10 seconds, these changes will automatically revert."));
  box->setStandardButtons(QMessageBox::Apply | QMessageBox::Cancel);
  box->setIcon(QMessageBox::NoIcon);
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("confirmationTimer"));
  timer->setSingleShot(true);
  // The timeout rejects the box, which ends RunDialog() with a result other than Apply and so
  // counts as a refusal.
  connect(timer, SIGNAL(timeout()), box.get(), SLOT(reject()));
  timer->start(10000);
  const int result = UserInteraction::Current().RunDialog(*box);
  timer->stop();
  delete timer;
  return result == QMessageBox::Apply;
}

void AppearancePage::OnCancel()
{
  ui->currentFontLabel->setText(m_PreviousFont.family());
  m_SelectedFont = m_PreviousFont;
  m_SelectedTheme = m_PreviousTheme;
  // With Dark selected and Light as the previous theme, the index goes from 1 to 0 and
  // OnChangeTheme(Light) clears the style sheet. This has to come before the apply step below.
  ui->themeComboBox->setCurrentIndex(m_PreviousTheme);
  ApplySelectedAppearance();
}

void AppearancePage::Restore()
{
  ApplicationPreferences* preferences = ApplicationPreferences::GetInstance();
  // The availability is text; an empty string or "false" converts to false, and the page then
  // keeps its current selection.
  if (!QVariant(preferences->GetUserPreferencesAvailability()).toBool())
  {
    return;
  }
  m_SelectedFont.fromString(preferences->GetFont());
  ui->currentFontLabel->setText(m_SelectedFont.family());
  const QMetaEnum themes = QMetaEnum::fromType<ThemeType>();
  // The theme is stored by its enumerator name, so "Dark" gives 1, which is also its combo box
  // index.
  m_SelectedTheme = themes.keyToValue(preferences->GetTheme().toUtf8().constData());
  ui->themeComboBox->setCurrentIndex(m_SelectedTheme);
  ApplySelectedAppearance();
}

void AppearancePage::UpdateAppearancePreferences()
{
  ApplicationPreferences* preferences = ApplicationPreferences::GetInstance();
  preferences->SetFont(m_SelectedFont.toString());
  // Writes the enumerator's name, "Light" or "Dark"; renaming an enumerator would make themes
  // stored earlier unreadable to Restore(). Only the singleton's strings change here;
  // SerializePreferences() writes the file.
  preferences->SetTheme(QString::fromUtf8(QMetaEnum::fromType<ThemeType>().valueToKey(m_SelectedTheme)));
}

namespace
{
// The platform's palettes draw disabled text at about 3:1 or less on their
// menus and windows, hardly apart from a light background. Disabled text is
// drawn halfway between the text and the window colour instead: about 4:1 on
// either a light or a dark window, and still plainly dimmer than enabled
// text. The dark theme's style sheet sets its own colours over this.
QPalette withReadableDisabledText(QPalette palette)
{
  const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  // Averages each channel in whole numbers: text at 0 on a window at 240 gives 120. Only the
  // Disabled colours are replaced and the Active ones are read, so running this again on its own
  // result does not shift the colour further.
  const QColor halfway((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                       (text.blue() + window.blue()) / 2);
  for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
  {
    palette.setColor(QPalette::Disabled, role, halfway);
  }
  return palette;
}
} // namespace

void AppearancePage::ApplySelectedAppearance()
{
  QApplication::setFont(m_SelectedFont);
  QApplication::setPalette(withReadableDisabledText(QApplication::palette()));
  qApp->setStyleSheet(m_SelectedStyleSheet);
}
