#pragma once

#include <QString>
#include <QUrl>

#include <string>

class QPushButton;
class QWidget;

// The pretrained-model offer of the predictor dialogs: a sentence that ends in
// a link-like "here." button; pressing it shows a disclaimer naming the
// model's publication, and only an accepted disclaimer hands the model's
// download address to the main window.

// The publications whose models the dialogs offer.
enum class PretrainedModel
{
  Infiltration,
  PseudoProgression,
  SurvivalAndMolecularSubtype,
  EGFRvIII
};

// The disclaimer's text: the terms of use, then the model's citation.
std::string modelDownloadDisclaimerText(PretrainedModel model);

// Shows the disclaimer (a window of its own: question icon, title
// "Disclaimer", Ok and Cancel) and returns true when the user answered Ok.
bool acceptModelDownloadDisclaimer(PretrainedModel model);

// True when the links file gives the model an address: not empty and not
// "N.A." (the links file's word for "this installation offers none").
bool modelLinkProvided(const std::string& link);

// Tells the user (an "Information" box) that this build provides no
// pretrained model to download, followed by what to do instead.
void showNoModelToDownload(const QString& whatToDoInstead);

// What the EGFRvIII status dialog needs, which applies a model and cannot
// train one: said by the dialog itself and by its empty model offer.
inline constexpr const char* egfrviiiModelNeeded =
  "This dialog applies an EGFRvIII model and cannot train one: choose the folder of a model you already have "
  "(it holds EGFRvIII_SVM_Model.xml or .csv, EGFRvIII_ZScore_Mean.csv and EGFRvIII_ZScore_Std.csv, as an "
  "EGFRvIII training writes them).";

// The offer's whole answer to a press on its link: without an address the
// user is told there is no model; otherwise the disclaimer is shown. True
// (and the address in url) only when the user accepted a provided link.
bool acceptModelDownload(PretrainedModel model, const std::string& link, QUrl& url);

// The address handed on for a model link, parsed tolerantly; an empty link
// gives an empty address.
QUrl modelDownloadUrl(const std::string& link);

// The "here." button drawn as a link that ends the offer sentence (object name
// "disclaimerButton").
QPushButton* newDisclaimerLinkButton(QWidget* parent);
