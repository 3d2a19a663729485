/*
 * Gathers position, orientation, pixel spacing and rescale for the frames of a multi-frame DICOM
 * file. ReadDicomFrameGeometry settles the frame count, then walks the frames in stored order and
 * asks FrameText for one element at a time; below it GroupText, Sequence and Text pass an empty
 * string or null upwards to mean "not given". ParseFiniteDicomDecimals turns the texts into
 * numbers. The first unusable value, or missing placement value, ends the walk with a sentence in
 * problem, and the lists may then be shorter than the frame count.
 */
#include "DicomFrameGeometry.h"

#include "DicomDataSetRead.h"
#include "DicomHeaderNumbers.h"

#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>

namespace
{
const gdcm::Tag kSharedGroups(0x5200, 0x9229);
const gdcm::Tag kPerFrameGroups(0x5200, 0x9230);
const gdcm::Tag kFrames(0x0028, 0x0008);

// A sequence in a functional group, and the element in its first item.
struct GroupElement
{
  gdcm::Tag sequence;
  gdcm::Tag element;
  const char* name;
  // How many numbers a placement value must split into; the rescale values are parsed with a
  // literal 1 instead.
  std::size_t count;
};
// ReadDicomFrameGeometry tells these constants apart by address, so its loops must be given
// pointers to them, not to copies.
const GroupElement kPosition{ gdcm::Tag(0x0020, 0x9113), gdcm::Tag(0x0020, 0x0032), "Image Position (Patient)", 3 };
const GroupElement kOrientation{ gdcm::Tag(0x0020, 0x9116), gdcm::Tag(0x0020, 0x0037), "Image Orientation (Patient)",
                                 6 };
const GroupElement kSpacing{ gdcm::Tag(0x0028, 0x9110), gdcm::Tag(0x0028, 0x0030), "Pixel Spacing", 2 };
const GroupElement kSlope{ gdcm::Tag(0x0028, 0x9145), gdcm::Tag(0x0028, 0x1053), "Rescale Slope", 1 };
const GroupElement kIntercept{ gdcm::Tag(0x0028, 0x9145), gdcm::Tag(0x0028, 0x1052), "Rescale Intercept", 1 };

// The element's value without padding. Absent, valueless and all-blank elements give the same
// empty string, which is what lets FrameText fall through to the next source.
std::string Text(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
  if (!dataSet.FindDataElement(tag))
  {
    return std::string();
  }
  const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
  if (value == nullptr)
  {
    return std::string();
  }
  std::string text(value->GetPointer(), value->GetLength());
  // DICOM pads values to an even length with a space or a NUL. The explicit length 2 keeps the NUL
  // in the set, as the constructor would otherwise stop at it.
  const std::string blanks(" \0", 2);
  const std::size_t first = text.find_first_not_of(blanks);
  return first == std::string::npos ? std::string()
                                    : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The items of a sequence element; null when it is absent or no sequence.
gdcm::SmartPointer<gdcm::SequenceOfItems> Sequence(const gdcm::DataSet& dataSet, const gdcm::Tag& tag)
{
  if (!dataSet.FindDataElement(tag))
  {
    return nullptr;
  }
  const gdcm::DataElement& element = dataSet.GetDataElement(tag);
  if (element.IsEmpty())
  {
    return nullptr;
  }
  // GDCM may build the sequence anew from the raw bytes here, so the caller must hold the returned
  // pointer for as long as it uses the items.
  return element.GetValueAsSQ();
}

// The element's text in the first item of the group's sequence; empty when
// the group does not give it.
std::string GroupText(const gdcm::DataSet* group, const GroupElement& wanted)
{
  if (group == nullptr)
  {
    return std::string();
  }
  const gdcm::SmartPointer<gdcm::SequenceOfItems> items = Sequence(*group, wanted.sequence);
  if (!items || items->GetNumberOfItems() < 1)
  {
    return std::string();
  }
  // GDCM counts items from 1. The text is a copy, so it stays valid when the sequence is released
  // on return.
  return Text(items->GetItem(1).GetNestedDataSet(), wanted.element);
}

// The element for one frame: from the frame's own functional groups, else
// the shared ones, else the top level of the data set; empty when none
// gives it.
std::string FrameText(const gdcm::DataSet& dataSet, const gdcm::DataSet* shared, const gdcm::DataSet* own,
                      const GroupElement& wanted)
{
  // The fallback runs per element, so a frame may take its slope from its own group and its
  // intercept from the shared one.
  std::string text = GroupText(own, wanted);
  if (text.empty())
  {
    text = GroupText(shared, wanted);
  }
  return text.empty() ? Text(dataSet, wanted.element) : text;
}
} // namespace

DicomFrameGeometry ReadDicomFrameGeometry(const std::string& file)
{
  DicomFrameGeometry geometry;
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!orvel::readDicomDataSetBeforePixels(reader, file))
  {
    return geometry;
  }
  const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
  double frameCount = 0.0;
  const std::string framesText = Text(dataSet, kFrames);
  // A missing or unreadable count and a single frame all leave multiFrame false, with no problem
  // reported.
  if (!ParseFiniteDicomDecimals(framesText, 1, &frameCount) || frameCount < 2.0)
  {
    return geometry;
  }
  const gdcm::SmartPointer<gdcm::SequenceOfItems> perFrame = Sequence(dataSet, kPerFrameGroups);
  const gdcm::SmartPointer<gdcm::SequenceOfItems> shared = Sequence(dataSet, kSharedGroups);
  if (!perFrame && !shared)
  {
    return geometry; // frames of no functional groups (a multi-frame secondary capture)
  }
  geometry.multiFrame = true;
  const std::string subject = "The DICOM file '" + file + "' cannot be read as a volume: ";
  // Checked before the cast, since a count such as 1e30 fits no integer type.
  if (frameCount > 1e6)
  {
    geometry.problem = subject + "its Number of Frames (0028,0008) is " + framesText + ".";
    return geometry;
  }
  const auto frames = static_cast<std::size_t>(frameCount);
  const std::size_t items = perFrame ? perFrame->GetNumberOfItems() : 0;
  // With this equality, item frame + 1 exists for every frame of the loop below. A file with only
  // shared groups skips the test.
  if (perFrame && items != frames)
  {
    geometry.problem = subject + "its Per-frame Functional Groups Sequence (5200,9230) holds " +
                       std::to_string(items) + " items for its " + std::to_string(frames) +
                       " frames (Number of Frames (0028,0008)).";
    return geometry;
  }
  // This pointer and own below point into items that shared and perFrame keep alive, so both must
  // last until the loop ends.
  const gdcm::DataSet* sharedGroup =
    shared && shared->GetNumberOfItems() >= 1 ? &shared->GetItem(1).GetNestedDataSet() : nullptr;
  std::string firstSpacing;
  for (std::size_t frame = 0; frame < frames; ++frame)
  {
    const gdcm::DataSet* own = perFrame ? &perFrame->GetItem(frame + 1).GetNestedDataSet() : nullptr;
    const std::string frameName = "frame " + std::to_string(frame + 1);
    double values[6] = {};
    for (const GroupElement* wanted : { &kPosition, &kOrientation, &kSpacing })
    {
      const std::string text = FrameText(dataSet, sharedGroup, own, *wanted);
      if (text.empty())
      {
        geometry.problem = subject + "its functional groups give no " + wanted->name + " for " + frameName +
                           " of its " + std::to_string(frames) + " frames.";
        return geometry;
      }
      bool usable = ParseFiniteDicomDecimals(text, wanted->count, values);
      for (std::size_t k = 0; usable && k < wanted->count; ++k)
      {
        // Limits are inclusive: a spacing of 1000 passes while 0 does not, and a position of
        // -1000000 passes. Orientation needs no more than the finiteness already tested by the
        // parser.
        usable = wanted == &kSpacing ? values[k] > 0.0 && values[k] <= kLargestDicomSpacingMillimetres
                 : wanted == &kPosition ? std::fabs(values[k]) <= kLargestDicomPositionMillimetres
                                        : true;
      }
      if (!usable)
      {
        geometry.problem = subject + "the " + wanted->name + " of " + frameName + " is '" + text + "'; it must be " +
                           (wanted == &kSpacing    ? "two positive numbers of at most 1000 mm"
                            : wanted == &kPosition ? "three finite numbers of at most 1000000 mm from the origin"
                                                   : "six finite numbers") +
                           ".";
        return geometry;
      }
      if (wanted == &kPosition)
      {
        geometry.positions.push_back({ values[0], values[1], values[2] });
      }
      else if (wanted == &kOrientation)
      {
        geometry.orientations.push_back({ values[0], values[1], values[2], values[3], values[4], values[5] });
      }
      else if (frame == 0)
      {
        // Frame 1 sets the spacing every later frame is compared with, so small differences cannot
        // add up from frame to frame.
        geometry.pixelSpacing = { values[0], values[1] };
        firstSpacing = text;
      }
      else if (std::fabs(values[0] - geometry.pixelSpacing[0]) > 1e-4 ||
               std::fabs(values[1] - geometry.pixelSpacing[1]) > 1e-4)
      {
        // The tolerance is 0.0001 mm: against 0.5 in frame 1, 0.50005 is accepted and 0.5002 is
        // refused.
        geometry.problem = subject + "the Pixel Spacing of " + frameName + " ('" + text +
                           "') differs from that of frame 1 ('" + firstSpacing + "').";
        return geometry;
      }
    }
    // The values of the frame: stored x slope + intercept.
    std::array<double, 2> rescale = { 1.0, 0.0 };
    // Unlike the placement values, a missing slope or intercept is no problem: the frame keeps 1
    // or 0. One that is present but unusable still refuses the file.
    for (const GroupElement* wanted : { &kSlope, &kIntercept })
    {
      const std::string text = FrameText(dataSet, sharedGroup, own, *wanted);
      if (text.empty())
      {
        continue;
      }
      double value = 0.0;
      if (!ParseFiniteDicomDecimals(text, 1, &value) || (wanted == &kSlope && value == 0.0))
      {
        geometry.problem = subject + "the " + wanted->name + " of " + frameName + " is '" + text +
                           "'; it must be a finite number" + (wanted == &kSlope ? " other than 0." : ".");
        return geometry;
      }
      rescale[wanted == &kSlope ? 0 : 1] = value;
    }
    // Added even when the frame gives no rescale, so that index i means the same frame here as in
    // positions and orientations.
    geometry.rescales.push_back(rescale);
  }
  return geometry;
}
