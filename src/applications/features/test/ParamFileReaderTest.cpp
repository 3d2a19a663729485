// A feature parameter file as a user may have edited it: every shipped
// preset reads without a warning, and each damage is warned about naming the
// file, the line and the value, while the rest of the file is read.
#include "ParamFileReader.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::SourceDir;
using tevra_testing::WriteTextFile;

// Runs the real preset files from the source tree through the reader, so a preset edited in a way
// the reader objects to fails here.
TEST(ParamFileReader, TheShippedPresetsReadWithoutAWarning)
{
  for (const char* preset :
       { "1_params_default.csv", "2_params_default_lattice.csv", "4_params_filters_lattice.csv", "SBRT_Lung.csv" })
  {
    // The checks sit in a loop, so the trace puts the preset's name into a failure message.
    SCOPED_TRACE(preset);
    const ParamFileReader reader(SourceDir() + "/data/features/" + preset);
    // A reader that found no rows would have nothing to warn about either, so the table is checked
    // along with the warnings.
    EXPECT_FALSE(reader.table().empty());
    // Comparing with an empty list, rather than asking for empty(), makes a failure print the
    // warnings themselves.
    EXPECT_EQ(reader.warnings(), std::vector<std::string>{});
  }
}

// One damaged row and the text its warning must end with.
struct DamageCase
{
  const char* name;
  std::string line;   // put in as line 3 of the file
  std::string warned; // after "The feature parameter file '<path>', line 3 "
};

TEST(ParamFileReader, EachDamageIsWarnedAboutWithTheLineAndTheValue)
{
  const std::string header = "FeatureName,ParamName,Type,Range,Default,Comments\n";
  const std::string first = "Histogram,Bins,Int,(1:8192),10,the number of bins\n";
  // The NUL case passes its length, 28, because a string built from a plain literal would end at
  // the first NUL. The literal is split before the 6 because \06 would be read as one octal
  // escape.
  const std::vector<DamageCase> cases = {
    { "unknown family", "Histogramm,Bins,Int,(1:8192),10,", "names the family 'Histogramm', which is no feature family "
                                                           "(Generic, Intensity, ... PowerSpectrum); the row is not "
                                                           "used." },
    { "unknown parameter", ",Binz,Int,(1:8192),10,", "names the parameter 'Binz' of Histogram, which is no feature "
                                                    "parameter; it is not used." },
    { "NUL bytes", std::string("GLCM,Bins,Int,(1:8192),1\0\0" "6,", 28),
      "holds NUL bytes (the file is damaged or not text); they are left out." },
    { "garbled type", "GLCM,Bins,Itn,(1:8192),16,", "gives the type 'Itn' (Bins of GLCM), which is none of Int, Real "
                                                   "and String; the value is checked by the parameter's own rule." },
    { "unclosed range", "GLCM,Bins,Int,(1:8192,16,", "gives the range '(1:8192' (Bins of GLCM), which is neither "
                                                    "(min:max) nor [word:word]; it limits nothing." },
    { "reversed range", "GLCM,Bins,Int,(8192:1),16,", "gives the range '(8192:1)' (Bins of GLCM), which is neither "
                                                     "(min:max) nor [word:word]; it limits nothing." },
    { "words in a number range", "GLCM,Bins,Int,(one:ten),16,", "gives the range '(one:ten)' (Bins of GLCM), which "
                                                               "is neither (min:max) nor [word:word]; it limits "
                                                               "nothing." },
    { "empty word", "Generic,Quantization_Extent,String,[ROI::Image],ROI,", "gives the range '[ROI::Image]' "
                                                                           "(Quantization_Extent of Generic), which "
                                                                           "is neither (min:max) nor [word:word]; it "
                                                                           "limits nothing." },
    { "conflicting duplicate", "Histogram,Bins,Int,(1:8192),32,", "gives Bins of Histogram the value '32', and line 2 "
                                                                 "gave it '10'; keep the one you mean." },
  };
  const std::string path = MakeScratchDir("params") + "/params.csv";
  for (const DamageCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteTextFile(path, header + first + c.line + "\n" + "Volumetric,Weight,Int,,1,\n");
    const ParamFileReader reader(path);
    // Exactly one warning is required, so a damage that sets off a second message fails too. The
    // assertion also guards the call to front() below.
    ASSERT_EQ(reader.warnings().size(), 1u) << (reader.warnings().empty() ? "" : reader.warnings().front());
    EXPECT_EQ(reader.warnings().front(), "The feature parameter file '" + path + "', line 3 " + c.warned);
    // Reading goes on: the rows before and after are in the table.
    EXPECT_EQ(reader.table().count("Histogram"), 1u);
    EXPECT_EQ(reader.table().count("Volumetric"), 1u);
  }
  // The same value twice is no conflict.
  WriteTextFile(path, header + first + first);
  EXPECT_EQ(ParamFileReader(path).warnings(), std::vector<std::string>{});
}
} // namespace
