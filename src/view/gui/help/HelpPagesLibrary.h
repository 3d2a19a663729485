#pragma once

#include <string>

class QDialog;

// The help browser and the about page live in a library of their own
// ("libtevra_help_pages.so" in the program's "../lib" folder) with the web
// engine that shows them. The program loads it the first time either page is
// shown, so that a start does not link the web engine's forty libraries.
// The library gives these entries (its one exported C function,
// HelpPagesEntriesFunction, returns them).
struct HelpPagesEntries
{
  // A new help browser (fHelpDialog) on the documentation's index page.
  QDialog* (*makeHelpBrowser)();
  // A new about page (fHelpTutorial); it signals skipTutorialOnNextRun(bool).
  QDialog* (*makeAboutPage)();
  // Shows the documentation page named by page in a browser made by
  // makeHelpBrowser (fHelpDialog::setNewStartPage).
  void (*openHelpPage)(QDialog& browser, const std::string& page);
};

// The name of the library's function that returns its entries.
constexpr const char* HelpPagesEntriesFunction = "tevraHelpPagesEntries";

// Opens the library file at path (kept loaded until the process ends) and
// returns its entries; nullptr when it cannot be loaded or gives no entries,
// with the reason for the user in reason (which names the file; the
// loader's own words go to the daily log).
const HelpPagesEntries* openHelpPagesLibrary(const std::string& path, std::string& reason);

// Loads the library once (kept loaded until the process ends) and returns
// its entries; nullptr when it cannot be loaded, with the reason for the
// user in reason (and the loader's own words in the daily log).
const HelpPagesEntries* loadHelpPages(std::string& reason);
