/*
 * Keeps the requested help page and shows its name in a label.
 */
#include "fHelpDialog.h"

#include "StandInNote.h"

#include <QLabel>
#include <QVBoxLayout>

fHelpDialog::fHelpDialog()
  : m_startPage("index.html")
{
  setWindowTitle(QStringLiteral("Help"));
  addStandInNote(*this, QStringLiteral("The help browser"));
  m_pageLabel = new QLabel(this);
  m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
  layout()->addWidget(m_pageLabel);
  // Has to come after the label is made, because setNewStartPage writes into m_pageLabel;
  // assigning m_startPage to itself changes nothing.
  setNewStartPage(m_startPage);
}

fHelpDialog::~fHelpDialog() = default;

void fHelpDialog::setNewStartPage(const std::string& page)
{
  m_startPage = page;
  m_pageLabel->setText(QStringLiteral("Requested page: %1").arg(QString::fromStdString(page)));
}
