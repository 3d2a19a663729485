// tevra-dicom-screen: reads DICOM files with GDCM on behalf of the program, so
// that a file on which GDCM ends the process ends this small program instead.
//
//   tevra-dicom-screen serve [<private folder>]
//     Answers requests on file descriptor 3 (a socket the caller opened),
//     one per line, fields separated by tabs ('\', tabs and line breaks in
//     paths escaped as "\\", "\t" and "\n"). Every request starts with an
//     identifier of the caller's choice, and every answer line starts with the
//     identifier of the request it answers:
//       "<id><TAB>file<TAB><path>" -> for a file whose header GDCM reads,
//         first "<id><TAB>header<TAB><facts>" (see dicomHeaderFactsFields:
//         series, position, orientation, instance number, transfer syntax,
//         rows, columns, frames, samples, bits allocated), then the verdict:
//         "<id><TAB>sound", "<id><TAB>notdicom" or
//         "<id><TAB>damaged<TAB><reason>", after checking the file's layout,
//         whether its declared pixel data fit in it, and making every GDCM call
//         the program's own readers make on a sound file, the decoding of all
//         its pixel data included;
//       "<id><TAB>series<TAB><folder>[<TAB><gggg|eeee>...]" -> for each series
//         of the folder (ITK's GDCM series generator, series details on, the
//         restrictions added) "<id><TAB>series", then
//         "<id><TAB>file<TAB><path>" for each of its files in slice order; then
//         "<id><TAB>done", or "<id><TAB>failed<TAB><reason>";
//       "<id><TAB>dicomdir<TAB><path>" -> for each directory record of the
//         DICOMDIR that refers to a file, in record order,
//         "<id><TAB>record<TAB><file ID>" (the Referenced File ID with its
//         components joined by '/'); then "<id><TAB>done", or
//         "<id><TAB>failed<TAB><reason>".
//     While a file's pixel data are checked and decoded, the address space
//     of this program and of the decoders it starts is bounded by what the
//     header declares (see MemoryBound); a decoding that needs more is
//     refused as "needed more memory than N MB". A file declaring more pixel
//     data than this program decodes (2 GiB) is refused with the figures.
//     A request that ends the program gets no verdict. The private folder,
//     when given, is where the caller has the decoders write their files (it
//     is also the TMPDIR); it is removed with this program when the caller
//     has gone without stopping it. The answer channel is
//     closed to every program this one starts (GDCM starts external JPEG
//     decoders), and the standard input, output and error are the null
//     device, so nothing a decoder writes can pass for an answer.
//   tevra-dicom-screen files <file>...
//     The answers for each file given, one per line on the standard output
//     (each after the file's name), for a look by hand.
#include "DicomFileInspection.h"
#include "DicomHeaderText.h"

#include <gdcmImageHelper.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDs.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// The descriptor the caller hands over for requests and answers.
constexpr int kChannel = 3;

// Pixel data beyond this is not decoded here (the header was read): a
// whole-body series file of this size is no fault, and the check must not
// exhaust the memory.
constexpr std::uint64_t kLargestDecodedImage = std::uint64_t(2) << 30;

std::string oneLine(std::string text)
{
  for (char& c : text)
  {
    if (c == '\n' || c == '\r' || c == '\t')
    {
      c = ' ';
    }
  }
  return text;
}

// Where answers go: the channel when serving, the standard output by hand.
class Answers
{
public:
  explicit Answers(int descriptor) : m_descriptor(descriptor) {}

  // Writes the whole line or nothing more: a caller that has gone away ends
  // the conversation.
  bool Say(const std::string& line) const
  {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size())
    {
      const ssize_t count = ::write(m_descriptor, text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR)
      {
        continue;
      }
      if (count <= 0)
      {
        return false;
      }
      written += static_cast<std::size_t>(count);
    }
    return true;
  }

private:
  int m_descriptor;
};

// Why a file declaring more pixel data than this program decodes is refused,
// with the figures.
std::string beyondTheBound(const orvel::DicomHeaderFacts& facts, std::uint64_t bytes)
{
  return "its header declares " + std::to_string(facts.frames) + (facts.frames == 1 ? " frame" : " frames") + " of " +
         std::to_string(facts.rows) + " x " + std::to_string(facts.columns) + " pixels (" + std::to_string(bytes) +
         " bytes decoded), more than the " + std::to_string(kLargestDecodedImage >> 20) +
         " MB of pixel data Tevra checks and reads in one file";
}

