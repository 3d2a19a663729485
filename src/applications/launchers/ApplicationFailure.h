#pragma once

#include <stdexcept>

// A failure of an application's run whose text is already the whole sentence
// the user reads (what went wrong, with which file, and what to do), shown as
// it is; any other exception's text is the reason after the application's
// name.
class ApplicationFailure : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};
