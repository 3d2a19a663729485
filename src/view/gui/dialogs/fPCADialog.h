#pragma once

#include <QDialog>
#include <QString>

// Dialog of the perfusion PCA application. It collects the application's inputs and hands them to
// the main window by its signals, which the main window connects by signature.
//
// Stand-in: the class, its title, its start folder and its signals exist so that the main window's
// connections are real; the form, the checks and the emission are not built yet, and the dialog
// only says so.
class fPCADialog : public QDialog
{
  Q_OBJECT

public:
  fPCADialog();
  ~fPCADialog() override;

  // Start location of the dialog's pickers.
  QString m_startPath;

signals:
  void ExistingModelBasedPCAEstimate(QString& inputdir, QString& outputdir, QString& pcaParamsDir, QString& npcaimages, QString& variance);
  void TrainNewPCAModel(QString& inputdir, QString& outputdir, QString& npcaimages, QString& variance);
};
