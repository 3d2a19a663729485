/*
 * Guards the download of a pretrained model behind an answer from the user. A press on the "here."
 * button is expected to reach acceptModelDownload, which first tests whether the link names an
 * address at all, then shows the terms with the citation, and fills in the URL after an Ok. A
 * missing link or a refused disclaimer ends the path early, with false as the result. No state is
 * kept between calls, so the terms are shown again on the next press.
 */
#include "ModelDownloadDisclaimer.h"

#include "MessageBoxes.h"
#include "UserInteraction.h"

#include <QFont>
#include <QPalette>
#include <QPushButton>

namespace
{
// Each model's reference entry: authors, title, journal or meeting, volume,
// pages and year. The last line of the three-line entries has no line break.
const char* citation(PretrainedModel model)
{
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a model is added. The empty string after it keeps the result non-null for a value outside
  // the enumeration, which the concatenation in modelDownloadDisclaimerText relies on.
  switch (model)
  {
    case PretrainedModel::Infiltration:
      return "HOSK Neuro-Oncology Imaging Group,\n"
             "\"Multiparametric MRI signatures of peritumoral infiltration and future recurrence in de novo "
             "glioblastoma\",\n"
             "HOSK Journal of Quantitative Neuroimaging, 3(2):112-124,\n"
             "2016.\n";
    case PretrainedModel::PseudoProgression:
      return "HOSK Neuro-Oncology Imaging Group,\n"
             "\"Distinguishing pseudo-progression from true progression in glioblastoma with multiparametric MRI\",\n"
             "Annual Meeting of the HOSK Neuro-Oncology Society, Abstract 47, 2018.\n";
    case PretrainedModel::SurvivalAndMolecularSubtype:
      return "HOSK Neuro-Oncology Imaging Group,\n"
             "\"Imaging predictors of overall survival and molecular subtype in de novo glioblastoma\",\n"
             "HOSK Journal of Quantitative Neuroimaging, 3(4):301-315, 2016.";
    case PretrainedModel::EGFRvIII:
      return "HOSK Neuro-Oncology Imaging Group,\n"
             "\"Non-invasive imaging markers of EGFRvIII mutation status in glioblastoma\",\n"
             "HOSK Journal of Quantitative Neuroimaging, 5(1):22-35, 2018.";
  }
  return "";
}
} // namespace

std::string modelDownloadDisclaimerText(PretrainedModel model)
{
  // The first piece is wrapped in std::string because two plain character pointers cannot be
  // added; every later + then appends to that string.
  return std::string("You are about to download a model trained on de novo glioblastoma cases.\n") +
         "Please note that this model was created following certain assumptions \n" +
         "(described in the paper below), can be used for research purposes only \n\n\n" + citation(model);
}

bool acceptModelDownloadDisclaimer(PretrainedModel model)
{
  QuestionRequest request;
  request.parent = nullptr;
  request.icon = QMessageBox::Question;
  request.title = QStringLiteral("Disclaimer");
  request.text = QString::fromStdString(modelDownloadDisclaimerText(model));
  request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  // Whatever is answered other than Ok counts as a refusal.
  return askQuestion(request).button == QMessageBox::Ok;
}

bool modelLinkProvided(const std::string& link)
{
  // Trimming serves the comparison only. A link of three blanks becomes empty and " N.A. " becomes
  // "N.A.", so both count as not provided; "n.a." would pass, since the comparison is
  // case-sensitive.
  const QString trimmed = QString::fromStdString(link).trimmed();
  return !trimmed.isEmpty() && trimmed != QLatin1String("N.A.");
}

void showNoModelToDownload(const QString& whatToDoInstead)
{
  MessageRequest request;
  request.parent = nullptr;
  request.icon = QMessageBox::Information;
  request.title = QStringLiteral("No pretrained model");
  request.text =
    QStringLiteral("There is no pretrained model to download: this build does not provide one.\n\n") + whatToDoInstead;
  UserInteraction::Current().ShowMessage(request);
}

// The link is tested before the disclaimer so that nobody is asked to accept terms for a model
// that cannot be fetched. On both false paths url keeps the value the caller gave it.
bool acceptModelDownload(PretrainedModel model, const std::string& link, QUrl& url)
{
  if (!modelLinkProvided(link))
  {
    // The EGFRvIII dialog applies a model only; the others can also train one.
    showNoModelToDownload(model == PretrainedModel::EGFRvIII
                            ? QString::fromUtf8(egfrviiiModelNeeded)
                            : QStringLiteral("Train a model with \"Train new model\", or choose the folder of a "
                                             "model you already have."));
    return false;
  }
  if (!acceptModelDownloadDisclaimer(model))
  {
    return false;
  }
  url = modelDownloadUrl(link);
  return true;
}

QUrl modelDownloadUrl(const std::string& link)
{
  // Tolerant parsing repairs small mistakes, such as encoding a space as %20. The result is not
  // checked with isValid() here.
  return QUrl(QString::fromStdString(link), QUrl::TolerantMode);
}

QPushButton* newDisclaimerLinkButton(QWidget* parent)
{
  auto* button = new QPushButton(QStringLiteral("here."), parent);
  button->setObjectName(QStringLiteral("disclaimerButton"));
  button->setToolTip(QStringLiteral("disclaimerButton"));
  button->setFlat(true);
  button->setStyleSheet(QStringLiteral("Text-align:left"));
  QPalette palette = button->palette();
  // All three colour groups are set so that the text stays link blue when the window loses focus
  // or the button is disabled.
  for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
  {
    palette.setColor(group, QPalette::ButtonText, Qt::blue);
  }
  button->setPalette(palette);
  QFont font(QStringLiteral("Bavaria"), 8);
  font.setBold(true);
  font.setWeight(75);
  font.setUnderline(true);
  button->setFont(font);
  return button;
}
