#pragma once

#include "DescriptiveStatistics.h"
#include "FamilyEntry.h"
#include "FeatureOffsets.h"
#include "FeatureParameterNames.h"
#include "FeatureParameters.h"
#include "FeaturePair.h"
#include "FeatureRunPlan.h"
#include "ParamFileReader.h"
#include "Logging.h"
#include "ROIConstruction.h"

#include "itkImage.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// One radiomic feature extraction run for one subject: the images (one per
// modality) and their modality names, the label mask, the selected regions,
// the requested feature families with their parameter rows, the output file,
// the typed parameter values (a FeatureParameters member, read family by family) and
// the per-entry state the feature families read.
//
// Set-up errors are written to the run's log and to the subject's error file
// (<output folder>/<subject>.error, which holds the last error) and are raised
// as exceptions derived from std::exception, so that a caller shows them
// instead of running on bad input. Exists for itk::Image<float,2> and
// itk::Image<float,3>; the mask has the images' pixel type.
template <class TImage>
class FeatureExtraction
{
public:
  using ImageType = TImage;
  using ImagePointer = typename TImage::Pointer;
  using IndexType = typename TImage::IndexType;
  using SizeType = typename TImage::SizeType;
  static constexpr unsigned int Dimension = TImage::ImageDimension;
  using Entry = RoiEntry<TImage>;

  // One parameter row: column name -> cell ("ParamName", "Value", ...).
  using ParameterRow = std::map<std::string, std::string>;
  // The parameter table: family name -> the family's rows.
  using ParameterTable = std::map<std::string, std::vector<ParameterRow>>;

  FeatureExtraction();
  FeatureExtraction(const FeatureExtraction&) = delete;
  FeatureExtraction& operator=(const FeatureExtraction&) = delete;

  // The subject identifier names the error file, so it must stay one plain
  // file name: an identifier with "/", "\", ".." or a NUL character is refused
  // with std::invalid_argument and the earlier identifier kept.
  void SetSubjectID(const std::string& subjectID);
  static bool IsSafeSubjectID(const std::string& subjectID);

  // Images and their modality names, in the same order. Lists of different
  // lengths are refused (log line, error file, std::invalid_argument) and the
  // earlier lists kept.
  void SetInputImages(const std::vector<ImagePointer>& images, const std::vector<std::string>& modalities);

  // Stores every family of the table with its enabled flag (missing from
  // enabled: not enabled) and its rows under their "ParamName" cell; a later
  // row of the same name replaces an earlier one; families without rows, and
  // rows under a family name the program does not know, are skipped.
  void SetRequestedFeatures(const ParameterTable& table, const std::map<FeatureFamily, bool>& enabled);

  // ROI values ("1,2", "1|2", empty or "all": every non-zero mask value) and
  // labels ("Necrosis|Edema", empty: the value texts). Values and labels of
  // different numbers are refused the same way whatever program runs this
  // (log, error file, std::invalid_argument); a value that is not a whole
  // number raises std::invalid_argument. Nothing changes on refusal.
  void SetSelectedRois(const std::string& values, const std::string& labels);

  // An existing folder gets "results_<id>.csv" inside it; a path with an
  // extension is the file itself (its folder is created); any other path is a
  // folder to create, with "results<id>.csv" inside. <id> is
  // orvel::getCurrentProcessID(). An empty path is refused.
  void SetOutputFilename(const std::string& path);

  // Replaces the subject's error file by this message and a line break; false
  // when it could not be written (no output folder, unsafe identifier, file
  // not writable).
  bool WriteErrorFile(const std::string& message);

  // Reads the rows of one family into the parameter values. "Generic" and
  // "Lattice" add to the run's general values; any other family starts from
  // the general values and adds its own rows, so no family sees the rows of
  // another. Values are trimmed of blanks; a value that breaks its rule or
  // its row's declared type and range (CheckFeatureParameter) raises
  // FeatureParameterError naming the family, the parameter file (when set),
  // the value and the allowed values, after a log line and the error file;
  // the values then stay as they were.
  void SetFeatureParam(FeatureFamily family);

  // Reads every family of the table the way a run does, without keeping the
  // values, so that a value outside its range (CheckFeatureParameter) or a
  // resampling whose grid cannot be held in memory is refused before any
  // work; also notes the warnings of the run (GetWarnings).
  void CheckParameterTable();

  // A resampling spacing (mm) that leaves no voxel along an axis of the first
  // image or the mask, or gives a grid of more than MaximumResampledVoxels,
  // raises FeatureParameterError naming Resampling; 0 or less: nothing to
  // check.
  void CheckResampledGrid(float spacing);

