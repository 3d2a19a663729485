/*
 * Shows a modal dialog whose check box state is passed on as the signal skipTutorialOnNextRun.
 */
#include "fHelpTutorial.h"

#include "StandInNote.h"

#include <QCheckBox>
#include <QLayout>

fHelpTutorial::fHelpTutorial()
{
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  addStandInNote(*this, QStringLiteral("The credits page"));
  m_confirmationCheckBox = new QCheckBox(QStringLiteral("Never show again"), this);
  m_confirmationCheckBox->setObjectName(QStringLiteral("confirmationCheckBox"));
  m_confirmationCheckBox->setChecked(false);
  // addStandInNote has to run first: no layout is set in this constructor, and without one
  // layout() would return null.
  layout()->addWidget(m_confirmationCheckBox);
  connect(m_confirmationCheckBox, SIGNAL(toggled(bool)), this, SLOT(on_skipTutorialOnNextRun(bool)));
}

fHelpTutorial::~fHelpTutorial() = default;

void fHelpTutorial::on_skipTutorialOnNextRun(bool flag)
{
  emit skipTutorialOnNextRun(flag);
}