// The address space this program and the decoders it starts may take while
// one file's pixel data are checked and decoded: what this program holds
// already, and room for the declared image several times over (the
// compressed bytes, GDCM's decoded frames and the copy handed over) with a
// floor for the decoders' own needs. A damaged stream makes an external
// decoder grow for as long as it runs; bounded, its allocations fail and the
// file is refused instead of the machine's memory running out. The decoders
// inherit the bound when GDCM starts them. The bound counts address space,
// so the stacks of the decoding threads are allowed for, and all threads
// share one heap.
class MemoryBound
{
public:
  // The room given to one file beside four times its declared image: room
  // for the decoders' own tables and buffers.
  static constexpr std::uint64_t kFloor = std::uint64_t(256) << 20;

  explicit MemoryBound(const orvel::DicomHeaderFacts& facts)
    : MemoryBound(4 * std::min<std::uint64_t>(facts.DecodedBytes(), kLargestDecodedImage))
  {
  }

  // The bound while the header is read and the layout checked, before the
  // header has told anything: room for the file's bytes 64 times over (GDCM
  // keeps each element of a header in an object of its own, which takes
  // several times the element's bytes for the small ones), and for a
  // deflated data set, which is inflated whole, 4 times the 1032 bytes that
  // deflate packs into one; at most 8 GiB. A damaged length inside a
  // sequence, which the layout walk does not follow, makes GDCM allocate
  // what it declares: a 9 kB file claiming 1.3 GB is refused.
  static MemoryBound ForHeader(const std::string& file)
  {
    std::uint64_t size = 0;
    bool deflated = false;
    if (std::FILE* stream = std::fopen(file.c_str(), "rb"))
    {
      char head[4096];
      const std::size_t count = std::fread(head, 1, sizeof(head), stream);
      const std::string text(head, count);
      deflated = text.find("1.2.840.10008.1.2.1.99") != std::string::npos;
      if (std::fseek(stream, 0, SEEK_END) == 0)
      {
        const long end = std::ftell(stream);
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
      }
      std::fclose(stream);
    }
    const std::uint64_t most = std::uint64_t(8) << 30;
    const std::uint64_t factor = deflated ? 4 * 1032 : 64;
    return MemoryBound(size > most / factor ? most : size * factor);
  }

  MemoryBound(MemoryBound&& other) noexcept : m_previous(other.m_previous), m_set(other.m_set)
  {
    other.m_set = false;
  }

  // Whether an allocation failed since the bound was set (GDCM's readers
  // catch the failure and report a parse error instead).
  static bool AllocationFailed() { return Failed(); }

private:
  // Bounds the address space to what this program holds, the room given,
  // the floor and the thread stacks.
  explicit MemoryBound(std::uint64_t room)
  {
    const std::uint64_t limit = Held() + room + kFloor + ThreadStacks();
    rlimit bound{};
    if (::getrlimit(RLIMIT_AS, &bound) != 0)
    {
      return;
    }
    m_previous = bound;
    if (bound.rlim_max != RLIM_INFINITY && bound.rlim_max < limit)
    {
      return; // a tighter bound set by whoever started the program stays
    }
    bound.rlim_cur = limit;
    if (::setrlimit(RLIMIT_AS, &bound) == 0)
    {
      m_set = true;
      Current() = limit;
      Failed() = false;
      std::set_new_handler(
        []
        {
          Failed() = true;
          throw std::bad_alloc();
        });
      rusage children{};
      ::getrusage(RUSAGE_CHILDREN, &children);
      PeakBefore() = static_cast<std::uint64_t>(children.ru_maxrss) * 1024;
    }
  }

public:
  ~MemoryBound()
  {
    if (m_set)
    {
      ::setrlimit(RLIMIT_AS, &m_previous);
      std::set_new_handler(nullptr);
      Current() = 0;
    }
  }

  MemoryBound(const MemoryBound&) = delete;
  MemoryBound& operator=(const MemoryBound&) = delete;

  // Whether a decoder this program started for this file came near the
  // bound: the decoders' peak resident size rose past nine tenths of it (a
  // decoder that reaches the bound fails its allocation and GDCM reports an
  // undecodable stream).
  static bool Reached()
  {
    if (Current() == 0)
    {
      return false;
    }
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto peak = static_cast<std::uint64_t>(children.ru_maxrss) * 1024;
    return peak > PeakBefore() && peak >= Current() / 10 * 9;
  }

