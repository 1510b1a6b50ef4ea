/*
 * nemch: exact, allocation-free byte-string primitives and a Perl-style
 * regular-expression engine.
 *
 * Conventions shared by every function below:
 *  - Every function except nemchGetLibVersion returns a Status: 0 on success,
 *    a positive warning that comes with a usable result, or a negative error.
 *  - Arguments are checked in a fixed order and the first failure is
 *    returned: null pointers (StatusNullPointer), then negative lengths
 *    (StatusBadLength), then counts that must be at least 1 (StatusBadSize),
 *    then object contents and selectors. A failed check writes no output.
 *  - Lengths and positions are signed 32-bit byte counts. A position of -1
 *    means "not found" and comes with StatusOk.
 *  - The library allocates nothing, keeps no mutable global state and may be
 *    called from any number of threads, as long as calls do not share an
 *    output buffer or a state object.
 */
#ifndef NEMCH_H
#define NEMCH_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(NEMCH_BUILDING)
#    define NEMCH_API
#  else
#    define NEMCH_API __declspec(dllimport)
#  endif
#else
#  define NEMCH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

typedef int32_t Status;

enum {
    StatusOk = 0,
    /* Warnings: the result delivered is usable. */
    StatusRegExpFewerSpans = 12,  /* span array too small for all spans of a match */
    StatusSplitIncomplete = 26,   /* every output slot used while source bytes remained */
    StatusPieceTruncated = 27,    /* at least one piece was cut to its slot's capacity */
    /* Errors. */
    StatusBadSize = -6,           /* count, capacity or length below 1 */
    StatusBadFormat = -7,         /* selector outside its allowed set */
    StatusNullPointer = -8,       /* required pointer (or pointer in a list) is null */
    StatusBadLength = -15,        /* negative length, or position/range outside its string */
    StatusRegExpBadEscape = -183,
    StatusRegExpBadClass = -184,
    StatusRegExpBadReference = -185,
    StatusRegExpBadSyntax = -186,
    StatusRegExpBadQuantifier = -187,
    StatusRegExpMatchLimit = -188,
    StatusRegExpBadState = -189,
    StatusRegExpBadOption = -190
};

/* ---- Shared records ---------------------------------------------------- */

/* The library's constant version record (48 bytes). */
typedef struct LibVersion {
    int32_t major;           /* 2018 */
    int32_t minor;           /* 0 */
    int32_t update;          /* 3 */
    int32_t revision;        /* 58644 */
    char cpuCode[4];         /* "q3" and two zero bytes */
    uint32_t reserved;       /* zero */
    const char* name;        /* library name */
    const char* versionText; /* "major.minor.update (rREVISION)" */
    const char* buildDate;   /* "Mmm dd yyyy" */
} LibVersion;

/* One match or capture group (16 bytes). A group that took no part in the
 * match has start NULL and length -1. */
typedef struct MatchSpan {
    const uint8_t* start;    /* address of the first byte inside the subject */
    int32_t length;          /* length in bytes, or -1 */
    int32_t reserved;        /* never written by the library */
} MatchSpan;

/* ---- Version ----------------------------------------------------------- */

/* Returns the library's constant version record; never NULL, always the same
 * pointer. The record and its texts must not be changed or freed. */
NEMCH_API const LibVersion* nemchGetLibVersion(void);

/* ---- Single-byte search ------------------------------------------------ */
/* Position of the first (FindC) or last (FindRevC) of the srcLen bytes at src
 * equal to value, or -1, in *index.
 * StatusNullPointer: src or index null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsFindC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);
NEMCH_API Status nemsFindRevC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);

/* As nemsFindC_8u on the bytes of the zero-terminated src before its zero;
 * value 0 gives the position of the terminating zero.
 * StatusNullPointer: src or index null. StatusBadLength: src is 2^31 bytes
 * or longer. */
NEMCH_API Status nemsFindC_Z_8u(const uint8_t* src, uint8_t value, int32_t* index);

/* ---- Byte-set search --------------------------------------------------- */
/* @@byte-set-search@@ */

/* ---- Substring search -------------------------------------------------- */
/* Smallest (Find) or largest (FindRev) position at which the patternLen bytes
 * of pattern occur in the srcLen bytes of src, or -1, in *index. An empty
 * pattern is never found. Matches may overlap.
 * StatusNullPointer: src, pattern or index null. StatusBadLength: srcLen or
 * patternLen negative. */
NEMCH_API Status nemsFind_8u(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                             int32_t patternLen, int32_t* index);
NEMCH_API Status nemsFindRev_8u(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                                int32_t patternLen, int32_t* index);

/* As nemsFind_8u on two zero-terminated strings.
 * StatusNullPointer: src, pattern or index null. StatusBadLength: a string is
 * 2^31 bytes or longer. */
NEMCH_API Status nemsFind_Z_8u(const uint8_t* src, const uint8_t* pattern, int32_t* index);

/* ---- Trimming ---------------------------------------------------------- */
/* @@trimming@@ */

/* ---- Comparison -------------------------------------------------------- */
/* @@comparison@@ */

/* ---- Latin case mapping ------------------------------------------------ */
/* @@case-mapping@@ */

/* ---- Joining, splitting and editing ------------------------------------ */
/* @@editing@@ */

/* ---- Hashes ------------------------------------------------------------ */
/* @@hashes@@ */

/* ---- UTF-8 / UTF-16 conversion ----------------------------------------- */
/* @@utf-conversion@@ */

/* ---- Regular expressions ----------------------------------------------- */
/* @@regexp@@ */

#ifdef __cplusplus
}
#endif

#endif /* NEMCH_H */
