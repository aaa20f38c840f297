/*
 * libQeRepairReport: the file-health report of one damaged video, photo or document.
 *
 * Plain C interface. The library inspects the file it is given read-only (it never writes,
 * moves or locks it), keeps no handle or state between calls and logs nothing. Any number of
 * threads may call qe_repair_report_analyze at once, each with its own arguments.
 *
 * FFmpeg keeps its log callback and its allocation cap per process. On its first analysis the
 * library installs a log callback that drops the lines of its own FFmpeg calls (made on the
 * analysing thread) and hands every other line to FFmpeg's default callback, so the host's log
 * level and flags apply as before; a host that wants a callback of its own installs it after its
 * first analysis (the analyses' lines then reach it too). It also caps any one FFmpeg allocation
 * at 256 MiB (av_max_alloc), which no real picture or packet comes near.
 */
#ifndef QE_REPAIR_REPORT_SDK_H
#define QE_REPAIR_REPORT_SDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QE_REPAIR_REPORT_API __attribute__((visibility("default")))
#else
#define QE_REPAIR_REPORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Options of one analysis: 24 bytes, little-endian, naturally aligned. Set structSize to
 * sizeof(qe_repair_report_options); a larger value is accepted and the bytes beyond the first
 * 24 are ignored. Every count left at 0 takes its default.
 */
typedef struct qe_repair_report_options {
    uint64_t structSize;      /* at least 24 */
    uint32_t timeoutMs;       /* time budget of the whole analysis; 0 means 5000 */
    uint32_t samplePoints;    /* positions the media probe decodes at; 0 means 3 */
    uint32_t framesPerSample; /* frames decoded at each position; 0 means 5 */
    uint32_t reserved;        /* passed through, never read */
} qe_repair_report_options;

#ifdef __cplusplus
static_assert(sizeof(qe_repair_report_options) == 24, "the options record is 24 bytes");
#else
_Static_assert(sizeof(qe_repair_report_options) == 24, "the options record is 24 bytes");
#endif

/* Result codes of qe_repair_report_analyze. */
enum {
    QE_REPAIR_REPORT_OK = 0,               /* the report was written into out */
    QE_REPAIR_REPORT_INVALID_ARGUMENT = 1, /* path null or empty, outRequired null, out null with
                                              outSize > 0, or structSize below 24 */
    QE_REPAIR_REPORT_NOT_A_FILE = 2,       /* the path cannot be examined or is not a regular file
                                              (symbolic links count as their target) */
    QE_REPAIR_REPORT_UNSUPPORTED = 3,      /* no extension, or one the analyzer does not know
                                              (audio files always end here) */
    QE_REPAIR_REPORT_BUFFER_TOO_SMALL = 4, /* out is null or shorter than the report; *outRequired
                                              holds the size needed, terminating zero included */
    QE_REPAIR_REPORT_READ_FAILED = 5,      /* the file cannot be opened, or reading it failed */
    QE_REPAIR_REPORT_INTERNAL_FAILURE = 6  /* the analyzer failed (for example, out of memory) */
};

/*
 * Analyses the file at path (a NUL-terminated byte string, UTF-8 by convention) and writes its
 * JSON report, NUL-terminated, into out. options may be null for the defaults. out may be null
 * only with outSize 0, which makes the call a size query. *outRequired is written only when the
 * result is 0 or 4; after any other result it keeps the caller's value and out is untouched.
 * Every call analyses the file afresh: a retry after 4 repeats the analysis, and when the time
 * budget cut the first run short the second report may differ.
 * A run cut short (by timeoutMs, or by a probe's read limit on a huge file) is no failure: its
 * report ends with "analysis":{"status":"partial","timeout":...,"readLimit":...,
 * "finishedStages":[...],"unfinishedStages":[...]}, and its issues are only those the finished
 * stages found, so a host can show the file as not fully checked rather than as damaged. A
 * complete report has no "analysis" key.
 */
QE_REPAIR_REPORT_API int32_t qe_repair_report_analyze(const char* path,
                                                      const qe_repair_report_options* options,
                                                      char* out, size_t outSize,
                                                      size_t* outRequired);

/* Returns 1 if either text is null or empty, otherwise 0. Stores nothing; optional. */
QE_REPAIR_REPORT_API int32_t qe_repair_report_init(const char* first, const char* second);

/* Does nothing; present for hosts that pair it with qe_repair_report_init. */
QE_REPAIR_REPORT_API void qe_repair_report_deinit(void);

/* The library's version text, "2.0.0.0", owned by the library. */
QE_REPAIR_REPORT_API const char* qe_repair_report_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QE_REPAIR_REPORT_SDK_H */
