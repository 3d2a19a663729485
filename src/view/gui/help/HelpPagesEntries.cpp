// The entries of the help pages' library (HelpPagesLibrary.h).
#include "HelpPagesLibrary.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"

namespace
{
QDialog* makeHelpBrowser()
{
  return new fHelpDialog();
}

QDialog* makeAboutPage()
{
  return new fHelpTutorial();
}

// The cast is unchecked, so browser must come from makeHelpBrowser; an about page passed here
// would be undefined behaviour.
void openHelpPage(QDialog& browser, const std::string& page)
{
  static_cast<fHelpDialog&>(browser).setNewStartPage(page);
}

const HelpPagesEntries entries = { makeHelpBrowser, makeAboutPage, openHelpPage };
} // namespace

// C linkage keeps the name unmangled, so dlsym can find it by the text in
// HelpPagesEntriesFunction.
extern "C" __attribute__((visibility("default"))) const HelpPagesEntries* tevraHelpPagesEntries()
{
  return &entries;
}
