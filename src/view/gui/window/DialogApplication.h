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
#include <type_traits>
#include <utility>

// How a dialog application runs: the library entry that reads the dialog's
// parameters and returns its result (by default what it wrote: a file, or the
// folder of its results), and what the window shows.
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
  // Before the run, after the checks: a notice or a log line.
  std::function<void(const Parameters&)> before = {};
  // After a run that ended without failure, in place of loading the written
  // file (needed when the result is not a file name): what the window shows,
  // from the parameters and what the entry returned.
  std::function<void(const Parameters&, const Result&)> finished = {};
  // On the window's thread, after the checks and the notice: the entry of
  // this run bound to what it reads of the window (the selected image, a copy
  // written for a tool), or an empty one when the run cannot start (the
  // window has said why). Unset: the entry above runs.
  std::function<Entry(const Parameters&)> bind = {};
  // After a failed run, behind its "Error" box: the help page (none when empty).
  std::string failureHelpPage = {};
};

// An application of the window whose dialog (of class DialogType, made with the
// window and shown by the menu entry) hands over its typed parameters with
// one signal; the request runs the entry on the window's application runner
// and loads the file it wrote (or shows what the run's finish says).
template <class DialogType, class Parameters, class Result = std::string>
class DialogApplication : public WindowApplication, public ParametersRun<Parameters>
{
public:
  using Request = void (DialogType::*)(Parameters);
  // Readies the dialog before it shows; false when it must not show (the
  // window has said why: no image selected, an image it does not take).
  using Prepare = std::function<bool(DialogType&)>;

  DialogApplication(std::string menuKey, QString menuText, Request request,
                    DialogApplicationRun<Parameters, Result> run, DialogApplicationHost& host, Prepare prepare = {})
    : WindowApplication(std::move(menuKey), std::move(menuText)), m_run(std::move(run)), m_host(host),
      m_prepare(std::move(prepare))
  {
    QObject::connect(m_dialog.get(), request, m_dialog.get(),
                     [this](const Parameters& parameters) { Run(parameters); });
  }

  void Open() override
  {
    if (m_prepare && !m_prepare(*m_dialog))
    {
      return;
    }
    UserInteraction::Current().RunDialog(*m_dialog);
  }

  QDialog& DialogWidget() override { return *m_dialog; }

  void Run(const Parameters& parameters) override
  {
    if (m_run.refusal)
    {
      const std::string refusal = m_run.refusal(parameters);
      if (!refusal.empty())
      {
        m_host.RefuseRun(refusal, m_run.helpPage);
        return;
      }
    }
    if (m_run.before)
    {
      m_run.before(parameters);
    }
    // Kept to the end: a bound entry may hold what the run works on.
    const typename DialogApplicationRun<Parameters, Result>::Entry entry =
      m_run.bind ? m_run.bind(parameters) : m_run.entry;
    if (!entry)
    {
      return;
    }
    const std::optional<Result> result = m_host.DialogApplicationRunner().Run(
      m_run.name, [&](const ApplicationRunner::Progress& progress) { return entry(parameters, progress); },
      m_run.failureStatus);
    if (!result && !m_run.failureHelpPage.empty())
    {
      m_host.ShowHelp(m_run.failureHelpPage);
    }
    if (m_run.finished)
    {
      if (result)
      {
        m_run.finished(parameters, *result);
      }
    }
    else if constexpr (std::is_same_v<Result, std::string>)
    {
      m_host.LoadWrittenResult(result, m_run.doneText);
    }
  }

private:
  // A top-level window of its own, as every application dialog.
  std::unique_ptr<DialogType> m_dialog = std::make_unique<DialogType>();
  DialogApplicationRun<Parameters, Result> m_run;
  DialogApplicationHost& m_host;
  Prepare m_prepare;
};
