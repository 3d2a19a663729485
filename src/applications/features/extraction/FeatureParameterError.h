#pragma once

#include <stdexcept>
#include <string>

// A value of the feature parameter table that cannot be used. The message
// names the parameter (and the family, the parameter file and its line when
// known) and quotes the value, so a user can find the row to mend.
class FeatureParameterError : public std::invalid_argument
{
public:
  FeatureParameterError(const std::string& parameter, const std::string& value, const std::string& problem,
                        const std::string& family = std::string(), const std::string& source = std::string(),
                        std::size_t line = 0)
    : std::invalid_argument(ComposeMessage(parameter, value, problem, family, source, line)), m_parameter(parameter),
      m_value(value), m_problem(problem), m_family(family), m_source(source), m_line(line)
  {
  }

  const std::string& parameter() const { return m_parameter; }
  const std::string& value() const { return m_value; }
  const std::string& problem() const { return m_problem; }
  const std::string& family() const { return m_family; }
  // The parameter file the table was read from; empty when not known.
  const std::string& source() const { return m_source; }
  // The line of that file that gave the value; 0 when not known.
  std::size_t line() const { return m_line; }

private:
  static std::string ComposeMessage(const std::string& parameter, const std::string& value, const std::string& problem,
                                    const std::string& family, const std::string& source, std::size_t line)
  {
    std::string message = "Parameter '" + parameter + "'";
    if (!family.empty())
    {
      message += " of family '" + family + "'";
    }
    if (!source.empty())
    {
      message += " in the parameter file '" + source + "'";
      if (line > 0)
      {
        message += ", line " + std::to_string(line);
      }
    }
    return message + " (value '" + value + "'): " + problem;
  }

  std::string m_parameter;
  std::string m_value;
  std::string m_problem;
  std::string m_family;
  std::string m_source;
  std::size_t m_line = 0;
};
