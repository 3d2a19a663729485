#include "TevraDockWidget.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>

TevraDockWidget::TevraDockWidget(QWidget* parent)
  : QDockWidget(parent), m_titleLabel(new QLabel(QStringLiteral("Double click to undock"), this))
{
  setAcceptDrops(true);
  // The label lets mouse events through, so a double click on the title bar
  // reaches the dock and toggles floating.
  m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_titleLabel->setContentsMargins(4, 2, 4, 2);
  setTitleBarWidget(m_titleLabel);
  connect(this, SIGNAL(topLevelChanged(bool)), this, SLOT(toolTabDockChanged(bool)));
}

TevraDockWidget::~TevraDockWidget() = default;

void TevraDockWidget::toolTabDockChanged(bool floating)
{
  m_titleLabel->setText(floating ? QStringLiteral("Double click to dock") : QStringLiteral("Double click to undock"));
}

void TevraDockWidget::closeEvent(QCloseEvent* event)
{
  if (isWindow())
  {
    // Closing the floating dock closes the application, through the main
    // window's own confirmation; the dock itself stays.
    event->ignore();
    emit close();
  }
}

void TevraDockWidget::dragEnterEvent(QDragEnterEvent* event)
{
  emit dragEnteredDockWidget(event);
}

void TevraDockWidget::dropEvent(QDropEvent* event)
{
  emit droppedOnDockWidget(event);
}
