#include "OutputFiles.h"

#include "ParallelWork.h"
#include "WholeFiles.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

void OutputFiles::Add(std::string path, std::function<std::string()> text)
{
  m_writings.push_back([path = std::move(path), text = std::move(text)] { orvel::writeWholeFile(path, text()); });
}

void OutputFiles::AddDependent(std::string path, std::function<void()> writing)
{
  m_dependents.push_back(std::move(path));
  m_writings.push_back(std::move(writing));
}

void OutputFiles::Write()
{
  std::vector<std::function<void()>> writings;
  writings.swap(m_writings);
  std::vector<std::string> dependents;
  dependents.swap(m_dependents);
  // As many at once as there are files: they wait for the disk, not for the
  // cores. The calling thread writes too, so with no pool thread free the
  // files are written one after another.
  try
  {
    orvel::RunJobs(
      writings.size(), [&writings](std::size_t index) { writings[index](); }, writings.size());
  }
  catch (...)
  {
    // Every writing has ended here.
    for (const std::string& path : dependents)
    {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    throw;
  }
}

void OutputFiles::WriteBeforeFailure() noexcept
{
  try
  {
    Write();
  }
  catch (...)
  {
  }
}
