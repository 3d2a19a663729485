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
// has read it whole with GDCM first: its header, the checks of
// DicomFileInspection.h and all its pixel data. The program keeps running
// beside this process and is asked one file at a time; when it ends on a file
// (or gives no answer for two minutes), the file counts as damaged and the
// next request starts it anew. A file the program takes longer over than the
// time bound below (a damaged compressed stream can keep a decoder busy for
// most of a minute) counts as damaged in the same way. Answers are kept per
// file (and per change of the file), so a file is screened once.
namespace orvel
{
// What the file is; DicomFileShape::Sound only when the screening program
// read it whole. A DICOM file the program cannot read, or on which it ends,
// is damaged. Without the screening program every DICOM file counts as
// damaged (with a message naming the missing program).
DicomFileShape inspectDicomFile(const std::string& fileName);

// The same for many files at once; one answer per file, in order. reasons,
// when given, receives a text per file saying why a damaged file was refused
// (empty for the others); damagedSeries the series instance UID of a damaged
// file whose header could still be read (empty for the others), so that its
// series can be refused rather than read with a gap. progress, when given,
// is called after each file the screening program looked at, with the count
// done and the count to do (from the calling thread; the call is safe from
// any thread).
std::vector<DicomFileShape>
inspectDicomFiles(const std::vector<std::string>& fileNames, std::vector<std::string>* reasons = nullptr,
                  std::vector<std::string>* damagedSeries = nullptr,
                  const std::function<void(std::size_t done, std::size_t total)>& progress = {});

// inspectDicomFile(fileName) == DicomFileShape::Sound.
bool isDicomFileContent(const std::string& fileName);

// inspectDicomFile(fileName) == DicomFileShape::Damaged.
bool isDamagedDicomFile(const std::string& fileName);

// Groups the DICOM files of a folder into series with ITK's GDCM series
// file-name generator (series details on, the restrictions "gggg|eeee" added),
// run inside the screening program: one list of full paths per series, in the
// generator's order. Give it only a folder of screened files. False with a
// message when the grouping failed or ended the program.
bool listDicomSeries(const std::string& folder, const std::vector<std::string>& restrictions,
                     std::vector<std::vector<std::string>>& series, std::string& problem);

// The longest the screening program may take over one file: baseSeconds plus
// secondsPerMegabyte for each MiB of the file (decoding all pixel data of a
// large sound multi-frame file takes its time; a small file that takes ten
// seconds is damaged).
struct DicomScreeningTimeBound
{
  double baseSeconds = 10.0;
  double secondsPerMegabyte = 0.5;
};
DicomScreeningTimeBound dicomScreeningTimeBound();
// Changes the bound for the files screened from now on (tests shorten it).
void setDicomScreeningTimeBound(const DicomScreeningTimeBound& bound);

// The screening program's path; empty when it is not installed.
std::string dicomScreenProgram();
} // namespace orvel
