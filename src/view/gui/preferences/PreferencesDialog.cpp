/*
 * Builds the dialog's widgets in code and hands its outcome to one page. The button box ends the
 * dialog through accept() or reject(); the accepted() or rejected() signal that follows reaches
 * OnAccepted or OnRejected, which call the page held in m_currentPage. That pointer is set again
 * wherever the stack's page is changed, and it is null for a widget that does not offer
 * IPreferencePage, so each use checks it.
 */
#include "PreferencesDialog.h"

#include "AppearancePage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("PreferencesDialog"));
  resize(800, 400);
  setWindowTitle(QStringLiteral("Preferences"));
  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  widget = new QWidget(this);
  widget->setObjectName(QStringLiteral("widget"));
  horizontalLayout = new QHBoxLayout(widget);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  listWidget = new QListWidget(widget);
  listWidget->setObjectName(QStringLiteral("listWidget"));
  listWidget->setMinimumWidth(175);
  listWidget->addItem(QStringLiteral("Appearance"));
  stackedWidget = new QStackedWidget(widget);
  stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
  horizontalLayout->addWidget(listWidget);
  horizontalLayout->addWidget(stackedWidget);
  verticalLayout->addWidget(widget);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  verticalLayout->addWidget(buttonBox);
  connect(buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
  connect(buttonBox, SIGNAL(rejected()), this, SLOT(reject()));

  m_appearancePage = new AppearancePage(stackedWidget);
  stackedWidget->insertWidget(0, m_appearancePage);

  connect(listWidget, SIGNAL(itemSelectionChanged()), this, SLOT(OnItemSelectionChanged()));
  // Listening to the dialog's own signals instead of the buttons' also covers Escape, which ends
  // in reject() and so in the page's OnCancel.
  connect(this, SIGNAL(accepted()), this, SLOT(OnAccepted()));
  connect(this, SIGNAL(rejected()), this, SLOT(OnRejected()));

  // The page has to be in the stack by now, because selecting the row runs OnItemSelectionChanged,
  // which reads the stack's current widget.
  listWidget->setCurrentRow(0);
  m_currentPage = qobject_cast<IPreferencePage*>(stackedWidget->widget(0));
  if (m_currentPage != nullptr)
  {
    m_currentPage->Restore();
  }
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::OnItemSelectionChanged()
{
  // The list row serves as the stack index, so pages must be inserted in the order of their list
  // items.
  stackedWidget->setCurrentIndex(listWidget->currentRow());
  m_currentPage = qobject_cast<IPreferencePage*>(stackedWidget->currentWidget());
}

void PreferencesDialog::OnAccepted()
{
  if (m_currentPage != nullptr)
  {
    m_currentPage->OnOkay();
  }
}

void PreferencesDialog::OnRejected()
{
  if (m_currentPage != nullptr)
  {
    m_currentPage->OnCancel();
  }
}

void PreferencesDialog::RestorePreferences()
{
  stackedWidget->setCurrentIndex(0);
  m_currentPage = qobject_cast<IPreferencePage*>(stackedWidget->widget(0));
  if (m_currentPage != nullptr)
  {
    m_currentPage->Restore();
  }
}
