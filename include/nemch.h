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
/* Position of the first (FindCAny) or last (FindRevCAny) of the srcLen bytes
 * at src that equals any of the anyOfLen bytes at anyOf, or -1, in *index.
 * The set may hold any byte value, zero included; order and repetitions do
 * not matter; an empty source or an empty set gives -1.
 * StatusNullPointer: src, anyOf or index null. StatusBadLength: srcLen or
 * anyOfLen negative. */
NEMCH_API Status nemsFindCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                                 int32_t anyOfLen, int32_t* index);
NEMCH_API Status nemsFindRevCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                                    int32_t anyOfLen, int32_t* index);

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
/* Trimming keeps the range from the first to the last byte that is not
 * trimmed; its bytes go to the start of the output and its length to the
 * length out-parameter. An empty kept range writes no byte and length 0.
 * Output is never zero-terminated and nothing past the kept length is
 * written. */

/* Removes leading and trailing bytes equal to value from the srcLen bytes at
 * src into dst (at least srcLen bytes). dst must not overlap src, except that
 * dst == src trims in place exactly as nemsTrimC_8u_I.
 * StatusNullPointer: src, dst or dstLen null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsTrimC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, uint8_t* dst,
                              int32_t* dstLen);

/* In-place form: trims the *len bytes at srcDst, moves the kept bytes to the
 * start of srcDst and stores their number in *len. Bytes from the new length
 * to the old one keep their values.
 * StatusNullPointer: srcDst or len null. StatusBadLength: *len < 0. */
NEMCH_API Status nemsTrimC_8u_I(uint8_t* srcDst, int32_t* len, uint8_t value);

/* Removes bytes that belong to the trimSetLen bytes at trimSet (any byte
 * value; order and repetitions do not matter) from both ends (TrimCAny), the
 * start only (TrimStartCAny) or the end only (TrimEndCAny) of the srcLen bytes
 * at src, into dst (at least srcLen bytes, not overlapping src). An empty set
 * trims nothing.
 * StatusNullPointer: src, trimSet, dst or dstLen null. StatusBadLength:
 * srcLen or trimSetLen negative. */
NEMCH_API Status nemsTrimCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                 int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);
NEMCH_API Status nemsTrimStartCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                      int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);
NEMCH_API Status nemsTrimEndCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                    int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);

/* ---- Comparison -------------------------------------------------------- */
/* Compare the first srcLen bytes of src1 and src2 (no terminator is read).
 * nemsCompare_8u: *result = src1[i] - src2[i] (bytes as 0..255) at the first
 * index i where they differ, 0 when all agree (also for srcLen 0).
 * nemsEqual_8u: *result = 1 when all srcLen bytes agree, otherwise 0.
 * nemsCompareIgnoreCaseLatin_8u: as nemsCompare_8u after "A".."Z" (0x41 to
 * 0x5A) on both sides were mapped to "a".."z"; no other byte is changed.
 * StatusNullPointer: src1, src2 or result null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsCompare_8u(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                                int32_t* result);
NEMCH_API Status nemsEqual_8u(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                              int32_t* result);
NEMCH_API Status nemsCompareIgnoreCaseLatin_8u(const uint8_t* src1, const uint8_t* src2,
                                               int32_t srcLen, int32_t* result);

/* ---- Latin case mapping ------------------------------------------------ */
/* Map the 26 ASCII letters of srcLen bytes to small (Lowercase) or capital
 * (Uppercase) letters; every other byte, 0x80 to 0xFF included, is copied
 * unchanged. The out-of-place forms write srcLen bytes to dst, which must not
 * overlap src unless it is src itself; the _I forms rewrite srcDst.
 * StatusNullPointer: src, dst or srcDst null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsLowercaseLatin_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen);
NEMCH_API Status nemsUppercaseLatin_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen);
NEMCH_API Status nemsLowercaseLatin_8u_I(uint8_t* srcDst, int32_t srcLen);
NEMCH_API Status nemsUppercaseLatin_8u_I(uint8_t* srcDst, int32_t srcLen);

/* ---- Joining, splitting and editing ------------------------------------ */
/* dst receives the src1Len bytes of src1 followed by the src2Len bytes of
 * src2. No terminating zero is written. The ranges must not overlap dst.
 * StatusNullPointer: src1, src2 or dst null. StatusBadLength: a length < 0. */
