#pragma once

#include "ApplicationRunner.h"
#include "DialogApplicationHost.h"
#include "UserInteraction.h"
#include "WindowApplication.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// How a dialog application runs: the library entry that reads the dialog's
// parameters and returns its result (by default what it wrote: a file, or the
// folder of its results), and what the window shows. The hooks, in the order
// of a run: takes, refusal, before, bind, the entry on the runner's worker,
// then finished (or the loading of the written file) and after.
template <class Parameters, class Result = std::string>
struct DialogApplicationRun
{
  using Entry = std::function<Result(const Parameters&, const ApplicationRunner::Progress&)>;

  // The run's name on the bar, in the log and in its "Error" box.
  std::string name;
  Entry entry;
  // The bar's text after a failure (empty: the runner's own) and once the
  // written file is loaded.
  std::string failureStatus;
  std::string doneText;
  // Before the run: the "Error" box's text for parameters that cannot run
  // (empty when they can), with the help page shown after it.
  std::function<std::string(const Parameters&)> refusal = {};
  std::string helpPage = {};
  // Before the run, after the checks: a notice or a log line, or what the
  // run's after takes back.
  std::function<void(const Parameters&)> before = {};
  // After a run that ended without failure, in place of loading the written
  // file (needed when the result is not a file name): what the window shows,
  // from the parameters and what the entry returned.
  std::function<void(const Parameters&, const Result&)> finished = {};
  // On the window's thread, after the checks and the notice: the entry of
  // this run bound to what it reads of the window (the selected image, a copy
  // written for a tool, the drawing), or an empty one when the run cannot
  // start: the window has said why (its own box, a help page), and nothing
  // else of the run happens. Unset: the entry above runs. The bound entry
  // lives until the run has ended.
  std::function<Entry(const Parameters&)> bind = {};
  // After a failed run, behind its "Error" box: the help page (none when empty).
  std::string failureHelpPage = {};
  // The requests this run serves (every one when unset): of the runs of one
  // request of the dialog (one per mode it offers), the one that takes it.
  std::function<bool(const Parameters&)> takes = {};
  // After every run that started, whether it failed or not (after its
  // finish): what the run left for the window, or an observer taken back.
  std::function<void(const Parameters&)> after = {};
};

// The dialog class of an application whose entry asks without a dialog of
// its own (a file picker, or nothing: it reads what the window holds), and
// the parameters of one that asks for nothing.
struct NoDialog
{
};
struct NoParameters
{
};

// An application of the window whose dialog (of class DialogType, made with the
// window and shown by the menu entry) hands over its typed parameters with
// one signal (or several); the request runs the entry on the window's
// application runner and loads the file it wrote (or shows what the run's
// finish says). An application may instead ask on its entry itself (Ask: a
// dialog of its own shown until accepted, a file picker, or its checks of the
// window alone) and run what that returned. A request that arrives while a run works (a timer, a queued
// call) does not start, and none of its hooks runs: what the working run has
// read, shown or left stays its own.
template <class DialogType, class Parameters, class Result = std::string>
class DialogApplication : public WindowApplication, public ParametersRun<Parameters>
{
public:
  using Request = void (DialogType::*)(Parameters);
  // A request of the dialog with the run it starts; several runs of one
  // request each take their own requests (DialogApplicationRun::takes). A
  // run without a request (null) is started by its name only, by the
  // window's slot of another signal (WindowApplications::Run).
  struct RequestedRun
  {
    Request request;
    DialogApplicationRun<Parameters, Result> run;
  };
  // Readies the dialog before it shows; false when it must not show (the
  // window has said why: no image selected, an image it does not take).
  using Prepare = std::function<bool(DialogType&)>;
  // The same for an application of several menu entries, with the choice of
  // the entry that opens it (a mode of the dialog to preselect).
  using ChoicePrepare = std::function<bool(DialogType&, int choice)>;
  // Asks on the entry for the parameters of a run: nothing when the user
  // cancelled or the window has said why it cannot run.
  using Ask = std::function<std::optional<Parameters>(DialogType&)>;

  DialogApplication(std::string menuKey, QString menuText, Request request,
                    DialogApplicationRun<Parameters, Result> run, DialogApplicationHost& host, Prepare prepare = {})
    : DialogApplication(std::move(menuKey), std::move(menuText), { RequestedRun{ request, std::move(run) } }, host,
                        std::move(prepare))
  {
  }

  DialogApplication(std::string menuKey, QString menuText, std::vector<RequestedRun> runs, DialogApplicationHost& host,
                    Prepare prepare = {})
    : DialogApplication(std::move(menuKey), std::move(menuText), std::move(runs), host,
                        withoutChoice(std::move(prepare)))
  {
  }

