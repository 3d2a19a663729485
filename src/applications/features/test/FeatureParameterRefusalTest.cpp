// The shipped default parameter file with one value damaged at a time, run
// the way the feature panel runs it: every damaged value is refused before
// any output, naming the file, family, parameter, value and allowed values.
#include "FeatureExtraction.h"
#include "FeatureParameterCheck.h"
#include "FeatureParameterError.h"
#include "FeatureTestImages.h"
#include "FeatureWorkError.h"
#include "NumberText.h"
#include "ParamFileReader.h"
#include "ScratchHome.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImageFrom;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::SourceDir;
using tevra_testing::WriteTextFile;

namespace
{
using Run3D = FeatureExtraction<Image3D>;
using Table = Run3D::ParameterTable;

const std::string DefaultPreset = "/data/features/1_params_default.csv";

// The parameter file as the panel reads it.
Table ReadPreset(const std::string& path)
{
  return ParamFileReader(path).table();
}

void SetValue(Table& table, const std::string& family, const std::string& parameter, const std::string& value)
{
  for (auto& row : table.at(family))
  {
    if (row.at("ParamName") == parameter)
    {
      row["Value"] = value;
      return;
    }
  }
  ADD_FAILURE() << "the preset has no " << family << " " << parameter;
}

std::map<FeatureFamily, bool> AllEnabled(const Table& table)
{
  std::map<FeatureFamily, bool> enabled;
  for (const auto& entry : table)
  {
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (FeatureFamilyNamed(entry.first, family))
    {
      enabled[family] = true;
    }
  }
  return enabled;
}

// A 12 x 10 x 8 volume of 1 mm voxels with a textured 6 x 5 x 4 region.
Image3D::Pointer Volume()
{
  return MakeImageFrom<Image3D>({ 12, 10, 8 }, [](const Image3D::IndexType& i)
                                { return static_cast<float>((i[0] * 7 + i[1] * 3 + i[2] * 5) % 11); });
}

Image3D::Pointer Region()
{
  return MakeImageFrom<Image3D>({ 12, 10, 8 }, [](const Image3D::IndexType& i)
                                { return i[0] >= 3 && i[0] < 9 && i[1] >= 2 && i[1] < 7 && i[2] >= 2 && i[2] < 6; });
}

struct RunResult
{
  std::string output;
  std::vector<std::string> warnings;
};

RunResult RunPreset(const Table& table, const std::string& folder, const std::string& source)
{
  Run3D run;
  run.SetSubjectID("S1");
  run.SetInputImages({ Volume() }, { "T1" });
  run.m_mask = Region();
  run.m_verticallyConcatenated = true;
  run.m_threads = 2;
  run.SetLogFile(folder + "/run.log");
  run.SetRequestedFeatures(table, AllEnabled(table));
  run.SetParameterSource(source);
  run.SetSelectedRois("1", "TU");
  run.SetOutputFilename(folder + "/features.csv");
  run.Update();
  return { ReadTextFile(folder + "/features.csv"), run.GetWarnings() };
}

TEST(FeatureParameterRefusal, TheShippedDefaultsRunWithoutAWord)
{
  const std::string source = SourceDir() + DefaultPreset;
  const Table table = ReadPreset(source);
  ASSERT_GE(table.size(), 10u);
  const std::string folder = MakeScratchDir("defaults");
  const RunResult result = RunPreset(table, folder, source);
  EXPECT_NE(result.output.find(",TU,GLCM_Bins-16_Radius-1,"), std::string::npos);
  EXPECT_TRUE(result.warnings.empty());
}

struct DamagedValue
{
  std::string family;
  std::string parameter;
  std::string value;
  // Part of the allowed values the message must name.
  std::string allowed;
};

class DamagedDefaults : public ::testing::TestWithParam<DamagedValue>
{
};

TEST_P(DamagedDefaults, AreRefusedBeforeAnyOutput)
{
  const DamagedValue& c = GetParam();
  const std::string source = SourceDir() + DefaultPreset;
  Table table = ReadPreset(source);
  SetValue(table, c.family, c.parameter, c.value);
  const std::string folder = MakeScratchDir("damaged");
  try
  {
    RunPreset(table, folder, source);
    FAIL() << c.family << " " << c.parameter << " = '" << c.value << "' ran";
  }
  catch (const FeatureParameterError& error)
  {
    const std::string message = error.what();
    EXPECT_EQ(error.family(), c.family) << message;
    EXPECT_EQ(error.parameter(), c.parameter) << message;
    EXPECT_EQ(error.source(), source);
    EXPECT_NE(message.find("Parameter '" + c.parameter + "' of family '" + c.family + "' in the parameter file '" +
                           source + "' (value '" + c.value + "')"),
              std::string::npos)
      << message;
    EXPECT_NE(message.find("Allowed: " + c.allowed), std::string::npos) << message;
    EXPECT_EQ(ReadTextFile(folder + "/S1.error"), message + "\n");
  }
  EXPECT_FALSE(std::ifstream(folder + "/features.csv").good()) << "no output before the refusal";
}

INSTANTIATE_TEST_SUITE_P(
  OneValueAtATime, DamagedDefaults,
  ::testing::Values(
    // Values that ended the process or asked for terabytes.
    DamagedValue{ "Generic", "Resampling", "inf", "a number from 0 to 10" },
    DamagedValue{ "Generic", "Resampling", "1e300", "a number from 0 to 10" },
    DamagedValue{ "Generic", "Resampling", "nan", "a number from 0 to 10" },
    DamagedValue{ "Generic", "Resampling", "-1", "a number from 0 to 10" },
    DamagedValue{ "Generic", "Resampling", "10.5", "a number from 0 to 10" },
    DamagedValue{ "Generic", "Resampling", "0.001", "0 (keep the image's grid) or a spacing of at least 0.0" },
    // Values read as a leading number, or as a fallback, without a word.
    DamagedValue{ "Generic", "Quantization_Type", "99", "one of 'FixedBinNumber', 'FixedBinSize', 'Equal'" },
    DamagedValue{ "Generic", "Quantization_Extent", "image", "one of 'ROI', 'Image'" },
    DamagedValue{ "Generic", "NaNHandling", "2", "one of '0', '1'" },
    DamagedValue{ "Generic", "NaNHandling", "abc", "one of '0', '1'" },
    DamagedValue{ "Generic", "ResamplingInterpolator_Image", "Cubic", "one of 'Linear', 'BSpline', 'Bicubic'" },
    DamagedValue{ "Histogram", "Bins", "1e300", "a whole number from 1 to 8192" },
    DamagedValue{ "Histogram", "Bins", "9000", "a whole number from 1 to 8192" },
    DamagedValue{ "Histogram", "Bins_Min", "abc", "a number from -32768 to 65535" },
    DamagedValue{ "GLCM", "Bins", "1e300", "a whole number from 1 to 8192" },
    DamagedValue{ "GLCM", "Bins", "1e9", "a whole number from 1 to 8192" },
    DamagedValue{ "GLCM", "Radius", "2e9", "a whole number of voxels from 1 to 64" },
    DamagedValue{ "LBP", "Radius", "2e9", "a whole number of voxels from 0 to 64" },
    DamagedValue{ "GLCM", "Radius", "abc", "a whole number of voxels" },
    DamagedValue{ "GLCM", "Radius", "zz", "a whole number of voxels" },
    DamagedValue{ "GLCM", "Radius", "-1", "a whole number of voxels" },
    DamagedValue{ "GLRLM", "Radius", "zz", "a whole number of voxels" },
    DamagedValue{ "GLCM", "Offset", "Sum", "one of 'Combined', 'Average', 'Individual'" },
    DamagedValue{ "GLRLM", "Offset", "combined", "one of 'Combined', 'Average', 'Individual'" },
    DamagedValue{ "GLSZM", "Range", "100000", "a whole number from 1 to 10" },
    DamagedValue{ "NGTDM", "Range", "1.5", "a whole number from 1 to 10" },
    DamagedValue{ "LBP", "Neighborhood", "100000", "a whole number from 4 to 24" },
    DamagedValue{ "LBP", "LBPStyle", "abc", "a whole number from 0 to 2" },
    DamagedValue{ "Morphologic", "Feret", "maybe", "one of '0', '1'" },
    DamagedValue{ "Morphologic", "Feret", "1x", "one of '0', '1'" }));

// A preset file saved with a word the run cannot read: the refusal names the
// file and the line that holds the word (counted here in the text written).
TEST(FeatureParameterRefusal, AnUnknownWordInAPresetFileIsNamedWithItsLine)
{
  struct Case
  {
    std::string row; // the row of the shipped file, up to its value
    std::string value;
    std::string family;
    std::string parameter;
    std::string preset = DefaultPreset;
  };
  const std::vector<Case> cases = {
    { ",ResamplingInterpolator_Mask,String,[Nearest:NearestLabel:Linear],", "Cubic", "Generic",
      "ResamplingInterpolator_Mask" },
    { ",ResamplingInterpolator_Image,String,[Linear:BSpline:Bicubic:Nearest],", "near", "Generic",
      "ResamplingInterpolator_Image" },
    { ",Offset,String,[Combined:Average:Individual],", "ITKDefault", "GLCM", "Offset" },
    { ",Axis,String,[z:y:x],", "w", "Lattice", "Axis", "/data/features/2_params_default_lattice.csv" },
  };
  for (const Case& c : cases)
  {
    const std::string shipped = ReadTextFile(SourceDir() + c.preset);
    const std::size_t at = shipped.find(c.row);
    ASSERT_NE(at, std::string::npos) << c.row;
    const std::size_t valueStart = at + c.row.size();
    const std::string text =
      shipped.substr(0, valueStart) + c.value + shipped.substr(shipped.find(',', valueStart));
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
    const std::string folder = MakeScratchDir("unknown-word");
    const std::string source = folder + "/preset.csv";
    WriteTextFile(source, text);
    const ParamFileReader reader(source);
    Run3D run;
    run.SetSubjectID("S1");
    run.SetInputImages({ Volume() }, { "T1" });
    run.m_mask = Region();
    run.SetLogFile(folder + "/run.log");
    run.SetRequestedFeatures(reader.table(), AllEnabled(reader.table()));
    run.SetParameterSource(source, reader.lines());
    run.SetSelectedRois("1", "TU");
    run.SetOutputFilename(folder + "/features.csv");
    try
    {
      run.Update();
      ADD_FAILURE() << c.parameter << " = '" << c.value << "' ran";
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.line(), line) << error.what();
      EXPECT_NE(std::string(error.what())
                  .find("Parameter '" + c.parameter + "' of family '" + c.family + "' in the parameter file '" +
                        source + "', line " + std::to_string(line) + " (value '" + c.value + "')"),
                std::string::npos)
        << error.what();
    }
    EXPECT_FALSE(std::ifstream(folder + "/features.csv").good()) << c.parameter;
  }
}

