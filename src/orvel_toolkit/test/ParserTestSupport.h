#pragma once

#include "CmdParser.h"
#include "ScratchHome.h"

#include <cstdio>
#include <string>
#include <vector>

namespace parser_testing
{
// An argument vector that lives as long as the object: the program name
// "prog" followed by the given arguments.
class Arguments
{
public:
  Arguments(std::initializer_list<std::string> arguments) : Arguments(std::vector<std::string>(arguments)) {}
  explicit Arguments(std::vector<std::string> arguments)
  {
    m_texts.push_back("prog");
    m_texts.insert(m_texts.end(), arguments.begin(), arguments.end());
    for (std::string& text : m_texts)
    {
      m_pointers.push_back(text.data());
    }
    m_pointers.push_back(nullptr);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  int argc() const { return static_cast<int>(m_texts.size()); }
  char** argv() { return m_pointers.data(); }

private:
  std::vector<std::string> m_texts;
  std::vector<char*> m_pointers;
};

// The options, example and description the program entry declares.
inline void DeclareProgramOptions(orvel::CmdParser& parser)
{
  using Type = orvel::CmdParser::Parameter;
  parser.addOptionalParameter("i", "images", Type::FILE, "NIfTI or DICOM",
                              "Input coregistered image(s) to load into Tevra",
                              "Multiple images are delineated using ','");
  parser.addOptionalParameter("m", "mask", Type::FILE, "NIfTI or DICOM",
                              "Input mask [coregistered with image(s)] to load into Tevra", "Accepts only one file");
  parser.addOptionalParameter("mo", "maskOpacity", Type::FLOAT, "0-1", "Opacity of the Input mask",
                              "Needs 'm' to be passed");
  parser.addOptionalParameter("tu", "tumorPt", Type::FILE, ".txt", "Tumor Point file for the image(s) being loaded");
  parser.addOptionalParameter("ts", "tissuePt", Type::FILE, ".txt", "Tissue Point file for the image(s) being loaded");
  parser.addOptionalParameter("a", "advanced", Type::BOOL, "none", "Advanced visualizer which does *not* consider",
                              "origin information during loading");
  parser.addOptionalParameter("c", "comparisonMode", Type::BOOL, "true or false", "Enable/Disable comparison mode",
                              "comparison mode during loading");
  parser.addExampleUsage("-i C:/data/input1.nii.gz,C:/data/input2.nii.gz -m C:/data/inputMask.nii.gz -tu "
                         "C:/data/init_seed.txt -ts C:/data/init_VARDEN.txt",
                         "Load the input images and ROI with seed points");
  parser.addApplicationDescription("Entry point for all Tevra applications");
}

// A file path that is the same in a death test's child process as in the test
// itself (the child runs the test body again, so a fresh scratch folder would
// differ): the scratch HOME and a fixed name.
inline std::string FixedScratchPath(const std::string& name)
{
  return tevra_testing::ScratchHome() + "/" + name;
}

// In a death test's child: what is written to the standard output from now on
// goes into the file, which the test reads after the child has ended.
inline void SendStdoutTo(const std::string& path)
{
  std::fflush(stdout);
  if (std::freopen(path.c_str(), "w", stdout) == nullptr)
  {
    std::fputs("cannot redirect the standard output\n", stderr);
  }
}

// A text as a regular expression that matches exactly that text.
inline std::string Literal(const std::string& text)
{
  std::string pattern;
  for (const char c : text)
  {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
    {
      pattern += '\\';
    }
    pattern += c;
  }
  return pattern;
}
} // namespace parser_testing