  static std::string Exceeded()
  {
    return "decoding its pixel data needed more memory than " + std::to_string(Current() >> 20) +
           " MB (the bound for the image its header declares)";
  }

  static std::string HeaderExceeded()
  {
    return "reading its header needed more memory than " + std::to_string(Current() >> 20) +
           " MB (the bound for a file of its size): a length in it is damaged";
  }

  // The address space the stacks of the decoding threads reserve (GDCM's
  // JPEG 2000 decoder starts one per processor): a stack each, of the size
  // new threads get, and a few more threads.
  static std::uint64_t ThreadStacks()
  {
    rlimit stack{};
    const std::uint64_t each = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                 ? static_cast<std::uint64_t>(stack.rlim_cur)
                                 : std::uint64_t(32) << 20;
    return (std::thread::hardware_concurrency() + 4) * (each + (std::uint64_t(1) << 20));
  }

  // This program's address space now, in bytes.
  static std::uint64_t Held()
  {
    std::FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (status != nullptr)
    {
      if (std::fscanf(status, "%llu", &pages) != 1)
      {
        pages = 0;
      }
      std::fclose(status);
    }
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  }

private:
  static std::uint64_t& Current()
  {
    static std::uint64_t limit = 0;
    return limit;
  }

  static bool& Failed()
  {
    static bool failed = false;
    return failed;
  }

  static std::uint64_t& PeakBefore()
  {
    static std::uint64_t peak = 0;
    return peak;
  }

  rlimit m_previous{};
  bool m_set = false;
};

// The GDCM calls the program's readers make on a sound DICOM file, made here
// first; empty when all of them worked, else why not. ITK's image IO factory
// asks every image IO (GDCM's among them) whether it can read the file; GDCM's
// image IO answers with a full image read whose rescale handling depends on a
// process-wide flag that its own header read sets, so that answer is asked
// for with the flag off and on. The element table reads the header as text,
// the header read takes the private elements as well for diffusion series,
// and the image read decodes all pixel data.
std::string readLikeTheProgram(const std::string& file, const orvel::DicomHeaderFacts& facts)
{
  std::string stage = "GDCM cannot read its image header";
  try
  {
    std::map<std::string, std::string> texts;
    if (!orvel::readDicomHeaderTexts(file, texts))
    {
      return "GDCM cannot read its header elements";
    }
    // The factory asks with the flag as it stands, then the other way.
    const bool flag = gdcm::ImageHelper::GetForceRescaleInterceptSlope();
    itk::ImageIOFactory::CreateImageIO(file.c_str(), itk::ImageIOFactory::ReadMode);
    gdcm::ImageHelper::SetForceRescaleInterceptSlope(!flag);
    const bool readable = itk::GDCMImageIO::New()->CanReadFile(file.c_str());
    gdcm::ImageHelper::SetForceRescaleInterceptSlope(flag);
    if (!readable)
    {
      return "GDCM cannot read it as an image";
    }
    auto withPrivate = itk::GDCMImageIO::New();
    withPrivate->LoadPrivateTagsOn();
    withPrivate->SetFileName(file);
    withPrivate->ReadImageInformation();

    auto io = itk::GDCMImageIO::New();
    io->SetFileName(file);
    io->ReadImageInformation();
    const std::uint64_t bytes = io->GetImageSizeInBytes();
    if (bytes > kLargestDecodedImage || facts.DecodedBytes() > kLargestDecodedImage)
    {
      // Not decoded here, so not known to be sound: the program's readers
      // would decode it unchecked in their own process.
      return beyondTheBound(facts, std::max(bytes, facts.DecodedBytes()));
    }
    gdcm::UIDs syntax;
    // GDCM's name of the transfer syntax, without its comment after ':'.
    const std::string name = syntax.SetFromUID(facts.transferSyntax.c_str()) && syntax.GetName() != nullptr
                               ? std::string(syntax.GetName()).substr(0, std::string(syntax.GetName()).find(':'))
                               : std::string();
    stage = "GDCM cannot decode its pixel data" + (name.empty() ? std::string() : " (" + name + ")");
    std::vector<char> buffer(static_cast<std::size_t>(bytes) + 1);
    io->Read(buffer.data());
    return std::string();
  }
  catch (const std::bad_alloc&)
  {
    return MemoryBound::Exceeded();
  }
  catch (const itk::ExceptionObject& error)
  {
    // The description without ITK's "ITK ERROR: GDCMImageIO(<address>): ".
    std::string description = error.GetDescription();
    const std::size_t prefix = description.rfind("ITK ERROR: ", 0) == 0 ? description.find("): ") : std::string::npos;
    if (prefix != std::string::npos)
    {
      description.erase(0, prefix + 3);
    }
    return MemoryBound::Reached() ? MemoryBound::Exceeded() : stage + ": " + oneLine(description);
  }
  catch (const std::exception& error)
  {
    return MemoryBound::Reached() ? MemoryBound::Exceeded() : stage + ": " + oneLine(error.what());
  }
}