// Directions is no longer offered by the presets (it changes no texture
// value), but a table that still has it is held to its rule.
TEST(FeatureParameterRefusal, DirectionsAreACountInRangeOrDirectionsOfTheImagesDimension)
{
  struct Case
  {
    std::string value;
    bool accepted;
  };
  const std::vector<Case> cases = { { "13", true },           { "1", true },      { "1x0x0|0x1x1", true },
                                    { "abc", false },         { "99", false },    { "-100", false },
                                    { "0", false },           { "14", false },    { "1x0|0x1", false },
                                    { "1x0x0|0x0x0", false }, { "1xax0", false }, { "65x0x0", false } };
  for (const Case& c : cases)
  {
    const std::string folder = MakeScratchDir("directions");
    const std::string source = SourceDir() + DefaultPreset;
    Table table = ReadPreset(source);
    table["GLCM"].push_back({ { "ParamName", "Directions" }, { "Value", c.value } });
    if (c.accepted)
    {
      EXPECT_NO_THROW(RunPreset(table, folder, source)) << c.value;
    }
    else
    {
      EXPECT_THROW(RunPreset(table, folder, source), FeatureParameterError) << c.value;
    }
  }
}

TEST(FeatureParameterRefusal, TooFineOrTooCoarseResamplingIsRefusedByTheGridItMakes)
{
  // Without a declared range only the grid limits the spacing: 12 x 10 x 8 mm.
  struct Case
  {
    std::string value;
    std::string problem; // empty: runs
  };
  const std::vector<Case> cases = {
    { "0.01", "gives a grid of 960000000 voxels; at most 134217728 fit in memory. Allowed: 0 (keep the image's "
              "grid) or a spacing of at least 0.0193 mm." },
    { "0.001", "fit in memory" },
    { "17", "leaves no voxel along axis 2 of the image, which is 8 mm long" },
    { "50", "leaves no voxel along axis 0" },
    // (At 2 mm the 6 x 5 x 4 mm region keeps 15 voxels, fewer than the
    // preset's 16 bins, which the run refuses on its own.)
    { "1.5", "" },
    { "0.5", "" },
  };
  for (const Case& c : cases)
  {
    const std::string folder = MakeScratchDir("grid");
    Table table = ReadPreset(SourceDir() + DefaultPreset);
    for (auto& row : table.at("Generic"))
    {
      row.erase("Range");
    }
    SetValue(table, "Generic", "Resampling", c.value);
    if (c.problem.empty())
    {
      EXPECT_NO_THROW(RunPreset(table, folder, "")) << c.value;
      continue;
    }
    try
    {
      RunPreset(table, folder, "");
      ADD_FAILURE() << "Resampling " << c.value << " ran";
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.parameter(), "Resampling");
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
  // The finest spacing the message offers fits: 960 mm^3 / 0.0193^3 is
  // 133.5 million voxels, 0.0192 would give 135.6 million.
  Run3D run;
  run.SetInputImages({ Volume() }, { "T1" });
  run.m_mask = Region();
  EXPECT_NO_THROW(run.CheckResampledGrid(0.0193f));
  EXPECT_THROW(run.CheckResampledGrid(0.0192f), FeatureParameterError);
}

TEST(FeatureParameterRefusal, WhatARunSettlesOnItsOwnIsWarnedOnce)
{
  const std::string source = SourceDir() + DefaultPreset;
  Table table = ReadPreset(source);
  SetValue(table, "Generic", "Quantization_Type", "Fixed Bin Size");
  table["Laws"].push_back({ { "ParamName", "Weight" }, { "Value", "1" } });
  const std::string folder = MakeScratchDir("warned");
  testing::internal::CaptureStderr();
  const RunResult result = RunPreset(table, folder, source);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.output.empty()) << "the run goes on";
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0], "The binning type 'Fixed Bin Size' of 'Quantization_Type' (family 'Generic') is not "
                                "one of 'FixedBinNumber', 'FixedBinSize', 'Equal'; the features were computed with "
                                "'FixedBinNumber'.");
  EXPECT_NE(result.warnings[1].find("The family Laws computes on lattice windows only, and this run lays no "
                                    "lattice"),
            std::string::npos)
    << result.warnings[1];
  // Read once per family, warned once.
  EXPECT_EQ(console.find("Unsupported binning type"), console.rfind("Unsupported binning type"));
}