NEMCH_API Status nemsConcat_8u(const uint8_t* src1, int32_t src1Len, const uint8_t* src2,
                               int32_t src2Len, uint8_t* dst);

/* dst receives the listCount strings srcList[k] (srcLenList[k] bytes each)
 * one after another; nemsConcatC_8u_D2L writes the byte delim between
 * neighbouring strings (listCount - 1 times). Elements are checked as they
 * are written, so on an element error the elements before it (and their
 * delimiters) are already in dst.
 * StatusNullPointer: srcList, srcLenList or dst null, or srcList[k] null.
 * StatusBadSize: listCount < 1 (nothing written).
 * StatusBadLength: srcLenList[k] < 0. */
NEMCH_API Status nemsConcat_8u_D2L(const uint8_t* const* srcList, const int32_t* srcLenList,
                                   int32_t listCount, uint8_t* dst);
NEMCH_API Status nemsConcatC_8u_D2L(const uint8_t* const* srcList, const int32_t* srcLenList,
                                    int32_t listCount, uint8_t delim, uint8_t* dst);

/* Splits the srcLen bytes of src at each byte delim into at most *dstCount
 * pieces: piece k goes to dstList[k], whose capacity dstLenList[k] gives on
 * entry and which receives the piece's length on return. Consecutive
 * delimiters give empty pieces, a trailing delimiter gives no empty last
 * piece, an empty source gives no piece. On return *dstCount is the number
 * of pieces. Slots are checked as they are filled (earlier pieces stay
 * written and *dstCount is unchanged on a slot error).
 * StatusSplitIncomplete (warning): every slot used while source bytes remain;
 * it takes precedence over StatusPieceTruncated (warning): a piece longer
 * than its slot was cut to the slot's capacity.
 * StatusNullPointer: src, dstList, dstLenList or dstCount null, or a slot
 * pointer null. StatusBadLength: srcLen < 0 or a slot capacity < 0.
 * StatusBadSize: *dstCount < 1. */
NEMCH_API Status nemsSplitC_8u_D2L(const uint8_t* src, int32_t srcLen, uint8_t delim,
                                   uint8_t* const* dstList, int32_t* dstLenList, int32_t* dstCount);

/* dst receives the first startIndex bytes of src, the insertionLen bytes of
 * insertion, then the rest of src (srcLen + insertionLen bytes). dst may
 * equal src when the buffer has room.
 * StatusNullPointer: src, insertion or dst null. StatusBadLength: srcLen,
 * insertionLen or startIndex < 0, or startIndex > srcLen. */
NEMCH_API Status nemsInsert_8u(const uint8_t* src, int32_t srcLen, const uint8_t* insertion,
                               int32_t insertionLen, uint8_t* dst, int32_t startIndex);

/* Inserts the insertionLen bytes of insertion into the *srcDstLen bytes of
 * srcDst at startIndex, in place, and adds insertionLen to *srcDstLen; the
 * buffer must have room for the longer string.
 * StatusNullPointer: insertion, srcDst or srcDstLen null.
 * StatusBadLength: insertionLen, *srcDstLen or startIndex < 0, startIndex >
 * *srcDstLen, or the new length would exceed INT32_MAX (nothing changed). */
NEMCH_API Status nemsInsert_8u_I(const uint8_t* insertion, int32_t insertionLen, uint8_t* srcDst,
                                 int32_t* srcDstLen, int32_t startIndex);

/* dst receives src without the removeLen bytes at startIndex (srcLen -
 * removeLen bytes).
 * StatusNullPointer: src or dst null. StatusBadLength: removeLen or
 * startIndex < 0, or startIndex + removeLen > srcLen. */
NEMCH_API Status nemsRemove_8u(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t startIndex,
                               int32_t removeLen);

/* Removes the removeLen bytes at startIndex from the *srcDstLen bytes of
 * srcDst, in place, and subtracts removeLen from *srcDstLen.
 * StatusNullPointer: srcDst or srcDstLen null. StatusBadLength: removeLen,
 * *srcDstLen or startIndex < 0, or startIndex + removeLen > *srcDstLen. */
NEMCH_API Status nemsRemove_8u_I(uint8_t* srcDst, int32_t* srcDstLen, int32_t startIndex,
                                 int32_t removeLen);