  // The file the parameter table came from and the lines of its rows, named
  // in the refusals of its values; empty when the table was made otherwise.
  void SetParameterSource(const std::string& path, const ParamFileReader::Lines& lines = {})
  {
    m_parameterSource = path;
    m_parameterLines = lines;
  }

  // Most matrix voxels (the texture matrices of a run, each counted with the
  // voxels of the sample it is built over) a run does without being allowed.
  // 1,472 run-length matrices over a 387,000-voxel head (5.7e8) took 98 s on
  // 16 loaded cores, so the bound is about half a minute of such work; the
  // shipped presets stay far below it (4 matrices per region, or a lattice
  // window's few thousand voxels), 64 bin counts of one family on a whole
  // brain too.
  static constexpr double MaximumMatrixVoxels = 2e8;
  // Lets CheckParameterTable and Update go on with an estimate above
  // MaximumMatrixVoxels, for a caller that asks the user with
  // LargeWorkNotice; otherwise such a run raises FeatureWorkError (with that
  // text) before any work.
  void AllowLargeWork(bool allow) { m_largeWorkAllowed = allow; }
  // The estimate of the last CheckParameterTable, in matrix voxels, and the
  // text naming the parameters and the estimate when it is above
  // MaximumMatrixVoxels (empty otherwise).
  double EstimatedMatrixVoxels() const { return m_estimatedMatrixVoxels; }
  const std::string& LargeWorkNotice() const { return m_largeWorkNotice; }

  // What a user should know about a configured run that still goes on (an
  // unknown binning type that fell back to FixedBinNumber, a flag text read
  // the way stored files have always been read, filter families that compute
  // nothing without a lattice or skip windows too small for them), each once;
  // cleared when the families are set again and at the start of Update. All
  // of them are known once CheckParameterTable has run, before any work.
  const std::vector<std::string>& GetWarnings() const { return m_warnings; }

  // After "Generic" was read: the quantisation type and extent must be set
  // (else FeatureParameterError naming the key); missing resampling keys are
  // reported on the error stream and the run goes on.
  void CheckRequiredParameters();

  // The mask must be set and hold a voxel that is not 0; else log line, error
  // file and std::runtime_error "Mask hasn't been initialized ...".
  void CheckMask();

  // Hands mask, regions and lattice settings to the region construction,
  // builds the entry list and takes over its lattice mode and window size.
  std::vector<Entry> BuildRoiEntries();

  // Offset sets for one radius (see BuildOffsets): set 0 for the whole image,
  // and in 3-D the X, Y and Z sets of the slice computations. A direction text
  // that does not fit the dimension is reported on the error stream and in
  // the error file; the sets then hold the offsets read before it.
  std::vector<OffsetVectorPointer<TImage::ImageDimension>> GetOffsets(int radius, int directions);
  // The same with the direction list of the given values.
  std::vector<OffsetVectorPointer<TImage::ImageDimension>> GetOffsets(int radius, int directions,
                                                                      const FeatureParameters& parameters);

  // Physical diagonal of the region where the mask equals 1.
  float GetROIDiagonal(const ImagePointer& image, const ImagePointer& mask);

  // Runs the configured extraction: checks regions, images and mask, reads
  // the general parameters, resamples when asked, refuses an image and mask
  // in different physical spaces, builds the entries and computes every
  // enabled family for every entry and image (entries and families on all
  // cores, results written in the order of entries, images and families),
  // then appends the rows to the output file. Errors are raised as
  // exceptions (std::runtime_error and derived) after a report in the log and
  // the subject's error file; a completed run returns at once when called
  // again until the run is configured anew.
  void Update();

  // The rows of one family computation. Whole-region results become rows
  // (vertical layout) and columns (horizontal layout); lattice results are
  // kept, times the weight, for the lattice statistics. An empty result map
  // changes nothing.
  void WriteFeatures(const std::string& modality, const std::string& roiLabel, const std::string& familyLabel,
                     const std::map<std::string, double>& results, const std::string& parameters, float weight,
                     bool isLatticePoint);

  // The output phase: adds the lattice statistics and appends the rows (or
  // the value line) to the output file, with the header when the file does
  // not exist yet or is empty, whole (orvel::appendWholeLines): a failed or
  // killed run leaves the table's earlier rows, and a table whose last line
  // a killed run cut loses that line first, saying so in the log. A file
  // that cannot be written raises std::runtime_error naming it.
  void WriteOutputFile();

  // The window of the image that starts at the given index and has the
  // lattice window size; indices stay those of the whole image.
  ImagePointer ExtractPatch(const ImagePointer& image, const IndexType& patchStart) const;

