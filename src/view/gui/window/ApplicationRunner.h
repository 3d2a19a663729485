#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QWidget;

// Runs an application's entry for the window: on a worker thread while the
// window keeps painting but drops the user's clicks, keys and drops (so that
// nothing closes or changes what the entry reads, and nothing else starts;
// the bar's text then asks the user to wait), the bar following the entry's
// progress. A run asked for while another works does not start. A failure ends up in the "Error"
// box and the daily log: an ApplicationFailure's text as it is, an image
// toolkit's exception as its description with what to do, OpenCV's as its
// reason after "<name> failed: " (the libraries' source files and lines only
// in the log), any other exception's as the reason after "<name> failed: ".
class ApplicationRunner
{
public:
  using Progress = std::function<void(double)>;

  // showProgress puts a percentage (0 for idle) and a text on the window's bar.
  ApplicationRunner(QWidget* parent, std::function<void(int, const std::string&)> showProgress, std::string logFile);

  // What entry(progress) returned; nothing after the "Error" box, the bar
  // idle with the failure's status text.
  template <class Entry>
  auto Run(const std::string& name, Entry&& entry, const std::string& failureStatus = std::string())
    -> std::optional<decltype(entry(std::declval<const Progress&>()))>
  {
    std::optional<decltype(entry(std::declval<const Progress&>()))> result;
    if (RunWork(
          name, [&](const Progress& progress) { result = entry(progress); }, failureStatus))
    {
      return result;
    }
    return std::nullopt;
  }

  // The same for work that returns nothing: true when it ended without
  // failure, the bar then idle with "<name> finished".
  bool RunWork(const std::string& name, const std::function<void(const Progress&)>& work,
               const std::string& failureStatus = std::string());

  // True when another run works now (this one was asked for by a timer or a
  // queued call): the bar then says that the run of that name did not start.
  // Run and RunWork start with this check; a caller that readies a run on the
  // window's thread (checks, notices, copies) asks first.
  bool RefusedWhileAnotherWorks(const std::string& name) const;

  // Called with the run's name on the worker thread at the start of every
  // run's work, in every runner, while it is set (for tests of the window:
  // which of its actions run through a runner, off the window's thread).
  // Kept for tests: they see which of the window's actions run off its thread.
  static void SetRunWatcher(std::function<void(const std::string&)> watcher);

  // The bar's text once the user's input was dropped during the run.
  static std::string RefusedInputText(const std::string& name);

  // The box with a finished application's result.
  void ShowResult(const std::string& title, const std::string& text) const;

  // The box's text of a run stopped by an image-toolkit exception: the run's
  // name, the toolkit's description without its source file and line, and
  // what the user can do.
  static std::string ImageToolkitFailure(const std::string& name, const std::string& description);

  // The "Error" box and the log line of a failure.
  void ShowFailure(const std::string& text) const;

private:
  QWidget* m_parent;
  std::function<void(int, const std::string&)> m_showProgress;
  std::string m_logFile;
};
