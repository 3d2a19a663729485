/*
 * An outside C program that uses libSpindrelCore the way a host would: it
 * loads the library with dlopen (the path is the first argument), looks up
 * the C functions by their plain names, writes a small synthetic data set
 * (two NIfTI track-density images, a big-endian fibre file), runs signatures,
 * clustering and extraction, and checks that a missing input is reported as
 * a failure. Exits 0 when every check passed.
 */

#define _DEFAULT_SOURCE
#include "spindrelApi.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef void (*RegisterFunction)(SpindrelTextCallback);
typedef bool (*SignatureFunction)(const char*, const char*, const char*);
typedef bool (*ClusterFunction)(const char*, const char*, const char*);
typedef bool (*ExtractFunction)(const char*, const char*, const char*, const char*, const char*, const char*);

enum
{
  ImageSize = 16,
  FibresPerBundle = 12
};

static int failures = 0;
static int callbackLines = 0;
static char folder[512];

#define CHECK(condition)                                                                                     \
  do                                                                                                         \
  {                                                                                                          \
    if (!(condition))                                                                                        \
    {                                                                                                        \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

static void CountLine(const char* text)
{
  CHECK(text != NULL && strchr(text, '\n') == NULL);
  ++callbackLines;
}

static void PathOf(char* path, size_t size, const char* name)
{
  snprintf(path, size, "%s/%s", folder, name);
}

static void PutBigEndian(FILE* file, float value)
{
  uint32_t word;
  unsigned char bytes[4];
  memcpy(&word, &value, 4);
  bytes[0] = (unsigned char)(word >> 24);
  bytes[1] = (unsigned char)(word >> 16);
  bytes[2] = (unsigned char)(word >> 8);
  bytes[3] = (unsigned char)word;
  fwrite(bytes, 1, 4, file);
}

/* A NIfTI-1 image of floats, unit voxels, identity orientation. Image 0 is
 * bright where x < 8, image 1 where x >= 8. */
static void WriteNifti(const char* name, int image)
{
  unsigned char header[352];
  int16_t shortValue;
  int32_t intValue = 348;
  float floatValue;
  char path[600];
  FILE* file;
  int x, y, z, d;
  memset(header, 0, sizeof header);
  memcpy(header, &intValue, 4);
  shortValue = 3;
  memcpy(header + 40, &shortValue, 2);
  for (d = 1; d <= 7; ++d)
  {
    shortValue = (int16_t)(d <= 3 ? ImageSize : 1);
    memcpy(header + 40 + 2 * d, &shortValue, 2);
  }
  shortValue = 16; /* float32 */
  memcpy(header + 70, &shortValue, 2);
  shortValue = 32;
  memcpy(header + 72, &shortValue, 2);
  for (d = 0; d < 4; ++d)
  {
    floatValue = 1.0f;
    memcpy(header + 76 + 4 * d, &floatValue, 4);
  }
  floatValue = 352.0f;
  memcpy(header + 108, &floatValue, 4);
  floatValue = 1.0f;
  memcpy(header + 112, &floatValue, 4);
  header[123] = 2;
  shortValue = 1;
  memcpy(header + 252, &shortValue, 2);
  memcpy(header + 344, "n+1", 4);

  PathOf(path, sizeof path, name);
  file = fopen(path, "wb");
  CHECK(file != NULL);
  if (file == NULL)
    return;
  fwrite(header, 1, sizeof header, file);
  for (z = 0; z < ImageSize; ++z)
    for (y = 0; y < ImageSize; ++y)
      for (x = 0; x < ImageSize; ++x)
      {
        const int bright = image == 0 ? x < 8 : x >= 8;
        floatValue = bright ? 200.0f + (float)y : 5.0f;
        fwrite(&floatValue, 4, 1, file);
      }
  fclose(file);
}

/* Two bundles of fibres running along y, one on each side of x = 8, and one
 * record without points. The toolkit origin is 0, so the voxel x index is
 * about -px: points at px = -3 lie in the first bundle's images. Returns the
 * byte length of every record in recordBytes. */
static int WriteFibres(const char* name, long* recordBytes)
{
  char path[600];
  FILE* file;
  int f, p, records = 0;
  PathOf(path, sizeof path, name);
  file = fopen(path, "wb");
  CHECK(file != NULL);
  if (file == NULL)
    return 0;
  for (f = 0; f < 2 * FibresPerBundle; ++f)
  {
    const float px = f < FibresPerBundle ? -3.3f : -11.3f;
    const int points = 10 + f % 5;
    PutBigEndian(file, (float)points);
    PutBigEndian(file, (float)f);
    for (p = 0; p < points; ++p)
    {
      PutBigEndian(file, px - 0.1f * (float)(f % 3));
      PutBigEndian(file, -1.2f - (float)p);
      PutBigEndian(file, 4.2f + 0.3f * (float)(f % 4));
    }
    recordBytes[records++] = 8 + 12L * points;
  }
  PutBigEndian(file, 0.0f);
  PutBigEndian(file, 99.0f);
  recordBytes[records++] = 8;
  fclose(file);
  return records;
}

static void WriteText(const char* name, const char* text)
{
  char path[600];
  FILE* file;
  PathOf(path, sizeof path, name);
  file = fopen(path, "w");
  CHECK(file != NULL);
  if (file == NULL)
    return;
  fputs(text, file);
  fclose(file);
}

static long FileSize(const char* name)
{
  char path[600];
  struct stat info;
  PathOf(path, sizeof path, name);
  return stat(path, &info) == 0 ? (long)info.st_size : -1;
}

static int CountLines(const char* name, int* labels, int capacity)
{
  char path[600];
  char line[256];
  FILE* file;
  int count = 0;
  PathOf(path, sizeof path, name);
  file = fopen(path, "r");
  if (file == NULL)
    return -1;
  while (fgets(line, sizeof line, file) != NULL)
  {
    if (labels != NULL && count < capacity)
      labels[count] = atoi(line);
    ++count;
  }
  fclose(file);
  return count;
}

static void RemoveFolder(void)
{
  DIR* dir = opendir(folder);
  struct dirent* entry;
  char path[1024];
  if (dir == NULL)
    return;
  while ((entry = readdir(dir)) != NULL)
  {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    unlink(path);
  }
  closedir(dir);
  rmdir(folder);
}

int main(int argc, char** argv)
{
  void* library;
  RegisterFunction registerCallback;
  SignatureFunction genConnectivitySig;
  ClusterFunction genAdaptiveCluster;
  ExtractFunction extractTracts;
  char list[600], signatures[600], fibres[600], labels[600], groups[600], names[600], prefix[600];
  char missing[600], groupsText[2048];
  long recordBytes[2 * FibresPerBundle + 1];
  int labelValues[2 * FibresPerBundle + 1];
  long expectedBytes = 0;
  int records, i, offset;
  const char* temporary = getenv("TMPDIR");

  if (argc != 2)
  {
    fprintf(stderr, "usage: %s libSpindrelCore.so\n", argv[0]);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL)
  {
    fprintf(stderr, "dlopen failed: %s\n", dlerror());
    return 1;
  }
  registerCallback = (RegisterFunction)dlsym(library, "registerCallback");
  genConnectivitySig = (SignatureFunction)dlsym(library, "genConnectivitySig");
  genAdaptiveCluster = (ClusterFunction)dlsym(library, "genAdaptiveCluster");
  extractTracts = (ExtractFunction)dlsym(library, "extractTracts");
  if (registerCallback == NULL || genConnectivitySig == NULL || genAdaptiveCluster == NULL || extractTracts == NULL)
  {
    fprintf(stderr, "a C function is not exported under its plain name\n");
    return 1;
  }

  snprintf(folder, sizeof folder, "%s/spindrel-client-XXXXXX", temporary != NULL ? temporary : "/tmp");
  if (mkdtemp(folder) == NULL)
  {
    perror("mkdtemp");
    return 1;
  }
  WriteNifti("tdi0.nii", 0);
  WriteNifti("tdi1.nii", 1);
  WriteText("list.txt", "tdi0.nii\ntdi1.nii\n"); /* found beside the list file */
  records = WriteFibres("fibres.Bfloat", recordBytes);
  PathOf(list, sizeof list, "list.txt");
  PathOf(signatures, sizeof signatures, "signatures.csv");
  PathOf(fibres, sizeof fibres, "fibres.Bfloat");
  PathOf(labels, sizeof labels, "labels.csv");
  PathOf(groups, sizeof groups, "groups.csv");
  PathOf(names, sizeof names, "names.txt");
  PathOf(missing, sizeof missing, "missing.txt");
  snprintf(prefix, sizeof prefix, "%s/tract_", folder);

  registerCallback(CountLine);

  /* Step 1: signatures. Needs the NIfTI reader, which the library registers. */
  CHECK(genConnectivitySig(list, signatures, fibres));
  CHECK(CountLines("signatures.csv", NULL, 0) == records);

  /* Step 2: clustering; its log lines come to the callback. */
  CHECK(genAdaptiveCluster(signatures, folder, labels));
  CHECK(CountLines("labels.csv", labelValues, records) == records);
  CHECK(callbackLines > 0);
  for (i = 0; i < records; ++i)
  {
    CHECK(labelValues[i] >= -1 && labelValues[i] < 200);
  }
  CHECK(labelValues[records - 1] == -1); /* the record without points */

  /* Step 3: every cluster label in one group "all". */
  offset = 0;
  for (i = 0; i < 200; ++i)
  {
    offset += snprintf(groupsText + offset, sizeof groupsText - (size_t)offset, i == 0 ? "%d" : ",%d", i);
  }
  snprintf(groupsText + offset, sizeof groupsText - (size_t)offset, "\n");
  WriteText("groups.csv", groupsText);
  WriteText("names.txt", "all\n");
  CHECK(extractTracts(prefix, "", groups, names, labels, fibres));
  for (i = 0; i < records; ++i)
  {
    if (labelValues[i] >= 0)
      expectedBytes += recordBytes[i];
  }
  CHECK(expectedBytes > 0);
  CHECK(FileSize("tract_all.Bfloat") == expectedBytes);

  /* A missing input is a failure, and so is a NULL argument. */
  CHECK(!genConnectivitySig(missing, signatures, fibres));
  CHECK(!genAdaptiveCluster(missing, folder, labels));
  CHECK(!extractTracts(prefix, "", groups, names, labels, missing));
  CHECK(!genConnectivitySig(list, NULL, fibres));
  registerCallback(NULL);

  dlclose(library);
  RemoveFolder();
  if (failures != 0)
  {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("libSpindrelCore passed through dlopen\n");
  return 0;
}