  // 3-D: for each axis the slice of the mask with the most non-zero voxels
  // (the lowest on ties), kept in a volume like the mask; X, Y, Z. 2-D: none.
  std::vector<ImagePointer> GetLargestSliceMasks(const ImagePointer& mask) const;

  // Resamples images and mask when the Resampling parameter is above 0, then
  // compares the first image's grid with the mask's: a difference raises
  // std::runtime_error. Where every value a family reads is known to lie in
  // the box of the mask's voxels widened by the families' reach, only that
  // box of the new grid is resampled (the values there are those of the
  // whole grid); then the whole grid's pixels are returned, for the measures
  // that are a mean over the whole image; 0 otherwise.
  std::size_t ResampleAndCheckGeometry();

  // Where the Collage feature tool is looked for: "collageradiomics" in the
  // program's own folder unless set.
  void SetCollageToolPath(const std::string& path) { m_collageToolPath = path; }
  std::string GetCollageToolPath() const;

  // The typed parameter values, read from the parameter table family by
  // family (SetFeatureParam); a caller may also set them as a whole.
  const FeatureParameters& GetParameters() const { return m_parameters; }
  void SetParameters(const FeatureParameters& parameters) { m_parameters = parameters; }

  // Threads for the entries and families of a run; 0: ITK's global default
  // number of threads (one per core unless set otherwise).
  unsigned int m_threads = 0;

  // What a family computation reads besides images: the family's parameters
  // (the general ones plus the family's own rows) and the entry's state.
  struct FamilyContext
  {
    FeatureParameters parameters;
    float quantizationMinimum = 0;
    float quantizationMaximum = 0;
    int radius = 0;
    int bins = 0;
    bool isLatticePoint = false;
    IndexType patchStart{};
    std::string latticeLabel;
    SizeType latticeWindowSize{};
    // Radius in world units for the families given a radius of -1.
    float radiusWorld = 0;
  };

  // The first-order features of a sample; publishes the sample's range as
  // the quantisation range (minimum, maximum).
  static void CalculateIntensity(DescriptiveStatistics<float> statistics, std::map<std::string, double>& features,
                                 float& quantizationMinimum, float& quantizationMaximum);
  // The histogram of the voxels where the mask is 1, with context.bins bins
  // (or bin width, for FixedBinSize).
  static void CalculateHistogram(const ImagePointer& image, const ImagePointer& mask, const FamilyContext& context,
                                 std::map<std::string, double>& features);
  void CalculateGLCM(const ImagePointer& image, const ImagePointer& mask, const OffsetVectorPointer<Dimension>& offsets,
                     const FamilyContext& context, std::map<std::string, double>& features) const;
  void CalculateGLRLM(const ImagePointer& image, const ImagePointer& mask,
                      const OffsetVectorPointer<Dimension>& offsets, const FamilyContext& context,
                      std::map<std::string, double>& features) const;
  void CalculateGLSZM(const ImagePointer& image, const ImagePointer& mask,
                      const OffsetVectorPointer<Dimension>& offsets, const FamilyContext& context,
                      std::map<std::string, double>& features) const;
  void CalculateNGTDM(const ImagePointer& image, const ImagePointer& mask, const FamilyContext& context,
                      std::map<std::string, double>& features) const;
  static void CalculateVolumetric(const ImagePointer& mask, std::map<std::string, double>& features);
  void CalculateMorphologic(const ImagePointer& image, const ImagePointer& labelImage, const ImagePointer& mask,
                            const FamilyContext& context, std::map<std::string, double>& features);
  void CalculateLBP(const ImagePointer& image, const ImagePointer& mask, const FamilyContext& context,
                    std::map<std::string, double>& features) const;
  // Runs the Collage tool on the image and mask (written to a private
  // temporary folder) and reads its CSV back; a missing tool, a failed run or
  // a missing CSV adds nothing and says so on the error stream.
  void CalculateCollage(const ImagePointer& image, const ImagePointer& mask, const FamilyContext& context,
                        std::map<std::string, double>& features) const;
  // 2-D windows only: the lattice windows of a 2-D run, or in a 3-D run the
  // plane of each lattice window through its centre, normal to the Axis
  // parameter (z when not given).
  static void CalculateFractalBoxCount(const ImagePointer& image, const FamilyContext& context,
                                       std::map<std::string, double>& features);
  static void CalculateGaborWavelets(const ImagePointer& image, const FamilyContext& context,
                                     std::map<std::string, double>& features);
  static void CalculateLawsMeasures(const ImagePointer& image, const FamilyContext& context,
                                    std::map<std::string, double>& features);
  static void CalculateEdgeEnhancement(const ImagePointer& image, const FamilyContext& context,
                                       std::map<std::string, double>& features);
  static void CalculatePowerSpectrum(const ImagePointer& image, const FamilyContext& context,
                                     std::map<std::string, double>& features);