// The declared Type and Range of a row hold on their own, as the dialog's
// editors do; where the row declares none, the parameter's own rule holds.
TEST(FeatureParameterRefusal, DeclaredTypesAndRangesAreHeldLikeTheDialogsEditors)
{
  struct Case
  {
    std::string name;
    std::string value;
    std::string type;
    std::string range;
    bool accepted;
  };
  const std::vector<Case> cases = {
    { "Weight", "7", "Int", "(1:10)", true },
    { "Weight", "11", "Int", "(1:10)", false },
    { "Weight", "1", "Int", "(1:10)", true },
    { "Weight", "10", "Int", "(1:10)", true },
    { "Weight", "2.5", "Int", "", false },
    { "Weight", "2.5", "Real", "(0:3)", true },
    { "Weight", "3.5", "Real", "(0:3)", false },
    { "Weight", "abc", "String", "", true },
    { "Weight", "b", "String", "[a:b]", true },
    { "Weight", "B", "String", "[a:b]", false },
    { "NaNHandling", "1", "String", "[1:0]", true },
    { "NaNHandling", "0", "Int", "(1:1)", false },
    { "Quantization_Type", "equal", "String", "[FixedBinNumber:FixedBinSize:Equal]", true },
    { "Resampling", "100", "", "", true },
    { "Resampling", "101", "", "", false },
  };
  for (const Case& c : cases)
  {
    if (c.accepted)
    {
      EXPECT_NO_THROW(CheckFeatureParameter("Generic", c.name, c.value, c.type, c.range, 3))
        << c.name << " " << c.value << " " << c.type << " " << c.range;
    }
    else
    {
      EXPECT_THROW(CheckFeatureParameter("Generic", c.name, c.value, c.type, c.range, 3), FeatureParameterError)
        << c.name << " " << c.value << " " << c.type << " " << c.range;
    }
  }
}

