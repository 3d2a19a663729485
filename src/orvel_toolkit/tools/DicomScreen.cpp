// tevra-dicom-screen: reads DICOM files with GDCM on behalf of the program, so
// that a file on which GDCM ends the process ends this small program instead.
//
//   tevra-dicom-screen serve
//     Answers requests read from the standard input, one per line, on the
//     standard output (fields separated by tabs, '\', tabs and line breaks in
//     paths escaped as "\\", "\t" and "\n"):
//       "file<TAB><path>" -> "sound", "notdicom", "damaged <reason>" or
//         "damagedseries <series UID> <reason>" (a file whose header reads but
//         whose pixels do not), after looking at the file and reading its
//         header and all its pixel data;
//       "series<TAB><folder>[<TAB><gggg|eeee>...]" -> for each series of the
//         folder (ITK's GDCM series generator, series details on, the
//         restrictions added) "series", then "file <path>" for each of its
//         files in slice order; then "done", or "failed <reason>".
//     A request that ends the program gets no answer.
//   tevra-dicom-screen files <file>...
//     The file answers for the files given, one per line, for a look by hand.
#include "DicomFileInspection.h"

#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <sys/types.h>

namespace
{
// Pixel data beyond this is not decoded here (the header was read): a
// whole-body series file of this size is no fault, and the check must not
// exhaust the memory.
constexpr std::uint64_t kLargestDecodedImage = std::uint64_t(2) << 30;

std::string oneLine(std::string text)
{
  for (char& c : text)
  {
    if (c == '\n' || c == '\r')
    {
      c = ' ';
    }
  }
  return text;
}

void say(const std::string& line)
{
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Reads the header and the pixels the way the program's readers do; empty
// when that worked, else why not.
std::string readWhole(const std::string& file)
{
  try
  {
    auto io = itk::GDCMImageIO::New();
    io->SetFileName(file);
    io->ReadImageInformation();
    const std::uint64_t bytes = io->GetImageSizeInBytes();
    if (bytes > kLargestDecodedImage)
    {
      return std::string();
    }
    std::vector<char> buffer(static_cast<std::size_t>(bytes) + 1);
    io->Read(buffer.data());
    return std::string();
  }
  catch (const std::exception& error)
  {
    return oneLine(error.what());
  }
}

// The answer to a file request.
std::string screenFile(const std::string& file)
{
  const orvel::DicomFileShape shape = orvel::inspectDicomFileInThisProcess(file);
  if (shape == orvel::DicomFileShape::NotDicom)
  {
    return "notdicom";
  }
  if (shape == orvel::DicomFileShape::Damaged)
  {
    return "damaged its header or layout is damaged";
  }
  const std::string problem = readWhole(file);
  if (problem.empty())
  {
    return "sound";
  }
  // The header reads, so the series the file belongs to is known: the
  // caller refuses that series rather than reading it with a gap.
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  std::string series;
  if (reader.ReadUpToTag(gdcm::Tag(0x0020, 0x000f)))
  {
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    const gdcm::Tag tag(0x0020, 0x000e);
    if (dataSet.FindDataElement(tag) && dataSet.GetDataElement(tag).GetByteValue() != nullptr)
    {
      const gdcm::ByteValue* value = dataSet.GetDataElement(tag).GetByteValue();
      series.assign(value->GetPointer(), value->GetLength());
      series.erase(series.find_last_not_of(std::string(" \0", 2)) + 1);
    }
  }
  const std::string reason = "GDCM cannot read it: " + problem;
  return series.empty() || series.find_first_of(" \t\n") != std::string::npos
           ? "damaged " + reason
           : "damagedseries " + series + " " + reason;
}

// The answer lines to a series request.
void listSeries(const std::string& folder, const std::vector<std::string>& restrictions)
{
  try
  {
    auto generator = itk::GDCMSeriesFileNames::New();
    generator->SetUseSeriesDetails(true);
    // Restrictions refine the grouping only when given before the folder.
    for (const std::string& tag : restrictions)
    {
      generator->AddSeriesRestriction(tag);
    }
    generator->SetGlobalWarningDisplay(false);
    generator->SetInputDirectory(folder);
    std::string answer;
    for (const std::string& identifier : generator->GetSeriesUIDs())
    {
      const std::vector<std::string> files = generator->GetFileNames(identifier);
      if (files.empty())
      {
        continue;
      }
      answer += "series\n";
      for (const std::string& file : files)
      {
        answer += "file " + orvel::escapedField(file) + "\n";
      }
    }
    std::fputs(answer.c_str(), stdout);
    say("done");
  }
  catch (const std::exception& error)
  {
    say("failed " + oneLine(error.what()));
  }
}

int serve()
{
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = ::getline(&line, &capacity, stdin)) > 0)
  {
    std::string request(line, static_cast<std::size_t>(length));
    if (request.back() == '\n')
    {
      request.pop_back();
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = request.find('\t'); tab != std::string::npos; tab = request.find('\t', start))
    {
      fields.push_back(orvel::unescapedField(request.substr(start, tab - start)));
      start = tab + 1;
    }
    fields.push_back(orvel::unescapedField(request.substr(start)));
    if (fields.size() == 2 && fields[0] == "file")
    {
      say(screenFile(fields[1]));
    }
    else if (fields.size() >= 2 && fields[0] == "series")
    {
      listSeries(fields[1], std::vector<std::string>(fields.begin() + 2, fields.end()));
    }
    else
    {
      say("failed unknown request");
    }
  }
  std::free(line);
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  gdcm::Trace::SetWarning(false);
  gdcm::Trace::SetDebug(false);
  gdcm::Trace::SetError(false);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve")
  {
    return serve();
  }
  if (mode == "files")
  {
    for (int i = 2; i < argc; ++i)
    {
      say(std::string(argv[i]) + ": " + screenFile(argv[i]));
    }
    return 0;
  }
  std::fprintf(stderr, "usage: tevra-dicom-screen serve | files <file>...\n");
  return 2;
}