  // Set by the caller directly: the subject identifier (SetSubjectID checks
  // it; WriteErrorFile refuses an unsafe one however it was set), the label
  // mask (the images' pixel type) and the output layout (one row per feature
  // when true, else one wide row).
  std::string m_subjectID;
  ImagePointer m_mask;
  bool m_verticallyConcatenated = false;

  // What the set-up and the last run left.
  bool GetAlgorithmDone() const { return m_algorithmDone; }
  const std::vector<int>& GetSelectedRoiValues() const { return m_roi; }
  const std::vector<std::string>& GetSelectedRoiLabels() const { return m_roiLabels; }
  const std::vector<ImagePointer>& GetInputImages() const { return m_inputImages; }
  const std::vector<std::string>& GetModalities() const { return m_modality; }
  const std::map<FeatureFamily, FamilyEntry>& GetRequestedFeatures() const { return m_Features; }
  const std::string& GetOutputFile() const { return m_outputFile; }
  const std::string& GetOutputFolder() const { return m_outputFolder; }
  const ROIConstruction<TImage>& GetRoiConstruction() const { return m_roiConstruction; }
  bool IsLatticeComputation() const { return m_LatticeComputation; }
  const SizeType& GetLatticeWindowSize() const { return m_latticeWindowSize; }

  // The run's log file (the daily log unless set).
  void SetLogFile(const std::string& path) { m_logger.UseNewFile(path); }

protected:
  // Set by a completed Update; while set, Update returns at once. The set-up
  // operations clear it.
  bool m_algorithmDone = false;

private:
  // The run's state, read by the feature families of a run.
  DescriptiveStatistics<float> m_statistics;
  float m_quantizationMinimum = 0;
  float m_quantizationMaximum = 0;
  std::map<int, DescriptiveStatistics<float>> m_roiStatistics;
  std::vector<int> m_roi;
  std::vector<std::string> m_roiLabels;
  std::vector<ImagePointer> m_inputImages;
  std::vector<std::string> m_modality;
  std::map<FeatureFamily, FamilyEntry> m_Features;
  std::string m_outputFile;
  std::string m_outputFolder;
  std::string m_verticalRows;
  bool m_roiChecked = false;
  std::string m_horizontalValues;
  std::string m_horizontalNames;
  ROIConstruction<TImage> m_roiConstruction;
  orvel::Logging m_logger;
  int m_currentRoiValue = 0;
  std::vector<float> m_currentRoiValues;
  IndexType m_currentLatticePoint;
  IndexType m_currentPatchStart;
  bool m_LatticeComputation = false;
  SizeType m_latticeWindowSize;
  std::map<std::string, std::vector<double>> m_latticeFeatureValues;
  // Per modality, region label and family label of lattice rows: the
  // feature names of the last window and their lists in
  // m_latticeFeatureValues.
  struct LatticeSlots
  {
    std::vector<std::string> names;
    std::vector<std::vector<double>*> values;
  };
  std::map<std::string, LatticeSlots> m_latticeSlots;
  std::string m_currentLatticeLabel;
  int m_currentRadius = 0;
  int m_currentBins = 0;
  // Radius in world units for a Radius value of -1.
  float m_Radius_Float = 0;