TEST(FeatureParameterRefusal, NumbersAreTheWholeTextInTheCNotation)
{
  long long whole = 0;
  double real = 0;
  for (const std::string text : { "0", " 12 ", "-3", "+4" })
  {
    EXPECT_TRUE(ReadWholeNumber(text, whole)) << text;
  }
  EXPECT_TRUE(ReadWholeNumber("-3", whole) && whole == -3);
  for (const std::string text : { "", "-", "7x", "1.0", "1e3", "0x10", "99999999999999999999" })
  {
    EXPECT_FALSE(ReadWholeNumber(text, whole)) << text;
  }
  for (const std::string text : { "2", " -0.5 ", "1e3", ".5", "5." })
  {
    EXPECT_TRUE(ReadRealNumber(text, real)) << text;
  }
  EXPECT_TRUE(ReadRealNumber("1e3", real) && real == 1000.0);
  for (const std::string text : { "", "inf", "nan", "1e400", "0x1p3", "1,5", "7x", "1.5mm" })
  {
    EXPECT_FALSE(ReadRealNumber(text, real)) << text;
  }
}
// Every numeric range a shipped preset declares holds what its images hold:
// intensities of CT from the scanner's padding (-3024 HU) and air
// (-1024 HU) up past metal (3071 HU and the extended 32767), and of MR over
// the whole 16-bit range (unsigned up to 65535); voxel sizes, windows and
// neighbourhoods as CT and MR series have them. A declared range that no row
// below names fails the test, so every declared range is checked.
TEST(FeatureParameterRefusal, ShippedRangesHoldRealCtAndMrValues)
{
  const std::map<std::string, std::vector<std::string>> realValues = {
    // Intensities: a fixed lower bin edge (CT, then MR).
    { "Bins_Min", { "-3024", "-2048", "-1024", "-1000", "-100", "0", "40", "3071", "32767", "65535", "4095" } },
    // Histogram bins, or with FixedBinSize the bin width: 25 HU on CT, 1 HU,
    // 500 and 4096 units on a 16-bit MR.
    { "Bins", { "1", "25", "64", "256", "500", "4096" } },
    // Voxel sizes in mm (0 keeps the grid): CT 0.5-1.25 and 5 mm slices, MR
    // 0.9 mm and 3 mm slices.
    { "Resampling", { "0", "0.5", "0.7", "0.9", "1", "1.25", "3", "5" } },
    // Lattice windows and steps in mm.
    { "Window", { "5", "10", "20", "50" } },
    { "Step", { "2", "5", "10" } },
    // Edge enhancement: gradient magnitudes of CT (up to 4000 HU per pixel)
    // and 16-bit MR.
    { "ETA", { "10", "100", "4000", "65535" } },
    { "Epsilon", { "0", "10", "4000", "65535" } },
    // Neighbourhoods in voxels and pattern settings, the same on CT and MR.
    { "Range", { "1", "2", "3" } },
    { "Neighborhood", { "8", "16" } },
    { "LBPStyle", { "0", "2" } },
    { "Directions", { "4", "8" } },
    { "Level", { "1", "4" } },
    { "FMax", { "0.1", "0.25", "0.5" } },
    { "Gamma", { "1.4142135", "2" } },
    { "Dimension", { "2" } },
  };
  std::size_t checked = 0;
  for (const std::string name :
       { "1_params_default.csv", "2_params_default_lattice.csv", "SBRT_Lung.csv", "4_params_filters_lattice.csv" })
  {
    const Table table = ReadPreset(SourceDir() + "/data/features/" + name);
    ASSERT_FALSE(table.empty()) << name;
    for (const auto& [family, rows] : table)
    {
      for (const auto& row : rows)
      {
        const auto range = row.find("Range");
        if (range == row.end() || range->second.empty() || range->second.find('[') != std::string::npos)
        {
          continue;
        }
        const std::string parameter = row.at("ParamName");
        const auto values = realValues.find(parameter);
        ASSERT_NE(values, realValues.end()) << name << " declares " << range->second << " for " << family << " "
                                            << parameter << ", which no real value here checks";
        for (const std::string& value : values->second)
        {
          if (parameter == "Dimension" && value != "2")
          {
            continue;
          }
          EXPECT_NO_THROW(CheckFeatureParameter(family, parameter, value, row.at("Type"), range->second, 3))
            << name << ": " << family << " " << parameter << " " << range->second << " refuses " << value;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100u);
}

// Flags and boundary words written as stored files hold them are read as
// such files have always been read, with a note where the reading is not
// what the word suggests; the plain forms give no note, and garbage is
// refused.
TEST(FeatureParameterRefusal, StoredFlagSpellingsAreReadAsBeforeWithANote)
{
  struct Case
  {
    std::string family;
    std::string name;
    std::string value;
    bool accepted;
    std::string note; // empty: none
  };
  const std::vector<Case> cases = {
    { "Generic", "NaNHandling", "1", true, "" },
    { "Generic", "NaNHandling", "0", true, "" },
    { "Generic", "NaNHandling", "true", true, "was read as 1: undefined features are written as NaN. Only 0" },
    { "Generic", "NaNHandling", "FALSE", true, "was read as 1" },
    { "Generic", "NaNHandling", "1.0", true, "was read as 1" },
    { "Generic", "NaNHandling", "2", false, "" },
    { "Generic", "NaNHandling", "abc", false, "" },
    { "Morphologic", "Feret", "1.0", true, "was read as 1 (on): a value whose whole part is 1 turns it on." },
    { "Morphologic", "Feret", "1.5", true, "was read as 1 (on)" },
    { "Morphologic", "Feret", "2", true, "was read as 0 (off)" },
    { "Morphologic", "Feret", "yes", true, "was read as 0 (off)" },
    { "Morphologic", "Feret", "1", true, "" },
    { "Morphologic", "Feret", "1x", false, "" },
    { "Lattice", "FullImage", "true", true, "was read as 0 (off). Only 1 turns it on." },
    { "Lattice", "FullImage", "on", true, "was read as 0 (off)" },
    { "Lattice", "PatchBoundary", "roi", true, "changed nothing: its words are read in their own letter case" },
    { "Lattice", "PatchBoundary", "ROI", true, "" },
    { "Lattice", "PatchBoundary", "Square", false, "" },
  };
  for (const Case& c : cases)
  {
    // The shipped presets' declarations of these rows.
    const std::string range = c.name == "PatchBoundary" ? "[ROI:None]" : c.name == "NaNHandling" ? "[1:0]" : "[0:1]";
    if (c.accepted)
    {
      EXPECT_NO_THROW(CheckFeatureParameter(c.family, c.name, c.value, "String", range, 3)) << c.name << " " << c.value;
    }
    else
    {
      EXPECT_THROW(CheckFeatureParameter(c.family, c.name, c.value, "String", range, 3), FeatureParameterError)
        << c.name << " " << c.value;
      continue;
    }
    const std::string note = FlagReadingNote(c.family, c.name, c.value);
    if (c.note.empty())
    {
      EXPECT_EQ(note, "") << c.name << " " << c.value;
    }
    else
    {
      EXPECT_NE(note.find("The value '" + c.value + "' of '" + c.name + "' (family '" + c.family + "') "),
                std::string::npos)
        << note;
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
  }
  // A whole run with stored spellings goes on, and says each once.
  const std::string source = SourceDir() + DefaultPreset;
  Table table = ReadPreset(source);
  SetValue(table, "Generic", "NaNHandling", "true");
  SetValue(table, "Morphologic", "Feret", "1.0");
  const std::string folder = MakeScratchDir("stored");
  testing::internal::CaptureStderr();
  const RunResult result = RunPreset(table, folder, source);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_NE(result.warnings[0].find("'NaNHandling'"), std::string::npos) << result.warnings[0];
  EXPECT_NE(result.warnings[1].find("'Feret'"), std::string::npos) << result.warnings[1];
  EXPECT_NE(result.output.find(",Morphologic,"), std::string::npos);
}
// Every value that sets the amount of work is bounded by what its family can
// use, before any work: bin counts above 256 by the voxels of the samples
// (the region of 6 x 5 x 4 = 120 voxels, or a lattice window), radii by the
// samples' longest side (6 voxels), ranges by their number of values.
TEST(FeatureParameterRefusal, WorkIsBoundedByWhatTheFamilyCanUseBeforeAnyWork)
{
  struct Case
  {
    std::vector<std::tuple<std::string, std::string, std::string>> values; // family, parameter, value
    std::string family;                                                    // empty: runs
    std::string parameter;
    std::string problem;
    std::string allowed;
  };
  const std::vector<Case> cases = {
    { { { "GLRLM", "Bins", "1:1:2000" } },
      "GLRLM",
      "Bins",
      "expands to 2000 values; at most 64 are allowed",
      "a whole number from 1 to 8192, or a range" },
    { { { "GLCM", "Bins", "300" } },
      "GLCM",
      "Bins",
      "A bin count of 300 is more than the voxels of any sample of this run (the largest region holds 120 voxels): "
      "the bins beyond them stay empty, and up to 256 bins are always allowed.",
      "a whole number from 1 to 256" },
    { { { "GLSZM", "Bins", "64:64:512" } }, "GLSZM", "Bins", "A bin count of 320", "a whole number from 1 to 256" },
    { { { "Histogram", "Bins", "4096" } }, "Histogram", "Bins", "A bin count of 4096", "a whole number from 1 to 256" },
    { { { "NGTDM", "Radius", "6" } },
      "NGTDM",
      "Radius",
      "A radius of 6 voxels reaches past every sample of this run (the longest side is 6 voxels)",
      "a whole number of voxels from 0 to 5" },
    { { { "GLCM", "Radius", "1:2:7" } },
      "GLCM",
      "Radius",
      "A radius of 7 voxels",
      "a whole number of voxels from 1 to 5" },
    { { { "GLCM", "Radius", "1:1:65" } }, "GLCM", "Radius", "expands to 65 values; at most 64", "" },
    // A lattice of 2 mm windows on 1 mm voxels: 3 x 3 x 3 = 27 voxels each.
    { { { "GLCM", "Bins", "257" }, { "Lattice", "Window", "2" }, { "Lattice", "Step", "2" } },
      "GLCM",
      "Bins",
      "(a lattice window holds 27 voxels)",
      "a whole number from 1 to 256" },
    { { { "GLCM", "Radius", "3" }, { "Lattice", "Window", "2" }, { "Lattice", "Step", "2" } },
      "GLCM",
      "Radius",
      "(the longest side is 3 voxels)",
      "a whole number of voxels from 1 to 2" },
    // What the families can use runs.
    { { { "GLCM", "Bins", "256" }, { "NGTDM", "Radius", "5" } }, "", "", "", "" },
    { { { "GLCM", "Bins", "256" }, { "Lattice", "Window", "2" }, { "Lattice", "Step", "2" } }, "", "", "", "" },
    // With FixedBinSize, Bins is a width in image units, not a count.
    { { { "Generic", "Quantization_Type", "FixedBinSize" }, { "Histogram", "Bins", "500" } }, "", "", "", "" },
  };
  for (const Case& c : cases)
  {
    const std::string source = SourceDir() + DefaultPreset;
    Table table = ReadPreset(source);
    for (const auto& [family, parameter, value] : c.values)
    {
      if (family == "Lattice")
      {
        table["Lattice"].push_back({ { "ParamName", parameter }, { "Value", value } });
        continue;
      }
      SetValue(table, family, parameter, value);
    }
    const std::string folder = MakeScratchDir("bounded");
    std::string refusal;
    FeatureParameterError error("", "", "");
    testing::internal::CaptureStdout();
    try
    {
      RunPreset(table, folder, source);
    }
    catch (const FeatureParameterError& thrown)
    {
      refusal = thrown.what();
      error = thrown;
    }
    testing::internal::GetCapturedStdout();
    if (c.family.empty())
    {
      EXPECT_EQ(refusal, "") << std::get<2>(c.values.front());
      continue;
    }
    ASSERT_NE(refusal, "") << c.family << " " << c.parameter << " " << std::get<2>(c.values.front()) << " ran";
    EXPECT_EQ(error.family(), c.family) << refusal;
    EXPECT_EQ(error.parameter(), c.parameter) << refusal;
    EXPECT_NE(refusal.find(" (value '" + error.value() + "')"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.problem), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Allowed: " + c.allowed), std::string::npos) << refusal;
    EXPECT_FALSE(std::ifstream(folder + "/features.csv").good()) << "no work before the refusal";
  }
}
// Each range stays within its 64 values, but the run-length family builds a
// matrix for every pair of them: 64 bin counts by 23 radii are 1,472 matrices
// per region. A parameter file asking that on a head-sized region is refused
// before any work, naming the file, the family, both ranges and the
// estimate; the same file with one of the ranges cut runs. The estimate is
// checked against the product worked out here: the texture matrices (the
// default preset's GLCM, GLSZM and NGTDM add one each) times the region's
// voxels.
// A textured 128 x 128 x 62 volume of 1 mm voxels and an ellipsoid head
// filling most of it, with the head's voxels counted here.
struct HeadVolume
{
  Image3D::Pointer image;
  Image3D::Pointer head;
  double headVoxels = 0;
};

HeadVolume MakeHeadVolume()
{
  const std::vector<unsigned int> size{ 128, 128, 62 };
  HeadVolume volume;
  volume.image = MakeImageFrom<Image3D>(
    size, [](const Image3D::IndexType& i) { return static_cast<float>((i[0] * 7 + i[1] * 3 + i[2] * 5) % 101); });
  volume.head = MakeImageFrom<Image3D>(size,
                                       [](const Image3D::IndexType& i)
                                       {
                                         const double x = (i[0] - 63.5) / 60, y = (i[1] - 63.5) / 60,
                                                      z = (i[2] - 30.5) / 29;
                                         return x * x + y * y + z * z <= 1 ? 1.0f : 0.0f;
                                       });
  for (std::size_t v = 0; v < volume.head->GetBufferedRegion().GetNumberOfPixels(); ++v)
  {
    volume.headVoxels += volume.head->GetBufferPointer()[v];
  }
  return volume;
}

TEST(FeatureParameterRefusal, AProductOfRangesTooLargeIsRefusedBeforeAnyWorkNamingTheFileAndTheEstimate)
{
  const HeadVolume volume = MakeHeadVolume();
  const auto& image = volume.image;
  const auto& head = volume.head;
  const double headVoxels = volume.headVoxels;
  ASSERT_GT(headVoxels, 400000);

  struct Case
  {
    std::string bins, radius;
    double matrices; // GLRLM's bins x radii, plus one each for GLCM, GLSZM and NGTDM
    bool refused;
  };
  const Case cases[] = {
    { "1:1:64", "1:1:23", 64 * 23 + 3, true },
    { "1:1:64", "1", 64 + 3, false },
    { "16", "1:1:23", 23 + 3, false },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.bins + " x " + c.radius);
    const std::string folder = MakeScratchDir("product");
    // The user's parameter file: the shipped defaults with the two ranges.
    std::string text = ReadTextFile(SourceDir() + DefaultPreset);
    const std::string glrlm = "GLRLM,Bins,String,,16,";
    const auto at = text.find(glrlm);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, glrlm.size(), "GLRLM,Bins,String,," + c.bins + ",");
    const auto radiusAt = text.find(",Radius,String,,1,", at);
    ASSERT_NE(radiusAt, std::string::npos);
    text.replace(radiusAt, 18, ",Radius,String,," + c.radius + ",");
    const std::string file = folder + "/glrlm ranges.csv";
    tevra_testing::WriteTextFile(file, text);
    const Table table = ReadPreset(file);

    Run3D run;
    run.SetSubjectID("S1");
    run.SetInputImages({ image }, { "T1" });
    run.m_mask = head;
    run.m_verticallyConcatenated = true;
    run.SetLogFile(folder + "/run.log");
    run.SetRequestedFeatures(table, AllEnabled(table));
    run.SetParameterSource(file);
    run.SetSelectedRois("1", "TU");
    run.SetOutputFilename(folder + "/features.csv");
    const double expected = c.matrices * headVoxels;
    testing::internal::CaptureStdout();
    std::string refusal;
    try
    {
      run.CheckParameterTable();
    }
    catch (const FeatureWorkError& error)
    {
      refusal = error.what();
      EXPECT_DOUBLE_EQ(error.estimate(), expected);
    }
    EXPECT_DOUBLE_EQ(run.EstimatedMatrixVoxels(), expected);
    if (!c.refused)
    {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(refusal, "");
      EXPECT_LE(expected, Run3D::MaximumMatrixVoxels);
      continue;
    }
    // The run itself refuses too, before writing anything.
    try
    {
      run.Update();
      ADD_FAILURE() << "the run started";
    }
    catch (const FeatureWorkError& error)
    {
      EXPECT_EQ(std::string(error.what()), refusal);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(expected, Run3D::MaximumMatrixVoxels);
    EXPECT_FALSE(std::ifstream(folder + "/features.csv").good()) << "no work before the refusal";
    for (const std::string& named :
         { "The parameter file '" + file + "' asks for 1,475 texture matrices per image",
           std::string("GLRLM Bins '1:1:64' (64 values) x Radius '1:1:23' (23 values) = 1472 matrices"),
           std::string("an estimated ") + NumberText::Significant(expected / 1e6, 3) + " million matrix voxels",
           std::string("above the 200 million a run does without asking") })
    {
      EXPECT_NE(refusal.find(named), std::string::npos) << named << "\n" << refusal;
    }
    // Allowed (the panel asked the user), the check passes and keeps the text.
    run.AllowLargeWork(true);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(run.CheckParameterTable());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.LargeWorkNotice(), refusal);
  }
}

// On a lattice the texture matrices are built over every window: a window
// of W mm on 1 mm voxels holds (2 round(W / 2) + 1)^3 voxels, and the
// windows lie a step apart inside the head (2 mm: one point per 2 x 2 x 2
// voxels). 64 run-length bin counts plus the preset's GLCM, GLSZM and NGTDM
// make 67 matrices per window; with FullImage the head itself adds its
// voxels once per matrix. The larger window passes the bound and is refused
// naming the windows.
TEST(FeatureParameterRefusal, ALatticeRunIsEstimatedOverEveryWindow)
{
  const HeadVolume volume = MakeHeadVolume();
  const double points = std::ceil(volume.headVoxels / 8);
  struct Case
  {
    std::string window;
    bool fullImage;
    double windowVoxels;
    bool refused;
  };
  const Case cases[] = {
    { "2", false, 27, false },
    { "2", true, 27, false },
    { "4", false, 125, true },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("Window " + c.window + (c.fullImage ? " with FullImage" : ""));
    const std::string folder = MakeScratchDir("lattice estimate");
    Table table = ReadPreset(SourceDir() + DefaultPreset);
    SetValue(table, "GLRLM", "Bins", "1:1:64");
    table["Lattice"].push_back({ { "ParamName", "Window" }, { "Value", c.window } });
    table["Lattice"].push_back({ { "ParamName", "Step" }, { "Value", "2" } });
    if (c.fullImage)
    {
      table["Lattice"].push_back({ { "ParamName", "FullImage" }, { "Value", "1" } });
    }
    Run3D run;
    run.SetSubjectID("S1");
    run.SetInputImages({ volume.image }, { "T1" });
    run.m_mask = volume.head;
    run.SetLogFile(folder + "/run.log");
    run.SetRequestedFeatures(table, AllEnabled(table));
    run.SetSelectedRois("1", "TU");
    run.SetOutputFilename(folder + "/features.csv");
    const double expected = 67 * (points * c.windowVoxels + (c.fullImage ? volume.headVoxels : 0));
    testing::internal::CaptureStdout();
    std::string refusal;
    try
    {
      run.CheckParameterTable();
    }
    catch (const FeatureWorkError& error)
    {
      refusal = error.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(run.EstimatedMatrixVoxels(), expected);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    EXPECT_EQ(expected > Run3D::MaximumMatrixVoxels, c.refused);
    if (c.refused)
    {
      const std::string windows =
        "each built over the about " + NumberText::CountInWords(points) + " lattice windows of 125 voxels of this run";
      EXPECT_NE(refusal.find(windows), std::string::npos) << windows << "\n" << refusal;
    }
  }
}
} // namespace