// Answers a file request: the header facts when the header was read, then
// the verdict.
void screenFile(const std::string& file, const std::function<void(const std::string&)>& say)
{
  std::string reason;
  orvel::DicomHeaderFacts facts;
  orvel::DicomFileShape shape = orvel::DicomFileShape::Damaged;
  {
    // Before GDCM reads a byte of the file.
    const MemoryBound bound = MemoryBound::ForHeader(file);
    try
    {
      shape = orvel::inspectDicomFileInThisProcess(file, &reason, &facts);
    }
    catch (const std::bad_alloc&)
    {
      shape = orvel::DicomFileShape::Damaged;
    }
    if (MemoryBound::AllocationFailed())
    {
      shape = orvel::DicomFileShape::Damaged;
      reason = MemoryBound::HeaderExceeded();
    }
  }
  if (shape == orvel::DicomFileShape::NotDicom)
  {
    say("notdicom");
    return;
  }
  if (!facts.seriesUID.empty() || facts.rows > 0)
  {
    say("header\t" + orvel::dicomHeaderFactsFields(facts));
  }
  if (shape == orvel::DicomFileShape::Damaged)
  {
    say("damaged\t" + oneLine(reason.empty() ? std::string("its header or layout is damaged") : reason));
    return;
  }
  // Uncompressed or deflated pixel data beyond the bound are not read at
  // all: GDCM would read (and inflate) all of them first. Compressed ones
  // are measured against the bytes they fill first, then refused by the
  // decoding.
  const bool encapsulated =
    gdcm::TransferSyntax(gdcm::TransferSyntax::GetTSType(facts.transferSyntax.c_str())).IsEncapsulated();
  if (!encapsulated && facts.DecodedBytes() > kLargestDecodedImage)
  {
    say("damaged\t" + beyondTheBound(facts, facts.DecodedBytes()));
    return;
  }
  // Before any decoder allocates what the header declares.
  const MemoryBound bound(facts);
  try
  {
    reason = orvel::dicomPixelDataFitProblem(file, facts);
    if (reason.empty())
    {
      reason = readLikeTheProgram(file, facts);
    }
  }
  catch (const std::bad_alloc&)
  {
    reason = MemoryBound::Exceeded();
  }
  say(reason.empty() ? std::string("sound") : "damaged\t" + oneLine(reason));
}

// An element's text with its padding (spaces, NULs) removed; empty when absent.
std::string recordText(const gdcm::DataSet& record, std::uint16_t group, std::uint16_t element)
{
  const gdcm::Tag tag(group, element);
  if (!record.FindDataElement(tag))
  {
    return std::string();
  }
  const gdcm::ByteValue* bytes = record.GetDataElement(tag).GetByteValue();
  if (bytes == nullptr)
  {
    return std::string();
  }
  std::string text(bytes->GetPointer(), bytes->GetLength());
  const std::size_t first = text.find_first_not_of(std::string(" \0", 2));
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(std::string(" \0", 2)) - first + 1);
}

// Answers a DICOMDIR request.
void listDicomDir(const std::string& dicomdir, const std::function<void(const std::string&)>& say)
{
  try
  {
    gdcm::Reader reader;
    reader.SetFileName(dicomdir.c_str());
    if (!reader.Read())
    {
      say("failed\tGDCM cannot read it");
      return;
    }
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    const gdcm::Tag recordSequence(0x0004, 0x1220);
    if (!dataSet.FindDataElement(recordSequence))
    {
      say("failed\tit holds no Directory Record Sequence (0004,1220)");
      return;
    }
    const gdcm::SmartPointer<gdcm::SequenceOfItems> records =
      dataSet.GetDataElement(recordSequence).GetValueAsSQ();
    if (!records)
    {
      say("failed\tits Directory Record Sequence (0004,1220) cannot be read");
      return;
    }
    std::vector<std::string> lines;
    for (gdcm::SequenceOfItems::SizeType i = 1; i <= records->GetNumberOfItems(); ++i)
    {
      const gdcm::DataSet& record = records->GetItem(i).GetNestedDataSet();
      std::string file = recordText(record, 0x0004, 0x1500);
      if (file.empty())
      {
        continue;
      }
      std::replace(file.begin(), file.end(), '\\', '/');
      lines.push_back("record\t" + orvel::escapedField(file));
    }
    for (const std::string& line : lines)
    {
      say(line);
    }
    say("done");
  }
  catch (const std::exception& error)
  {
    say("failed\t" + oneLine(error.what()));
  }
}