  // The application of several entries (WindowApplications places them), the
  // choice of each handed to prepare.
  DialogApplication(std::string menuKey, Request request, DialogApplicationRun<Parameters, Result> run,
                    DialogApplicationHost& host, ChoicePrepare prepare)
    : DialogApplication(std::move(menuKey), QString(), { RequestedRun{ request, std::move(run) } }, host,
                        std::move(prepare))
  {
  }

  DialogApplication(std::string menuKey, QString menuText, std::vector<RequestedRun> runs, DialogApplicationHost& host,
                    ChoicePrepare prepare)
    : WindowApplication(std::move(menuKey), std::move(menuText)), m_host(host), m_prepare(std::move(prepare))
  {
    for (RequestedRun& requested : runs)
    {
      const std::size_t index = m_runs.size();
      m_runs.push_back(std::move(requested.run));
      connectRequest(requested.request, index);
    }
  }

  DialogApplication(std::string menuKey, QString menuText, Ask ask, DialogApplicationRun<Parameters, Result> run,
                    DialogApplicationHost& host)
    : WindowApplication(std::move(menuKey), std::move(menuText)), m_host(host), m_ask(std::move(ask))
  {
    m_runs.push_back(std::move(run));
  }

  void Open([[maybe_unused]] int choice) override
  {
    if (m_ask)
    {
      // Nothing is asked while another run works (a timer, a queued call).
      if (m_host.DialogApplicationRunner().RefusedWhileAnotherWorks(m_runs.front().name))
      {
        return;
      }
      if (const std::optional<Parameters> parameters = m_ask(*m_dialog))
      {
        Run(*parameters, std::string());
      }
      return;
    }
    if constexpr (std::is_base_of_v<QDialog, DialogType>)
    {
      if (m_prepare && !m_prepare(*m_dialog, choice))
      {
        return;
      }
      UserInteraction::Current().RunDialog(*m_dialog);
    }
  }

  QDialog& DialogWidget() override
  {
    if constexpr (std::is_base_of_v<QDialog, DialogType>)
    {
      return *m_dialog;
    }
    else
    {
      throw std::logic_error("The application '" + MenuKey() + "' has no dialog");
    }
  }

  void Run(const Parameters& parameters, const std::string& runName) override
  {
    for (const DialogApplicationRun<Parameters, Result>& run : m_runs)
    {
      if (runName.empty() ? !run.takes || run.takes(parameters) : run.name == runName)
      {
        runWith(run, parameters);
        return;
      }
    }
  }

private:
  static ChoicePrepare withoutChoice(Prepare prepare)
  {
    if (!prepare)
    {
      return {};
    }
    return [prepare = std::move(prepare)](DialogType& dialog, int) { return prepare(dialog); };
  }

  void connectRequest([[maybe_unused]] Request request, [[maybe_unused]] std::size_t index)
  {
    if constexpr (std::is_base_of_v<QObject, DialogType>)
    {
      if (request == nullptr)
      {
        return;
      }
      QObject::connect(m_dialog.get(), request, m_dialog.get(),
                       [this, index](const Parameters& parameters)
                       {
                         if (!m_runs[index].takes || m_runs[index].takes(parameters))
                         {
                           runWith(m_runs[index], parameters);
                         }
                       });
    }
  }

  void runWith(const DialogApplicationRun<Parameters, Result>& run, const Parameters& parameters)
  {
    ApplicationRunner runner = m_host.DialogApplicationRunner();
    if (runner.RefusedWhileAnotherWorks(run.name))
    {
      return;
    }
    if (run.refusal)
    {
      const std::string refusal = run.refusal(parameters);
      if (!refusal.empty())
      {
        m_host.RefuseRun(refusal, run.helpPage);
        return;
      }
    }
    if (run.before)
    {
      run.before(parameters);
    }
    // Kept to the end: a bound entry may hold what the run works on.
    const typename DialogApplicationRun<Parameters, Result>::Entry entry = run.bind ? run.bind(parameters) : run.entry;
    if (!entry)
    {
      return;
    }
    const std::optional<Result> result = runner.Run(
      run.name, [&](const ApplicationRunner::Progress& progress) { return entry(parameters, progress); },
      run.failureStatus);
    if (!result && !run.failureHelpPage.empty())
    {
      m_host.ShowHelp(run.failureHelpPage);
    }
    if (run.finished)
    {
      if (result)
      {
        run.finished(parameters, *result);
      }
    }
    else if constexpr (std::is_same_v<Result, std::string>)
    {
      m_host.LoadWrittenResult(result, run.doneText);
    }
    if (run.after)
    {
      run.after(parameters);
    }
  }

  // A top-level window of its own, as every application dialog.
  std::unique_ptr<DialogType> m_dialog = std::make_unique<DialogType>();
  std::vector<DialogApplicationRun<Parameters, Result>> m_runs;
  DialogApplicationHost& m_host;
  ChoicePrepare m_prepare;
  Ask m_ask;
};
