// The perfusion runs of the main window: derivative maps (PSR, PH, ap-RCBV)
// and the alignment of a DSC-MRI series, each started by its dialog's signal.
// The entries of the perfusion library check the input and write the
// results into the chosen folder; these slots run them and report. Nothing is loaded
// into the viewer.
#include "fMainWindow.h"

#include "MessageBoxes.h"
#include "PerfusionAlignmentRun.h"
#include "PerfusionDerivativesRun.h"
#include "TevraGlobals.h"

#include <string>

void fMainWindow::CallPerfusionMeasuresCalculation(PerfusionDerivativesParameters parameters)
{
  if (applicationRunner().RunWork(
        "Perfusion derivatives",
        [&](const ApplicationRunner::Progress& progress)
        { RunPerfusionDerivatives(parameters, dailyLogFile, progress); },
        "Perfusion derivatives failed"))
  {
    setProgress(0, "Perfusion derivatives saved in " + parameters.outputFolder, 100);
    showNonModalMessage("Perfusion derivatives have been saved at the specified locations.", this, "Output Results");
  }
}

void fMainWindow::CallPerfusionAlignmentCalculation(PerfusionAlignmentParameters parameters)
{
  if (applicationRunner().RunWork("Perfusion alignment", [&](const ApplicationRunner::Progress& progress)
                                  { RunPerfusionAlignment(parameters, dailyLogFile, progress); }))
  {
    setProgress(0, "Perfusion alignment saved in " + parameters.outputFolder, 100);
    showNonModalMessage("Aligned images have been saved at the specified location.", this, "Output Results");
  }
}
