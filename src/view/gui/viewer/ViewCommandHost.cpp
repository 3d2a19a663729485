/*
 * Finds the host for a command: the active window first, then the last host remembered, so focus
 * on a dialog does not lose it.
 */
#include "ViewCommandHost.h"

#include <QApplication>

ViewCommandHost::~ViewCommandHost() = default;

ViewCommandHost* ViewCommandHost::Resolve(QPointer<QWidget>& remembered)
{
  QWidget* active = QApplication::activeWindow();
  if (auto* host = dynamic_cast<ViewCommandHost*>(active))
  {
    remembered = active;
    return host;
  }
  // A deleted window leaves the QPointer null.
  return dynamic_cast<ViewCommandHost*>(remembered.data());
}
