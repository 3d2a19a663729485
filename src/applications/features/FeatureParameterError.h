#pragma once

#include <stdexcept>
#include <string>

// A value of the feature parameter table that cannot be used. The message
// names the parameter (and the family when known) and quotes the value, so a
// user can find the row to mend.
class FeatureParameterError : public std::invalid_argument
{
public:
  FeatureParameterError(const std::string& parameter, const std::string& value, const std::string& problem,
                        const std::string& family = std::string())
    : std::invalid_argument(ComposeMessage(parameter, value, problem, family)), m_parameter(parameter), m_value(value),
      m_problem(problem), m_family(family)
  {
  }

  const std::string& parameter() const { return m_parameter; }
  const std::string& value() const { return m_value; }
  const std::string& problem() const { return m_problem; }
  const std::string& family() const { return m_family; }

private:
  static std::string ComposeMessage(const std::string& parameter, const std::string& value, const std::string& problem,
                                    const std::string& family)
  {
    std::string message = "Parameter '" + parameter + "'";
    if (!family.empty())
    {
      message += " of family '" + family + "'";
    }
    return message + " (value '" + value + "'): " + problem;
  }

  std::string m_parameter;
  std::string m_value;
  std::string m_problem;
  std::string m_family;
};