  // One writer call, kept until the results are written in order.
  struct FeatureRows
  {
    std::string modality;
    std::string roiLabel;
    std::string familyLabel;
    std::map<std::string, double> results;
    std::string parameters;
    float weight = 1.0f;
    bool isLatticePoint = false;
  };
  using Pair = FeaturePair<TImage>;
  using Plan = FeatureRunPlan<TImage>;
  // The steps of Update, each from what the steps before it gave: the input
  // checks and the resampling (the run's images and mask), the plan (from
  // the parameter table and the entries), the pairs of entries and images
  // with their family jobs, their preparation and family rows (from the
  // plan), and the output (WriteFeatures, WriteOutputFile).
  void CheckRoisAndImages();
  // A family's values as a run reads them: the general values, then the
  // family's rows (SetFeatureParam); m_parameters is left at general.
  FeatureParameters ReadFamilyParameters(FeatureFamily family, const FeatureParameters& general);
  // How far the enabled families read beyond a region voxel on a grid of the
  // given spacing (mm), in voxels, and one more: their radii, ranges and
  // offsets.
  long FamilyReach(const FeatureParameters& general, const itk::Vector<double, TImage::ImageDimension>& spacing);
  Plan PlanFamilies(const std::vector<Entry>& entries, std::size_t wholeGridPixels);
  std::vector<Pair> MakePairs(const std::vector<Entry>& entries, const Plan& plan) const;
  // Computes the families of every pair, a block of pairs at a time, and
  // hands their rows to WriteFeatures in the order of pairs and families.
  void ComputePairs(std::vector<Pair>& pairs, const Plan& plan);
  void PreparePair(Pair& pair, const Plan& plan) const;
  // A whole region's box (widened by the margin), the image and the
  // region's mask on it, and the region's sample, from the run's mask.
  void GatherRegion(Pair& pair, long margin, std::size_t wholeGridPixels) const;
  // The image's values on the voxels of the mask equal to the value, in
  // buffer order.
  std::vector<float> RegionSample(const ImagePointer& image, int value) const;
  // With the "Image" quantisation extent, the statistics of the pair's whole
  // region; else none.
  static const DescriptiveStatistics<float>* WholeRegionStatistics(const Pair& pair, const Plan& plan);
  // The first-order features of the pair (takes its sample over).
  std::vector<FeatureRows> ComputeIntensity(Pair& pair, const Plan& plan) const;
  std::vector<FeatureRows> ComputeFamily(FeatureFamily family, const Pair& pair, const Plan& plan);
  std::string TextureParameterText(const FeatureParameters& parameters, int bins, int radius,
                                   const std::string& axis) const;
  void ReportError(const std::string& message);

  std::string m_collageToolPath;
  // The region of the resampled grid to compute, when a box suffices (see
  // ResampleAndCheckGeometry); the whole grid otherwise.
  typename TImage::RegionType ResamplingRegion(float rate);
  std::mutex m_errorMutex;

  void ApplyParameter(FeatureParameters& values, const std::string& name, const std::string& value) const;
  // The warnings about the 2-D filter families, from the parameters of every
  // family (general values plus its rows) and the grid the run will use.
  void AddFilterFamilyWarnings(const FeatureParameters& general,
                               const std::map<FeatureFamily, FeatureParameters>& families);
  // Refuses, before any work, a bin count above both AlwaysAllowedBins and the
  // voxels of every sample the family describes (regions or lattice windows,
  // on the run's grid) and
  // a texture radius that pairs no voxel of any sample (at least the largest
  // side of every sample); FeatureParameterError names the family, the key,
  // the value and the allowed range. Then estimates the work of the texture
  // families (EstimatedMatrixVoxels) and, above MaximumMatrixVoxels unless
  // allowed, raises FeatureWorkError naming the ranges that make it.
  void CheckWorkBounds(const FeatureParameters& general, const std::map<FeatureFamily, FeatureParameters>& families);
  // The work estimate of CheckWorkBounds, from the selected regions' voxels
  // on the run's grid (all of them together) and the voxels of a lattice
  // window planned on that grid (0: no lattice).
  void CheckWorkEstimate(const FeatureParameters& general, const std::map<FeatureFamily, FeatureParameters>& families,
                         const ImagePointer& grid, double regionVoxels, double windowVoxels);
  // The grid of the run after resampling to the rate (mm; 0 or less: the
  // mask's own grid), as geometry only, without voxels.
  ImagePointer RunGrid(float rate) const;
  // Keeps a warning once (and writes its console line once).
  void AddWarning(const std::string& warning, const std::string& consoleLine);
  std::vector<std::string> m_warnings;
  std::string m_parameterSource;
  ParamFileReader::Lines m_parameterLines;
  // The line of the family's row of the parameter; 0 when not known.
  std::size_t ParameterLine(const std::string& family, const std::string& parameter) const
  {
    const auto found = m_parameterLines.find({ family, parameter });
    return found == m_parameterLines.end() ? 0 : found->second;
  }
  bool m_largeWorkAllowed = false;
  double m_estimatedMatrixVoxels = 0;
  std::string m_largeWorkNotice;
  std::vector<double> MaskSpacing() const;
  // A set-up error: one log line (an error line when asked) and the error file.
  void ReportSetUpError(const std::string& logLine, const std::string& errorFileMessage, bool errorLine);

  // The values after the general families were read; every other family
  // starts from them.
  FeatureParameters m_generalParameters;
  // The values in use: the general ones, or those of the family read last.
  FeatureParameters m_parameters;
};

extern template class FeatureExtraction<itk::Image<float, 2>>;
extern template class FeatureExtraction<itk::Image<float, 3>>;
