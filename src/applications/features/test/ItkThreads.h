#pragma once

#include "itkMultiThreaderBase.h"

namespace feature_test
{
// The number of threads ITK's filters and thread pool use for work started
// while this object lives.
class ItkThreads
{
public:
  explicit ItkThreads(unsigned int threads) : m_saved(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads())
  {
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
  }
  ~ItkThreads() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(m_saved); }
  ItkThreads(const ItkThreads&) = delete;
  ItkThreads& operator=(const ItkThreads&) = delete;

private:
  unsigned int m_saved;
};
} // namespace feature_test
