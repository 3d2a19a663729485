/*
 * Builds the parser's usage, help and version texts as strings and writes them to standard output
 * through the echo methods and writeParameters. usageText and helpText call ensureWidths first,
 * then let parametersText lay out the required and the optional parameters against the shared
 * widths m_maxLength and m_maxLaconicLength. One layout serves both texts; the detailed flag adds
 * type and range for parameters that are not built in. Usage, help and version texts all end with
 * the footer.
 */
#include "CmdParser.h"

#include <iostream>

// The usage, help and version texts of the parser. Layout: every first
// description line starts in column W + 6, W being the longest laconic plus
// verbose name plus 5, as long as no laconic name is longer than "cwl".

namespace orvel
{
namespace
{
bool isBuiltInName(const std::string& laconic)
{
  return laconic == "u" || laconic == "h" || laconic == "v" || laconic == "rt" || laconic == "cwl";
}
} // namespace

std::string CmdParser::footerText()
{
  const std::string separator = "\n" + std::string(74, '=') + "\n";
  return separator +
         "Tevra: quantitative analysis of medical images for oncology research.\n"
         "Made by the Tevra developers. For research use only; not for clinical diagnosis." +
         separator;
}

std::string CmdParser::parametersText(const std::vector<Parameter>& parameters, bool detailed) const
{
  const std::string indent(m_maxLength + 6, ' ');
  std::string text;
  for (const Parameter& parameter : parameters)
  {
    // Parameters declared after the widths were fixed may be longer than them.
    const std::size_t prefixLength =
      m_maxLaconicLength > parameter.laconic.size() ? m_maxLaconicLength - parameter.laconic.size() : 0;
    const std::string prefix(prefixLength, ' ');
    // Signed, because a verbose name longer than the fixed width makes this negative, and an
    // unsigned difference would wrap to a huge padding. Example with W = 20 and laconic width 3:
    // "-h, --help" gets prefix 2 and middle 20 - 3 - 4 - 2 = 11, raised to 12 below; the bracketed
    // part takes 14 characters, and 14 + 12 = 26 = W + 6.
    const long long middleLength = static_cast<long long>(m_maxLength) - 3 -
                                   static_cast<long long>(parameter.verbose.size()) -
                                   static_cast<long long>(prefixLength);
    std::string middle(middleLength > 0 ? static_cast<std::size_t>(middleLength) : 0, ' ');
    if (parameter.laconic.size() == 1)
    {
      middle += ' ';
    }
    // A name that fills the laconic width gives one space back: with W = 20, "-cwl, --cwl" has 20
    // - 3 - 3 = 14, cut to 13, after 13 bracketed characters. The second test keeps pop_back off
    // an empty string.
    if (prefix.empty() && !middle.empty())
    {
      middle.pop_back();
    }
    text += "[" + prefix + "-" + parameter.laconic + ", --" + parameter.verbose + "]" + middle +
            parameter.description_line1 + " \n";
    for (const std::string* line : { &parameter.description_line2, &parameter.description_line3,
                                     &parameter.description_line4, &parameter.description_line5 })
    {
      // The first empty line ends the description, so text in a later line is not shown.
      if (line->empty())
      {
        break;
      }
      text += indent + *line + "\n";
    }
    if (detailed && !isBuiltInName(parameter.laconic))
    {
      text += indent + "Expected Type  :: " + parameter.dataTypeString + "\n";
      text += indent + "Expected Range :: " + parameter.dataRange + "\n";
    }
    text += "\n";
  }
  return text;
}

std::string CmdParser::usageText()
{
  ensureWidths();
  return "Executable Name: " + m_exeName + " v" + m_version + "\n\n" + "Usage:\n\n" + "Required parameters:\n\n" +
         parametersText(m_requiredParameters, false) + "Optional parameters:\n\n" +
         parametersText(m_optionalParameters, false) + footerText();
}

std::string CmdParser::helpText()
{
  // Has to come before parametersText, which pads with the two width members.
  ensureWidths();
  std::string text = "Executable Name: " + m_exeName + " v" + m_version + "\n\n";
  text += "Description:\n\n" + m_description + "\n\n";
  text += "Usage:\n\n";
  text += ":::Required parameters:::\n\n" + parametersText(m_requiredParameters, true);
  text += ":::Optional parameters:::\n\n" + parametersText(m_optionalParameters, true);
  if (!m_exampleOfUsage.empty())
  {
    text += "For example: \n\n" + m_exeName + " " + m_exampleOfUsage + "\n";
  }
  if (!m_exampleUsages.empty())
  {
    text += "Examples of Usage:\n\n";
    for (const auto& example : m_exampleUsages)
    {
      text += " Command: " + m_exeName + " " + example.first + "\n";
      text += " Result : " + example.second + "\n\n";
    }
    text += "\n";
  }
  return text + footerText();
}

std::string CmdParser::versionText() const
{
  return "Executable Name: " + m_exeName + "\n" + "        Version: " + m_version + "\n" + footerText();
}

// Uses the widths as they stand; unlike usageText and helpText it does not call ensureWidths
// itself.
void CmdParser::writeParameters(const std::vector<Parameter>& parameters, bool detailed)
{
  std::cout << parametersText(parameters, detailed) << std::flush;
}

void CmdParser::echoUsage()
{
  std::cout << usageText() << std::flush;
}

void CmdParser::echoHelp()
{
  std::cout << helpText() << std::flush;
}

void CmdParser::echoVersion()
{
  std::cout << versionText() << std::flush;
}

void CmdParser::echoFooter()
{
  std::cout << footerText() << std::flush;
}
} // namespace orvel