/* dst[i] = newValue where src[i] == oldValue, else src[i], for srcLen bytes;
 * src may equal dst.
 * StatusNullPointer: src or dst null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsReplaceC_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen, uint8_t oldValue,
                                 uint8_t newValue);

/* ---- Hashes ------------------------------------------------------------ */
/* 32-bit hashes of srcLen code units at src (bytes for _8u32u, 16-bit units
 * for _16u32u), taken as unsigned values, all arithmetic modulo 2^32; the hash
 * goes to *result.
 *  Hash:     h = 0,    then h = (h << 1) ^ u for each unit.
 *  HashSJ2:  h = 0,    then h = h * 31 + u for each unit.
 *  HashMSCS: h = 5381, then h = (h * 33) ^ u for each unit, stopping at the
 *            first unit equal to 0, which is not hashed.
 * StatusNullPointer: src or result null. StatusBadLength: srcLen < 0. */
NEMCH_API Status nemsHash_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
NEMCH_API Status nemsHash_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);
NEMCH_API Status nemsHashSJ2_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
NEMCH_API Status nemsHashSJ2_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);
NEMCH_API Status nemsHashMSCS_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
NEMCH_API Status nemsHashMSCS_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);

/* ---- UTF-8 / UTF-16 conversion ----------------------------------------- */
/* Convert UTF-8 bytes to UTF-16 units (8u16u) or back (16u8u).
 * *srcLen: in, the input units available; out, the units consumed.
 * *dstLen: in, the output capacity in units; out, the units written.
 * bigEndian nonzero: the UTF-16 units are byte-swapped (big-endian).
 * Lenient: a malformed UTF-8 sequence converts its lead byte to the code point
 * of the same value and goes on after it; five- and six-byte forms, values
 * above 0x10FFFF (bits beyond a surrogate pair's 20 dropped) and encoded or
 * lone surrogates pass through. Conversion stops before the first character
 * whose whole encoding does not fit; a character is never split, and the
 * caller continues from src + *srcLen.
 * StatusNullPointer: src, srcLen, dst or dstLen null. StatusBadLength:
 * *srcLen or *dstLen negative (nothing written). Otherwise StatusOk. */
NEMCH_API Status nemsConvertUTF_8u16u(const uint8_t* src, int32_t* srcLen, uint16_t* dst,
                                      int32_t* dstLen, int32_t bigEndian);
NEMCH_API Status nemsConvertUTF_16u8u(const uint16_t* src, int32_t* srcLen, uint8_t* dst,
                                      int32_t* dstLen, int32_t bigEndian);

/* ---- Regular expressions ----------------------------------------------- */
/* A compiled pattern: a caller-allocated block of the size nemsRegExpGetSize
 * reports, filled by nemsRegExpInit. Opaque here; its layout is fixed (a
 * 32-byte header, the matcher's work areas, nodes and a literal pool). It holds
 * addresses into itself, so it must not be moved or copied bytewise. */
typedef struct RegExpState RegExpState;

/* Size in bytes of the state block for the zero-terminated pattern:
 * 24 * strlen(pattern) + 48056, in *size. The pattern is not examined beyond
 * its length.
 * StatusNullPointer: pattern or size null. StatusBadLength: the pattern is
 * so long (over 89476482 bytes) that the size does not fit in int32_t. */
NEMCH_API Status nemsRegExpGetSize(const uint8_t* pattern, int32_t* size);

/* Compiles the zero-terminated pattern into state, a block of at least the
 * size nemsRegExpGetSize reports. options: zero-terminated letters from
 * "gimsx" (any order, repeats allowed), or NULL for none. On success the
 * match limit is 10000 and the subject format 1 (UTF-8), and *errOffset is
 * not written. On a compile error *errOffset receives the 0-based byte offset
 * in the pattern where the error was found, and the state must not be used.
 * StatusNullPointer: pattern, state or errOffset null. StatusBadLength: the
 * pattern is too long for its size to fit in int32_t.
 * StatusRegExpBadOption: a letter outside "gimsx" (*errOffset 0).
 * StatusRegExpBadEscape, StatusRegExpBadClass, StatusRegExpBadReference,
 * StatusRegExpBadSyntax, StatusRegExpBadQuantifier: the pattern is malformed. */
NEMCH_API Status nemsRegExpInit(const uint8_t* pattern, const char* options, RegExpState* state,
                                int32_t* errOffset);

/* Sets the backtracking budget of a compiled state (0 allowed). Set it after
 * nemsRegExpInit, which resets it to 10000. The state is not otherwise
 * examined.
 * StatusNullPointer: state null. StatusBadLength: limit < 0. */
