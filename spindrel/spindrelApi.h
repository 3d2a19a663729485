#ifndef SPINDREL_API_H
#define SPINDREL_API_H

/*
 * Plain C interface of libSpindrelCore, the fibre-tract connectivity library.
 *
 * A caller may register a text callback, then runs the three steps in this
 * order; they hand their results on through files:
 *   genConnectivitySig  fibre file + track-density image list -> signature CSV
 *   genAdaptiveCluster  signature CSV -> label file (one cluster label per fibre)
 *   extractTracts       label file + cluster groups + group names -> one
 *                       ".Bfloat" fibre file per named group
 *
 * Every path is a NUL-terminated string that the library copies; nothing is
 * returned that the caller must free. Each step returns true when its work
 * was done and false when it stopped (a missing or damaged input, an output
 * that cannot be written, a NULL argument); the reason is in the log. No C++
 * exception leaves these functions. The functions share the log channel and
 * must not run at the same time on several threads.
 *
 * This header compiles as C and as C++.
 */

#if defined(_WIN32)
#define SPINDREL_EXPORT __declspec(dllexport)
#else
#define SPINDREL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C"
{
#else
#include <stdbool.h>
#endif

  /* Receives one log line per call, without line end and without time suffix;
   * the text is valid only during the call. */
  typedef void (*SpindrelTextCallback)(const char* text);

  /* Routes the log lines of the clustering step to the callback; NULL switches
   * them back to standard output. The last registration wins. The lines of
   * signature generation and extraction always go to standard output. */
  SPINDREL_EXPORT void registerCallback(SpindrelTextCallback callback);

  /* One connectivity signature line per fibre record of fibreFile against the
   * track-density images listed in imageListFile, written to outputCsv. */
  SPINDREL_EXPORT bool genConnectivitySig(const char* imageListFile, const char* outputCsv, const char* fibreFile);

  /* Clusters the signatures of signatureCsv with a mixture of 200 multinomial
   * components and writes one label per signature line to outputCsv (-1 for a
   * fibre set aside). templateFolder is accepted and not read. */
  SPINDREL_EXPORT bool genAdaptiveCluster(const char* signatureCsv, const char* templateFolder, const char* outputCsv);

  /* Copies every fibre record of fibreFile into outputPrefix + name + ".Bfloat"
   * of the first group (line of clusterGroupsCsv, named by the same line of
   * groupNamesFile) that lists its label (line of fibreLabelsCsv).
   * reservedPath is accepted and has no effect. */
  SPINDREL_EXPORT bool extractTracts(const char* outputPrefix, const char* reservedPath, const char* clusterGroupsCsv,
                                     const char* groupNamesFile, const char* fibreLabelsCsv, const char* fibreFile);

#ifdef __cplusplus
}
#endif

#endif /* SPINDREL_API_H */