// Answers a series request.
void listSeries(const std::string& folder, const std::vector<std::string>& restrictions,
                const std::function<void(const std::string&)>& say)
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
    std::vector<std::string> lines;
    for (const std::string& identifier : generator->GetSeriesUIDs())
    {
      const std::vector<std::string> files = generator->GetFileNames(identifier);
      if (files.empty())
      {
        continue;
      }
      lines.push_back("series");
      for (const std::string& file : files)
      {
        lines.push_back("file\t" + orvel::escapedField(file));
      }
    }
    for (const std::string& line : lines)
    {
      say(line);
    }
    say("done");
  }
  catch (const std::exception& error)
  {
    say("failed\t" + oneLine(error.what()));
  }
}

// Makes the standard input, output and error the null device, so that no
// program started from here (an external JPEG decoder, for one) can write into
// anything the caller reads.
void silenceStandardStreams()
{
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0)
  {
    return;
  }
  for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
  {
    ::dup2(null, stream);
  }
  if (null > STDERR_FILENO)
  {
    ::close(null);
  }
}

// Ends this program, and the decoders it started, when the program that
// started it has gone (ended without stopping it, or been killed): nobody
// reads the answers any more, and a decoder that loops would run on for ever.
// The private folder the caller gave for the decoders' files goes too.
void endWithTheCaller(const std::string& scratch)
{
  const pid_t caller = ::getppid();
  std::thread(
    [caller, scratch]
    {
      while (::getppid() == caller)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      if (!scratch.empty())
      {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
      }
      // The caller starts this program in a process group of its own.
      ::kill(::getpgrp() == ::getpid() ? 0 : ::getpid(), SIGKILL);
    })
    .detach();
}

int serve(const std::string& scratch)
{
  endWithTheCaller(scratch);
  // The channel stays with this program only.
  const int flags = ::fcntl(kChannel, F_GETFD);
  if (flags < 0 || ::fcntl(kChannel, F_SETFD, flags | FD_CLOEXEC) < 0)
  {
    return 2;
  }
  silenceStandardStreams();
  const Answers answers(kChannel);
  std::FILE* requests = ::fdopen(::fcntl(kChannel, F_DUPFD_CLOEXEC, kChannel + 1), "r");
  if (requests == nullptr)
  {
    return 2;
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  bool listening = true;
  while (listening && (length = ::getline(&line, &capacity, requests)) > 0)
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
    const std::string identifier = orvel::escapedField(fields.front());
    const auto say = [&](const std::string& answer)
    { listening = answers.Say(identifier + "\t" + answer) && listening; };
    if (fields.size() == 3 && fields[1] == "file")
    {
      screenFile(fields[2], say);
    }
    else if (fields.size() >= 3 && fields[1] == "series")
    {
      listSeries(fields[2], std::vector<std::string>(fields.begin() + 3, fields.end()), say);
    }
    else if (fields.size() == 3 && fields[1] == "dicomdir")
    {
      listDicomDir(fields[2], say);
    }
    else
    {
      say("failed\tunknown request");
    }
  }
  std::free(line);
  std::fclose(requests);
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  // One heap for every thread: each further heap would reserve 64 MB of
  // address space, which the memory bound (see MemoryBound) counts.
  ::mallopt(M_ARENA_MAX, 1);
  gdcm::Trace::SetWarning(false);
  gdcm::Trace::SetDebug(false);
  gdcm::Trace::SetError(false);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve")
  {
    return serve(argc > 2 ? argv[2] : "");
  }
  if (mode == "files")
  {
    // The answers keep the standard output to themselves.
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kChannel + 1);
    silenceStandardStreams();
    const Answers answers(output);
    for (int i = 2; i < argc; ++i)
    {
      const std::string file = argv[i];
      screenFile(file, [&](const std::string& answer) { answers.Say(file + ": " + answer); });
    }
    return 0;
  }
  std::fprintf(stderr, "usage: tevra-dicom-screen serve | files <file>...\n");
  return 2;
}
