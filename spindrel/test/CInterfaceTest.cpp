// The shared library as an outside program sees it: loaded with dlopen,
// plain C names, false (never an exception) for bad arguments and inputs.

#include "SpindrelTestFixtures.h"
#include "spindrelApi.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace spindrel_testing;
using tevra_testing::MakeScratchDir;
using tevra_testing::WriteTextFile;

namespace
{
using RegisterFunction = void (*)(SpindrelTextCallback);
using SignatureFunction = bool (*)(const char*, const char*, const char*);
using ClusterFunction = bool (*)(const char*, const char*, const char*);
using ExtractFunction = bool (*)(const char*, const char*, const char*, const char*, const char*, const char*);

// The members carry the names of the header's functions and hide them inside the tests, so every
// call there goes through a pointer looked up in the loaded library. The header supplies only the
// callback type; the aliases above repeat the signatures by hand and must change with them,
// because the casts from dlsym let the compiler check nothing.
class SpindrelLoadedLibrary : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // RTLD_NOW makes an unresolved reference fail here rather than at the first call, and
    // RTLD_LOCAL keeps the library's symbols reachable through this handle only.
    handle = dlopen(SPINDREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    registerCallback = reinterpret_cast<RegisterFunction>(dlsym(handle, "registerCallback"));
    genConnectivitySig = reinterpret_cast<SignatureFunction>(dlsym(handle, "genConnectivitySig"));
    genAdaptiveCluster = reinterpret_cast<ClusterFunction>(dlsym(handle, "genAdaptiveCluster"));
    extractTracts = reinterpret_cast<ExtractFunction>(dlsym(handle, "extractTracts"));
    ASSERT_NE(registerCallback, nullptr);
    ASSERT_NE(genConnectivitySig, nullptr);
    ASSERT_NE(genAdaptiveCluster, nullptr);
    ASSERT_NE(extractTracts, nullptr);
    CallbackRecorder::Lines().clear();
    registerCallback(&CallbackRecorder::Record);
  }

  void TearDown() override
  {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
    // null.
    if (handle != nullptr)
    {
      // Must come before dlclose, after which the pointer may no longer be callable.
      registerCallback(nullptr);
      dlclose(handle);
    }
  }

  void* handle = nullptr;
  RegisterFunction registerCallback = nullptr;
  SignatureFunction genConnectivitySig = nullptr;
  ClusterFunction genAdaptiveCluster = nullptr;
  ExtractFunction extractTracts = nullptr;
};

// A nullptr from dlsym is the proof that a name is not exported. Mangled names encode the
// parameter types, so these strings have to follow any change of a signature; a name that no
// longer exists would give nullptr as well.
TEST_F(SpindrelLoadedLibrary, ExportsPlainCNamesTheClassAndNothingInternal)
{
  EXPECT_NE(dlsym(handle, "g_core"), nullptr);
  // Spindrel::createBellCurve(unsigned long)
  EXPECT_NE(dlsym(handle, "_ZN8Spindrel15createBellCurveEm"), nullptr);
  // C++-mangled forms of the C functions do not exist.
  EXPECT_EQ(dlsym(handle, "_Z16registerCallbackPFvPKcE"), nullptr);
  EXPECT_EQ(dlsym(handle, "_Z18genConnectivitySigPKcS0_S0_"), nullptr);
  // The clustering class and the template code compiled in stay private.
  EXPECT_EQ(dlsym(handle, "_ZN3MNMD1Ev"), nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN3MNM10fitMixtureEN2cv3MatEiidS1_S1_b"), nullptr);
}

// The exact list of five lines shows that each call stops at the argument check, before it reads
// or logs anything else. These messages reach the callback for all three steps, although the other
// lines of signature generation and extraction go to standard output.
TEST_F(SpindrelLoadedLibrary, NullArgumentsAreErrors)
{
  const char* p = "/tmp/x";
  std::vector<std::string> out = CaptureStdoutLines(
    [&]
    {
      EXPECT_FALSE(genConnectivitySig(nullptr, p, p));
      EXPECT_FALSE(genConnectivitySig(p, p, nullptr));
      // The template folder is refused when NULL even though its contents are not read; the
      // reserved path of extractTracts is treated the same way below.
      EXPECT_FALSE(genAdaptiveCluster(p, nullptr, p));
      EXPECT_FALSE(extractTracts(p, p, p, p, p, nullptr));
      EXPECT_FALSE(extractTracts(p, nullptr, p, p, p, p));
    });
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(CallbackRecorder::Lines(), (std::vector<std::string>{ "Error. genConnectivitySig: a path argument is NULL",
                                                                  "Error. genConnectivitySig: a path argument is NULL",
                                                                  "Error. genAdaptiveCluster: a path argument is NULL",
                                                                  "Error. extractTracts: a path argument is NULL",
                                                                  "Error. extractTracts: a path argument is NULL" }));
}

// The group, name and label files are valid and agree with each other, so extraction gets as far
// as the missing fibre file. The image list is missing too, so the first step writes no signature
// file, and the clustering step then fails for want of it.
TEST_F(SpindrelLoadedLibrary, MissingInputsFailAndTheLogNamesThem)
{
  const std::string folder = MakeScratchDir("api");
  WriteTextFile(folder + "/groups.csv", "1\n");
  WriteTextFile(folder + "/names.txt", "a\n");
  WriteTextFile(folder + "/labels.csv", "1\n");
  std::vector<std::string> out = CaptureStdoutLines(
    [&]
    {
      EXPECT_FALSE(genConnectivitySig((folder + "/list.txt").c_str(), (folder + "/sig.csv").c_str(),
                                      (folder + "/fibres.Bfloat").c_str()));
      EXPECT_FALSE(
        genAdaptiveCluster((folder + "/sig.csv").c_str(), folder.c_str(), (folder + "/labels2.csv").c_str()));
      EXPECT_FALSE(extractTracts((folder + "/").c_str(), "", (folder + "/groups.csv").c_str(),
                                 (folder + "/names.txt").c_str(), (folder + "/labels.csv").c_str(),
                                 (folder + "/fibres.Bfloat").c_str()));
    });
  EXPECT_TRUE(AnyLineContains(out, "Error: TDI file list is empty :" + folder + "/list.txt"));
  EXPECT_TRUE(AnyLineContains(out, "Error. Cannot read images from:" + folder + "/list.txt"));
  EXPECT_TRUE(AnyLineContains(out, "Error. Cannot Read: " + folder + "/fibres.Bfloat"));
  // Only the clustering step's lines arrive here, and the exact match shows that it stopped right
  // after the failed read.
  EXPECT_EQ(CallbackRecorder::Lines(),
            (std::vector<std::string>{ "Reading:" + folder + "/sig.csv", "Error reading:" + folder + "/sig.csv" }));
  // The folder holds just the three files written above: no signature file, no second label file
  // and no a.Bfloat from the failed steps.
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{ "groups.csv", "labels.csv", "names.txt" }));
}
} // namespace
