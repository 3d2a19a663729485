#pragma once

#include <QtPlugin>

// One page of the preferences dialog: what OK, Cancel and the restoring of
// the stored preferences do on it.
class IPreferencePage
{
public:
  virtual void OnOkay() = 0;
  virtual void OnCancel() = 0;
  virtual void Restore() = 0;

protected:
  // Pages are deleted as widgets, never through this interface.
  ~IPreferencePage() = default;
};

Q_DECLARE_INTERFACE(IPreferencePage, "IPreferencePage")
