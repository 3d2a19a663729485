/*
 * Keeps the one process-wide handler pointer and swaps it on request.
 */
#include "UserInteraction.h"

#include "UnattendedUserInteraction.h"

namespace
{
UserInteraction* installedHandler = nullptr;

UserInteraction& defaultHandler()
{
  // Built on first use, so a request is answered even before any handler is installed.
  static UnattendedUserInteraction handler;
  return handler;
}
} // namespace

UserInteraction::~UserInteraction() = default;

UserInteraction& UserInteraction::Current()
{
  return installedHandler != nullptr ? *installedHandler : defaultHandler();
}

UserInteraction* UserInteraction::Install(UserInteraction* handler)
{
  UserInteraction* previous = installedHandler;
  installedHandler = handler;
  return previous;
}

ScopedUserInteraction::ScopedUserInteraction(UserInteraction& handler) : m_previous(UserInteraction::Install(&handler))
{
}

ScopedUserInteraction::~ScopedUserInteraction()
{
  // Scopes must end in reverse order of creation, or a stale handler comes back.
  UserInteraction::Install(m_previous);
}