NEMCH_API Status nemsRegExpSetMatchLimit(int32_t limit, RegExpState* state);

/* Sets how searches step through the subject: 1 UTF-8 (the default after
 * nemsRegExpInit), 0 single bytes. The state is not otherwise examined.
 * StatusNullPointer: state null. StatusBadFormat: format neither 0 nor 1
 * (nothing written). */
NEMCH_API Status nemsRegExpSetFormat(int32_t format, RegExpState* state);

/* Searches the subject src[0, srcLen) with a compiled pattern. spans receives
 * the matches, *spanCount gives its capacity in records on entry and the
 * number stored on return.
 * Without option g: the first match, slot 0 the whole match and slots 1 to
 * n - 1 its capturing groups (start NULL and length -1 for a group that took
 * no part); *spanCount 0 when nothing matched.
 * With option g: every match in turn, each as its capturing groups only, or
 * as the whole match when the pattern has no groups; after an empty match the
 * search also tries a one-character match at the same place, then resumes one
 * character further on.
 * StatusRegExpFewerSpans (warning): the array could not hold every span of
 * one match; the spans stored are valid.
 * StatusNullPointer: src, state, spans or spanCount null. StatusBadLength:
 * srcLen < 0. StatusBadSize: *spanCount < 1. StatusRegExpBadState: state is
 * not a compiled pattern. StatusRegExpMatchLimit: the match limit ran out
 * (spans and count are then meaningless). The search writes the state's work
 * areas: one state serves one search at a time. */
NEMCH_API Status nemsRegExpFind_8u(const uint8_t* src, int32_t srcLen, RegExpState* state,
                                   MatchSpan* spans, int32_t* spanCount);

/* A parsed replacement template: a caller-allocated block of the size
 * nemsRegExpReplaceGetSize reports, filled by nemsRegExpReplaceInit. It points
 * into the template text, which must outlive it unchanged, and into itself,
 * so it must not be moved or copied bytewise. */
typedef struct RegExpReplaceState RegExpReplaceState;

/* Size in bytes of the replacement state for the zero-terminated template,
 * 16 + 16 * strlen(templateText), in *size; 16 for a NULL template.
 * StatusNullPointer: size null. StatusBadLength: the template is so long that
 * the size does not fit in int32_t. */
NEMCH_API Status nemsRegExpReplaceGetSize(const uint8_t* templateText, int32_t* size);

/* Parses the zero-terminated template: "$&" or "$N" (decimal, N >= 1) insert
 * the whole match or group N; a backslash is dropped and takes the next byte
 * as it comes; every other byte is literal. A NULL template replaces each
 * match with nothing.
 * StatusNullPointer: replaceState null. StatusBadLength: the template is too
 * long for its size to fit in int32_t. StatusRegExpBadReference: "$" not
 * followed by "&" or a number of at least 1 (the state must not be used). */
NEMCH_API Status nemsRegExpReplaceInit(const uint8_t* templateText, RegExpReplaceState* replaceState);

/* Copies src to dst, replacing the first match (every match with option g)
 * by the expanded template. In: *srcLen the source length, *dstLen the
 * capacity of dst, *spanCount the capacity of spans (the search's work array).
 * Out: *srcLen the source bytes consumed, *dstLen the bytes written,
 * *spanCount the spans the search stored. With a match, every piece (the text
 * before a match, each template element, the text after the last match) is
 * written only when at least one byte of dst stays free after it; when one
 * does not fit the work stops at a boundary (the source start, a match's
 * start or end), so the caller can continue from src + *srcLen. Bytes of an
 * expansion that was abandoned may stand in dst beyond *dstLen. Without a
 * match the source is copied as far as dst holds it. dst must not overlap src.
 * Returns the search's status (StatusOk, StatusRegExpFewerSpans, or its
 * errors, after which the source is copied unchanged as far as it fits).
 * StatusNullPointer: a pointer argument null. StatusBadSize: *srcLen < 1 or
 * *dstLen < 1. */
NEMCH_API Status nemsRegExpReplace_8u(const uint8_t* src, int32_t* srcLen, uint8_t* dst, int32_t* dstLen,
                                      MatchSpan* spans, int32_t* spanCount, RegExpState* state,
                                      const RegExpReplaceState* replaceState);

#ifdef __cplusplus
}
#endif

#endif /* NEMCH_H */
