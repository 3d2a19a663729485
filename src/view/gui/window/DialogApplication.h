#pragma once

#include "ApplicationRunner.h"
#include "DialogApplicationHost.h"
#include "UserInteraction.h"
#include "WindowApplication.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A refusal of parameters that cannot run: the "Error" box's text (empty
// when they can run), or a check that has shown its own box.
struct RunRefusal
{
  RunRefusal(const char* refusalText) : text(refusalText) {}
  RunRefusal(std::string refusalText) : text(std::move(refusalText)) {}
  // The check said why itself (a box of no window, a help page of its own).
  static RunRefusal Shown()
  {
    RunRefusal refusal("");
    refusal.shown = true;
    return refusal;
  }

  std::string text;
  bool shown = false;
};

// How a dialog application runs: the library entry that reads the dialog's
// parameters and returns what it wrote (a file, or the folder of its
// results), and what the window shows.
template <class Parameters>
struct DialogApplicationRun
{
  using Entry = std::function<std::string(const Parameters&, const ApplicationRunner::Progress&)>;

  // The run's name on the bar, in the log and in its "Error" box.
  std::string name;
  Entry entry;
  // The bar's text after a failure (empty: the runner's own) and once the
  // written file is loaded.
  std::string failureStatus;
  std::string doneText;
  // Before the run: the refusal of parameters that cannot run (an empty text
  // when they can), with the help page shown after its box.
  std::function<RunRefusal(const Parameters&)> refusal = {};
  std::string helpPage = {};
  // Before the run, after the checks: a notice or a log line.
  std::function<void(const Parameters&)> before = {};
  // After a run that ended without failure, in place of loading the written
  // file: what the window shows, from the parameters and what the entry
  // returned.
  std::function<void(const Parameters&, const std::string&)> finished = {};
  // The requests this run serves (every one when empty): of the runs of one
  // request of the dialog (one per mode it offers), the one that takes it.
  std::function<bool(const Parameters&)> takes = {};
  // After the run, whether it failed or not (after its finish): what the run
  // left for the window, or an observer taken back.
  std::function<void(const Parameters&)> after = {};
};

// An application of the window whose dialog (of class DialogType, made with the
// window and shown by the menu entry) hands over its typed parameters with
// one signal (or several); the request runs the entry on the window's
// application runner and loads the file it wrote (or shows what the run's
// finish says).
template <class DialogType, class Parameters>
class DialogApplication : public WindowApplication, public ParametersRun<Parameters>
{
public:
  using Request = void (DialogType::*)(Parameters);
  // A request of the dialog with the run it starts; several runs of one
  // request each take their own requests (DialogApplicationRun::takes).
  struct RequestedRun
  {
    Request request;
    DialogApplicationRun<Parameters> run;
  };

  DialogApplication(std::string menuKey, QString menuText, Request request, DialogApplicationRun<Parameters> run,
                    DialogApplicationHost& host, std::function<void(DialogType&)> prepare = {})
    : DialogApplication(std::move(menuKey), std::move(menuText), { RequestedRun{ request, std::move(run) } }, host,
                        std::move(prepare))
  {
  }

  // Before the dialog opens, prepare may refuse it (returns false after its
  // box): the application's checks of what the window holds.
  DialogApplication(std::string menuKey, QString menuText, std::vector<RequestedRun> runs, DialogApplicationHost& host,
                    std::function<void(DialogType&)> prepare = {}, std::function<bool()> mayOpen = {})
    : WindowApplication(std::move(menuKey), std::move(menuText)), m_host(host), m_prepare(std::move(prepare)),
      m_mayOpen(std::move(mayOpen))
  {
    for (RequestedRun& requested : runs)
    {
      const std::size_t index = m_runs.size();
      m_runs.push_back(std::move(requested.run));
      QObject::connect(m_dialog.get(), requested.request, m_dialog.get(),
                       [this, index](const Parameters& parameters)
                       {
                         if (!m_runs[index].takes || m_runs[index].takes(parameters))
                         {
                           RunWith(m_runs[index], parameters);
                         }
                       });
    }
  }

  void Open() override
  {
    if (m_mayOpen && !m_mayOpen())
    {
      return;
    }
    if (m_prepare)
    {
      m_prepare(*m_dialog);
    }
    UserInteraction::Current().RunDialog(*m_dialog);
  }

  QDialog& DialogWidget() override { return *m_dialog; }

  void Run(const Parameters& parameters, const std::string& runName) override
  {
    for (const DialogApplicationRun<Parameters>& run : m_runs)
    {
      if (runName.empty() ? !run.takes || run.takes(parameters) : run.name == runName)
      {
        RunWith(run, parameters);
        return;
      }
    }
  }

private:
  void RunWith(const DialogApplicationRun<Parameters>& run, const Parameters& parameters)
  {
    if (run.refusal)
    {
      const RunRefusal refusal = run.refusal(parameters);
      if (refusal.shown)
      {
        return;
      }
      if (!refusal.text.empty())
      {
        m_host.RefuseRun(refusal.text, run.helpPage);
        return;
      }
    }
    if (run.before)
    {
      run.before(parameters);
    }
    const std::optional<std::string> written = m_host.DialogApplicationRunner().Run(
      run.name, [&](const ApplicationRunner::Progress& progress) { return run.entry(parameters, progress); },
      run.failureStatus);
    if (!run.finished)
    {
      m_host.LoadWrittenResult(written, run.doneText);
    }
    else if (written)
    {
      run.finished(parameters, *written);
    }
    if (run.after)
    {
      run.after(parameters);
    }
  }

  // A top-level window of its own, as every application dialog.
  std::unique_ptr<DialogType> m_dialog = std::make_unique<DialogType>();
  std::vector<DialogApplicationRun<Parameters>> m_runs;
  DialogApplicationHost& m_host;
  std::function<void(DialogType&)> m_prepare;
  std::function<bool()> m_mayOpen;
};
