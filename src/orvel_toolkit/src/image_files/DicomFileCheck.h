#pragma once

#include "DicomFileInspection.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Which files are DICOM, and which DICOM files GDCM may be given.
//
// GDCM, as Debian builds it, keeps its internal assertions: some damaged files
// (a truncated meta group, a file cut inside a sequence, compressed pixel data
// cut short, impossible image headers) end the whole process inside GDCM
// instead of failing the read. So no file reaches GDCM in this process before
// a small program of ours, "tevra-dicom-screen" (in the tool-program folder),
// has made on it every GDCM call this program's readers make, the decoding of
// all its pixel data included (see DicomScreen.cpp). The program keeps running
// beside this process and is asked one file at a time over a channel of its
// own, which no program it starts inherits (GDCM starts external JPEG
// decoders, which write their complaints to their standard output); every
// answer names the request it answers, and nothing else is taken for one.
// When the program ends on a file, the file counts as damaged and the next
// request starts it anew.
//
// Every wait has a deadline, waiting for another caller's request (one
// program serves every caller, one request at a time) as well as writing the
// request and reading the answer: while another caller's file keeps the
// program busy, a file waits at most the header bound and is then
// Unfinished. For the header and the layout checks DicomScreeningTimeBound's
// headerSeconds; for the decoding, a time derived from the work the header
// declares (frames x rows x columns x samples x bytes, and the cost of its
// transfer syntax), both stretched by the machine's load. A file the program
// does not finish within that is Unfinished, not damaged: it is not given to
// GDCM, and it is screened again once forgetUnfinishedDicomScreenings has
// been called (the main window does so whenever the user opens files, so that
// the readers of one opening agree and the next opening tries again, and so
// does every other reader when it starts: the diffusion folder, the
// perfusion series, the slice read as a volume). Answers
// are kept per file (and per change of the file), so a file is screened once.
namespace orvel
{
// What the screening found out about one file.
struct DicomScreening
{
  DicomFileShape shape = DicomFileShape::NotDicom;
  // Why a damaged or unfinished file was refused, in words for a user
  // ("its Bits Stored (0028,0101) 32 exceed ..."); empty for the others.
  std::string reason;
  // What its header says, when the screening program could read the header
  // (sound files, and damaged or unfinished ones whose damage lies beyond
  // the header); headerRead tells.
  bool headerRead = false;
  DicomHeaderFacts header;
};

// How far a screening has come, for a progress display.
struct DicomScreeningProgress
{
  std::size_t done = 0;  // files answered
  std::size_t total = 0; // files to be read by the screening program
  // While the program is still busy with a file for a second or more: the
  // file, and how long it has been busy with it (seconds).
  std::string file;
  double seconds = 0.0;
};

// Screens the files; one answer per file, in order. Without the screening
// program every DICOM file counts as damaged (with a reason naming the missing
// program). progress, when given, is called from the calling thread once
// before the first file the program reads, after each file it has read, and
// about once a second while it is busy with one file.
std::vector<DicomScreening> screenDicomFiles(const std::vector<std::string>& fileNames,
                                             const std::function<void(const DicomScreeningProgress&)>& progress = {});

// The shape of one file; reason, when given, receives why a damaged or
// unfinished file was refused.
DicomFileShape screenDicomFile(const std::string& fileName, std::string* reason = nullptr);

// What the file is; DicomFileShape::Sound only when the screening program
// read it whole.
DicomFileShape inspectDicomFile(const std::string& fileName);

// inspectDicomFile(fileName) == DicomFileShape::Sound.
bool isDicomFileContent(const std::string& fileName);

// Groups the DICOM files of a folder into series with ITK's GDCM series
// file-name generator (series details on, the restrictions "gggg|eeee"
// added), run inside the screening program: one list of full paths per
// series, in the generator's order. Give it only a folder of screened files.
// False with a message when the grouping failed or ended the program.
bool listDicomSeries(const std::string& folder, const std::vector<std::string>& restrictions,
                     std::vector<std::vector<std::string>>& series, std::string& problem);

// The files the directory records of a DICOMDIR refer to, in record order:
// each Referenced File ID (0004,1500) as a path relative to the DICOMDIR's
// folder (its components joined by '/', as written). Read inside the
// screening program (GDCM would end this process on some damaged files).
// False with a message when it cannot be read or ended the program.
bool listDicomDirFiles(const std::string& dicomdir, std::vector<std::string>& files, std::string& problem);
// The longest the screening program may take over one file, before the
// machine's load stretches it (by one plus the load average per processor).
struct DicomScreeningTimeBound
{
  // Reading the header and checking the file's layout, before any decoding.
  double headerSeconds = 10.0;
  // Decoding the pixel data, from what the file's header declares; an empty
  // function stands for dicomDecodeSeconds.
  std::function<double(const std::string& file, const DicomHeaderFacts& header)> decodeSeconds;
};
DicomScreeningTimeBound dicomScreeningTimeBound();
// Changes the bound for the files screened from now on (tests shorten it);
// unfinished files are forgotten.
// Kept for tests: they set a short bound to reach the time-out path.
void setDicomScreeningTimeBound(const DicomScreeningTimeBound& bound);

// Has the files the screening program did not finish screened again when
// they are next asked for.
void forgetUnfinishedDicomScreenings();

// The usual bound for decoding the pixel data a header declares: 10 seconds,
// plus for each MiB of decoded pixel data what its transfer syntax costs at
// most (from 0.05 s for uncompressed data to 2 s for JPEG 2000; several times
// what a decoder needs on a loaded machine).
double dicomDecodeSeconds(const DicomHeaderFacts& header);

// How much the machine's load stretches the bounds: one plus the one-minute
// load average per processor.
double dicomScreeningLoadFactor();

// The screening program's path; empty when it is not installed.
std::string dicomScreenProgram();
// Uses another program from now on (an empty text: the installed one again);
// the answers kept so far are forgotten.
// Kept for tests: they put a program that stalls or dies in the screener's place.
void setDicomScreenProgram(const std::string& program);
} // namespace orvel
