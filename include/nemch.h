/**
 * @file nemch.h
 * @brief nemch: exact, allocation-free byte-string primitives and a Perl-style
 * regular-expression engine.
 *
 * The one public header of the library, plain C99 (also usable from C++).
 *
 * Conventions shared by every function below:
 *  - Every function except nemchGetLibVersion() returns a ::Status: 0
 *    (::StatusOk) on success, a positive warning that comes with a usable
 *    result, or a negative error.
 *  - Arguments are checked in a fixed order and the first failure is
 *    returned: null pointers (::StatusNullPointer), then negative lengths
 *    (::StatusBadLength), then counts that must be at least 1
 *    (::StatusBadSize), then object contents and selectors. A failed check
 *    writes no output.
 *  - Lengths and positions are signed 32-bit byte counts. A position of -1
 *    means "not found" and comes with ::StatusOk.
 *  - The library allocates nothing, keeps no mutable global state and may be
 *    called from any number of threads, as long as calls do not share an
 *    output buffer or a state object.
 *  - Output is never zero-terminated unless a function says so.
 */
#ifndef NEMCH_H
#define NEMCH_H

#include <stdint.h>

/** @cond NEMCH_INTERNAL */
#if defined(_WIN32)
#  if defined(NEMCH_BUILDING)
#    define NEMCH_API
#  else
#    define NEMCH_API __declspec(dllimport)
#  endif
#else
#  define NEMCH_API __attribute__((visibility("default")))
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

/**
 * @defgroup status Status codes
 * @brief The result of every export except nemchGetLibVersion().
 * @{
 */

/** Result of a call: 0 success, positive warning (the result is usable),
 *  negative error (nothing, or only the documented part, was written). */
typedef int32_t Status;

/** The values a ::Status takes; the library returns no others. */
enum {
    StatusOk = 0,                 /**< The operation was carried out; also a search that found nothing. */
    /* Warnings: the result delivered is usable. */
    StatusRegExpFewerSpans = 12,  /**< Warning: the span array was too small for all spans of one match; the spans stored are valid. */
    StatusSplitIncomplete = 26,   /**< Warning: splitting used every output slot while source bytes remained. */
    StatusPieceTruncated = 27,    /**< Warning: splitting cut at least one piece to its slot's capacity. */
    /* Errors. */
    StatusBadSize = -6,           /**< A count, capacity or length that must be at least 1 is smaller. */
    StatusBadFormat = -7,         /**< A selector lies outside its allowed set. */
    StatusNullPointer = -8,       /**< A required pointer, or a pointer in a list, is null. */
    StatusBadLength = -15,        /**< A negative length, or a position or range outside its string. */
    StatusRegExpBadEscape = -183,     /**< Pattern: `\x{...}` without its closing brace, or a malformed or unknown `\p` or `\P` property. */
    StatusRegExpBadClass = -184,      /**< Pattern: bracket class not terminated, reversed range, misused or unknown "[:name:]". */
    StatusRegExpBadReference = -185,  /**< Pattern: back-reference or condition naming a group that does not exist; template: malformed "$" reference. */
    StatusRegExpBadSyntax = -186,     /**< Pattern: unbalanced or too deeply nested parentheses, too many groups, unknown "(?" construct, variable-length lookbehind, bad conditional, empty class. */
    StatusRegExpBadQuantifier = -187, /**< Pattern: quantifier with nothing to repeat, after a quantifier, or with bounds above 65535 or reversed. */
    StatusRegExpMatchLimit = -188,    /**< The match limit of the pattern state ran out before the search finished. */
    StatusRegExpBadState = -189,      /**< The pattern state does not hold a compiled pattern. */
    StatusRegExpBadOption = -190      /**< The option string holds a letter other than g, i, m, s, x. */
};

/** @} */

/* ---- Shared records ---------------------------------------------------- */

/**
 * @defgroup records Shared records
 * @brief The version record and the span of a match.
 * @{
 */

/** The library's constant version record (48 bytes). */
typedef struct LibVersion {
    int32_t major;           /**< 2018 */
    int32_t minor;           /**< 0 */
    int32_t update;          /**< 3 */
    int32_t revision;        /**< 58644 */
    char cpuCode[4];         /**< "q3" and two zero bytes: the processor family the build is tuned for */
    uint32_t reserved;       /**< zero */
    const char* name;        /**< the library's name, zero-terminated */
    const char* versionText; /**< "major.minor.update (rREVISION)", zero-terminated */
    const char* buildDate;   /**< "Mmm dd yyyy" (a blank before a one-digit day), zero-terminated */
} LibVersion;

/** One match or capture group (16 bytes). A group that took no part in the
 *  match has start NULL and length -1. */
typedef struct MatchSpan {
    const uint8_t* start;    /**< address of the first byte inside the subject (an address, not an offset) */
    int32_t length;          /**< length in bytes, or -1 for a group that took no part */
    int32_t reserved;        /**< never written by the library */
} MatchSpan;

/** @} */

/* ---- Version ----------------------------------------------------------- */

/**
 * @defgroup version Version
 * @{
 */

/** @brief The library's constant version record.
 *
 * Never NULL, always the same pointer, from every thread. The record and its
 * texts must not be changed or freed.
 * @return the version record. */
NEMCH_API const LibVersion* nemchGetLibVersion(void);

/** @} */

/* ---- Single-byte search ------------------------------------------------ */

/**
 * @defgroup findc Single-byte search
 * @brief First or last position of one byte value.
 * @{
 */

/** @brief Position of the first byte equal to value, or -1.
 * @param[in]  src    the bytes to search
 * @param[in]  srcLen number of bytes at src (0 gives -1)
 * @param[in]  value  the byte to look for
 * @param[out] index  receives the position, or -1 when value does not occur
 * @return ::StatusOk; ::StatusNullPointer when src or index is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsFindC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);

/** @brief Position of the last byte equal to value, or -1.
 * @param[in]  src    the bytes to search
 * @param[in]  srcLen number of bytes at src (0 gives -1)
 * @param[in]  value  the byte to look for
 * @param[out] index  receives the position, or -1 when value does not occur
 * @return ::StatusOk; ::StatusNullPointer when src or index is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsFindRevC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);

/** @brief As nemsFindC_8u() on the bytes of a zero-terminated string.
 *
 * Value 0 gives the position of the terminating zero.
 * @param[in]  src   zero-terminated string
 * @param[in]  value the byte to look for
 * @param[out] index receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src or index is null;
 *         ::StatusBadLength when src is 2^31 bytes or longer. */
NEMCH_API Status nemsFindC_Z_8u(const uint8_t* src, uint8_t value, int32_t* index);

/** @} */

/* ---- Byte-set search --------------------------------------------------- */

/**
 * @defgroup findany Byte-set search
 * @brief First or last byte that belongs to a set of byte values.
 *
 * The set may hold any byte value, zero included; order and repetitions do
 * not matter; an empty source or an empty set gives -1. On processors with
 * SSE4.2 (asked of the core library on every call with a set of at most 80
 * bytes) the string-compare instructions are used; the results are the same
 * either way.
 * @{
 */

/** @brief Position of the first byte of src that belongs to the set, or -1.
 * @param[in]  src      the bytes to search
 * @param[in]  srcLen   number of bytes at src
 * @param[in]  anyOf    the set's bytes
 * @param[in]  anyOfLen number of bytes at anyOf
 * @param[out] index    receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src, anyOf or index is null;
 *         ::StatusBadLength when srcLen or anyOfLen is negative. */
NEMCH_API Status nemsFindCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                                 int32_t anyOfLen, int32_t* index);

/** @brief Position of the last byte of src that belongs to the set, or -1.
 * @param[in]  src      the bytes to search
 * @param[in]  srcLen   number of bytes at src
 * @param[in]  anyOf    the set's bytes
 * @param[in]  anyOfLen number of bytes at anyOf
 * @param[out] index    receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src, anyOf or index is null;
 *         ::StatusBadLength when srcLen or anyOfLen is negative. */
NEMCH_API Status nemsFindRevCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                                    int32_t anyOfLen, int32_t* index);

/** @} */

/* ---- Substring search -------------------------------------------------- */

/**
 * @defgroup find Substring search
 * @brief First or last occurrence of a byte string.
 *
 * An empty pattern is never found. Matches may overlap.
 * @{
 */

/** @brief Smallest position at which pattern occurs in src, or -1.
 * @param[in]  src        the bytes to search
 * @param[in]  srcLen     number of bytes at src
 * @param[in]  pattern    the bytes to look for
 * @param[in]  patternLen number of bytes at pattern (0 is never found)
 * @param[out] index      receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src, pattern or index is null;
 *         ::StatusBadLength when srcLen or patternLen is negative. */
NEMCH_API Status nemsFind_8u(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                             int32_t patternLen, int32_t* index);

/** @brief Largest position at which pattern occurs in src, or -1.
 * @param[in]  src        the bytes to search
 * @param[in]  srcLen     number of bytes at src
 * @param[in]  pattern    the bytes to look for
 * @param[in]  patternLen number of bytes at pattern (0 is never found)
 * @param[out] index      receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src, pattern or index is null;
 *         ::StatusBadLength when srcLen or patternLen is negative. */
NEMCH_API Status nemsFindRev_8u(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                                int32_t patternLen, int32_t* index);

/** @brief As nemsFind_8u() on two zero-terminated strings.
 * @param[in]  src     zero-terminated string to search
 * @param[in]  pattern zero-terminated string to look for (empty: never found)
 * @param[out] index   receives the position, or -1
 * @return ::StatusOk; ::StatusNullPointer when src, pattern or index is null;
 *         ::StatusBadLength when a string is 2^31 bytes or longer. */
NEMCH_API Status nemsFind_Z_8u(const uint8_t* src, const uint8_t* pattern, int32_t* index);

/** @} */

/* ---- Trimming ---------------------------------------------------------- */

/**
 * @defgroup trim Trimming
 * @brief A byte, or the bytes of a set, removed from the ends of a string.
 *
 * Trimming keeps the range from the first to the last byte that is not
 * trimmed; its bytes go to the start of the output and its length to the
 * length out-parameter. An empty kept range writes no byte and length 0.
 * Nothing past the kept length is written.
 * @{
 */

/** @brief Removes leading and trailing bytes equal to value.
 *
 * dst must not overlap src, except that dst == src trims in place exactly as
 * nemsTrimC_8u_I().
 * @param[in]  src    the bytes to trim
 * @param[in]  srcLen number of bytes at src
 * @param[in]  value  the byte to remove
 * @param[out] dst    receives the kept bytes (room for srcLen bytes)
 * @param[out] dstLen receives the number of kept bytes
 * @return ::StatusOk; ::StatusNullPointer when src, dst or dstLen is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsTrimC_8u(const uint8_t* src, int32_t srcLen, uint8_t value, uint8_t* dst,
                              int32_t* dstLen);

/** @brief In-place form of nemsTrimC_8u().
 *
 * The kept bytes move to the start of srcDst; bytes from the new length to
 * the old one keep their values.
 * @param[in,out] srcDst the bytes to trim
 * @param[in,out] len    in: number of bytes at srcDst; out: the kept length
 * @param[in]     value  the byte to remove
 * @return ::StatusOk; ::StatusNullPointer when srcDst or len is null;
 *         ::StatusBadLength when *len < 0. */
NEMCH_API Status nemsTrimC_8u_I(uint8_t* srcDst, int32_t* len, uint8_t value);

/** @brief Removes the bytes that belong to a set from both ends.
 *
 * The set may hold any byte value; order and repetitions do not matter; an
 * empty set trims nothing. dst must not overlap src.
 * @param[in]  src        the bytes to trim
 * @param[in]  srcLen     number of bytes at src
 * @param[in]  trimSet    the set's bytes
 * @param[in]  trimSetLen number of bytes at trimSet
 * @param[out] dst        receives the kept bytes (room for srcLen bytes)
 * @param[out] dstLen     receives the number of kept bytes
 * @return ::StatusOk; ::StatusNullPointer when src, trimSet, dst or dstLen is
 *         null; ::StatusBadLength when srcLen or trimSetLen is negative. */
NEMCH_API Status nemsTrimCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                 int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);

/** @brief As nemsTrimCAny_8u(), at the start of the string only.
 * @param[in]  src        the bytes to trim
 * @param[in]  srcLen     number of bytes at src
 * @param[in]  trimSet    the set's bytes
 * @param[in]  trimSetLen number of bytes at trimSet
 * @param[out] dst        receives the kept bytes (room for srcLen bytes)
 * @param[out] dstLen     receives the number of kept bytes
 * @return ::StatusOk; ::StatusNullPointer when src, trimSet, dst or dstLen is
 *         null; ::StatusBadLength when srcLen or trimSetLen is negative. */
NEMCH_API Status nemsTrimStartCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                      int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);

/** @brief As nemsTrimCAny_8u(), at the end of the string only.
 * @param[in]  src        the bytes to trim
 * @param[in]  srcLen     number of bytes at src
 * @param[in]  trimSet    the set's bytes
 * @param[in]  trimSetLen number of bytes at trimSet
 * @param[out] dst        receives the kept bytes (room for srcLen bytes)
 * @param[out] dstLen     receives the number of kept bytes
 * @return ::StatusOk; ::StatusNullPointer when src, trimSet, dst or dstLen is
 *         null; ::StatusBadLength when srcLen or trimSetLen is negative. */
NEMCH_API Status nemsTrimEndCAny_8u(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                    int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);

/** @} */

/* ---- Comparison -------------------------------------------------------- */

/**
 * @defgroup compare Comparison
 * @brief Order, equality, and order without regard to ASCII case, of two
 * byte strings of the same length (no terminator is read).
 * @{
 */

/** @brief Byte order of two strings.
 * @param[in]  src1   first string
 * @param[in]  src2   second string
 * @param[in]  srcLen number of bytes compared
 * @param[out] result src1[i] - src2[i] (bytes as 0..255) at the first index i
 *                    where they differ; 0 when all agree (also for srcLen 0)
 * @return ::StatusOk; ::StatusNullPointer when src1, src2 or result is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsCompare_8u(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                                int32_t* result);

/** @brief Equality of two strings.
 * @param[in]  src1   first string
 * @param[in]  src2   second string
 * @param[in]  srcLen number of bytes compared
 * @param[out] result 1 when all srcLen bytes agree, otherwise 0
 * @return ::StatusOk; ::StatusNullPointer when src1, src2 or result is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsEqual_8u(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                              int32_t* result);

/** @brief Byte order of two strings after mapping "A".."Z" to "a".."z".
 *
 * Only the 26 ASCII capitals (0x41 to 0x5A) are mapped, on both sides; no
 * other byte is changed.
 * @param[in]  src1   first string
 * @param[in]  src2   second string
 * @param[in]  srcLen number of bytes compared
 * @param[out] result as for nemsCompare_8u(), on the mapped bytes
 * @return ::StatusOk; ::StatusNullPointer when src1, src2 or result is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsCompareIgnoreCaseLatin_8u(const uint8_t* src1, const uint8_t* src2,
                                               int32_t srcLen, int32_t* result);

/** @} */

/* ---- Latin case mapping ------------------------------------------------ */

/**
 * @defgroup casemap Latin case mapping
 * @brief The 26 ASCII letters mapped to small or capital letters.
 *
 * Every other byte, 0x80 to 0xFF included, is copied unchanged. The
 * out-of-place forms write srcLen bytes to dst, which must not overlap src
 * unless it is src itself; the _I forms rewrite srcDst.
 * @{
 */

/** @brief ASCII capitals to small letters, into a second buffer.
 * @param[in]  src    the bytes to map
 * @param[out] dst    receives srcLen bytes
 * @param[in]  srcLen number of bytes
 * @return ::StatusOk; ::StatusNullPointer when src or dst is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsLowercaseLatin_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen);

/** @brief ASCII small letters to capitals, into a second buffer.
 * @param[in]  src    the bytes to map
 * @param[out] dst    receives srcLen bytes
 * @param[in]  srcLen number of bytes
 * @return ::StatusOk; ::StatusNullPointer when src or dst is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsUppercaseLatin_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen);

/** @brief ASCII capitals to small letters, in place.
 * @param[in,out] srcDst the bytes to map
 * @param[in]     srcLen number of bytes
 * @return ::StatusOk; ::StatusNullPointer when srcDst is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsLowercaseLatin_8u_I(uint8_t* srcDst, int32_t srcLen);

/** @brief ASCII small letters to capitals, in place.
 * @param[in,out] srcDst the bytes to map
 * @param[in]     srcLen number of bytes
 * @return ::StatusOk; ::StatusNullPointer when srcDst is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsUppercaseLatin_8u_I(uint8_t* srcDst, int32_t srcLen);

/** @} */

/* ---- Joining, splitting and editing ------------------------------------ */

/**
 * @defgroup edit Joining, splitting and editing
 * @brief Strings and lists of strings joined, split at a delimiter, and
 * edited by insertion, removal and byte replacement. No terminating zero is
 * written.
 * @{
 */

/** @brief Joins two strings.
 *
 * The source ranges must not overlap dst.
 * @param[in]  src1    first string
 * @param[in]  src1Len number of bytes at src1
 * @param[in]  src2    second string
 * @param[in]  src2Len number of bytes at src2
 * @param[out] dst     receives src1Len + src2Len bytes
 * @return ::StatusOk; ::StatusNullPointer when src1, src2 or dst is null;
 *         ::StatusBadLength when a length is negative. */
NEMCH_API Status nemsConcat_8u(const uint8_t* src1, int32_t src1Len, const uint8_t* src2,
                               int32_t src2Len, uint8_t* dst);

/** @brief Joins a list of strings.
 *
 * Elements are checked as they are written, so on an element error the
 * elements before it are already in dst.
 * @param[in]  srcList    listCount string addresses
 * @param[in]  srcLenList listCount lengths
 * @param[in]  listCount  number of strings (at least 1)
 * @param[out] dst        receives the strings one after another
 * @return ::StatusOk; ::StatusNullPointer when srcList, srcLenList or dst is
 *         null, or an element's address is; ::StatusBadSize when
 *         listCount < 1 (nothing written); ::StatusBadLength when an
 *         element's length is negative. */
NEMCH_API Status nemsConcat_8u_D2L(const uint8_t* const* srcList, const int32_t* srcLenList,
                                   int32_t listCount, uint8_t* dst);

/** @brief Joins a list of strings with a delimiter byte between neighbours.
 *
 * As nemsConcat_8u_D2L(), with delim written listCount - 1 times, between
 * neighbouring strings.
 * @param[in]  srcList    listCount string addresses
 * @param[in]  srcLenList listCount lengths
 * @param[in]  listCount  number of strings (at least 1)
 * @param[in]  delim      the byte between neighbours
 * @param[out] dst        receives the joined strings
 * @return as nemsConcat_8u_D2L(). */
NEMCH_API Status nemsConcatC_8u_D2L(const uint8_t* const* srcList, const int32_t* srcLenList,
                                    int32_t listCount, uint8_t delim, uint8_t* dst);

/** @brief Splits a string at each delimiter byte into caller-supplied slots.
 *
 * Piece k goes to dstList[k]. Consecutive delimiters give empty pieces, a
 * trailing delimiter gives no empty last piece, an empty source gives no
 * piece. Slots are checked as they are filled (earlier pieces stay written
 * and *dstCount is unchanged on a slot error).
 * @param[in]     src        the bytes to split
 * @param[in]     srcLen     number of bytes at src
 * @param[in]     delim      the delimiter byte
 * @param[in]     dstList    *dstCount slot addresses
 * @param[in,out] dstLenList in: each slot's capacity; out: each piece's length
 * @param[in,out] dstCount   in: number of slots (at least 1); out: number of pieces
 * @return ::StatusOk; ::StatusSplitIncomplete (warning) when every slot was
 *         used while source bytes remained, which takes precedence over
 *         ::StatusPieceTruncated (warning): a piece longer than its slot was
 *         cut to the slot's capacity; ::StatusNullPointer when src, dstList,
 *         dstLenList, dstCount or a slot address is null;
 *         ::StatusBadLength when srcLen or a slot capacity is negative;
 *         ::StatusBadSize when *dstCount < 1. */
NEMCH_API Status nemsSplitC_8u_D2L(const uint8_t* src, int32_t srcLen, uint8_t delim,
                                   uint8_t* const* dstList, int32_t* dstLenList, int32_t* dstCount);

/** @brief Inserts a string into another, into a second buffer.
 *
 * dst receives the first startIndex bytes of src, the insertion, then the
 * rest of src (srcLen + insertionLen bytes). dst may equal src when the
 * buffer has room.
 * @param[in]  src          the string to insert into
 * @param[in]  srcLen       number of bytes at src
 * @param[in]  insertion    the bytes to insert
 * @param[in]  insertionLen number of bytes at insertion
 * @param[out] dst          receives srcLen + insertionLen bytes
 * @param[in]  startIndex   where the insertion goes (0 to srcLen)
 * @return ::StatusOk; ::StatusNullPointer when src, insertion or dst is null;
 *         ::StatusBadLength when srcLen, insertionLen or startIndex is
 *         negative, or startIndex > srcLen. */
NEMCH_API Status nemsInsert_8u(const uint8_t* src, int32_t srcLen, const uint8_t* insertion,
                               int32_t insertionLen, uint8_t* dst, int32_t startIndex);

/** @brief Inserts a string into another, in place.
 *
 * The buffer must have room for the longer string.
 * @param[in]     insertion    the bytes to insert
 * @param[in]     insertionLen number of bytes at insertion
 * @param[in,out] srcDst       the string to insert into
 * @param[in,out] srcDstLen    in: its length; out: the length plus insertionLen
 * @param[in]     startIndex   where the insertion goes (0 to *srcDstLen)
 * @return ::StatusOk; ::StatusNullPointer when insertion, srcDst or srcDstLen
 *         is null; ::StatusBadLength when insertionLen, *srcDstLen or
 *         startIndex is negative, startIndex > *srcDstLen, or the new length
 *         would exceed INT32_MAX (nothing changed). */
NEMCH_API Status nemsInsert_8u_I(const uint8_t* insertion, int32_t insertionLen, uint8_t* srcDst,
                                 int32_t* srcDstLen, int32_t startIndex);

/** @brief Removes a range of bytes, into a second buffer.
 * @param[in]  src        the string
 * @param[in]  srcLen     number of bytes at src
 * @param[out] dst        receives srcLen - removeLen bytes
 * @param[in]  startIndex start of the removed range
 * @param[in]  removeLen  length of the removed range
 * @return ::StatusOk; ::StatusNullPointer when src or dst is null;
 *         ::StatusBadLength when removeLen or startIndex is negative, or
 *         startIndex + removeLen > srcLen. */
NEMCH_API Status nemsRemove_8u(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t startIndex,
                               int32_t removeLen);

/** @brief Removes a range of bytes, in place.
 * @param[in,out] srcDst     the string
 * @param[in,out] srcDstLen  in: its length; out: the length minus removeLen
 * @param[in]     startIndex start of the removed range
 * @param[in]     removeLen  length of the removed range
 * @return ::StatusOk; ::StatusNullPointer when srcDst or srcDstLen is null;
 *         ::StatusBadLength when removeLen, *srcDstLen or startIndex is
 *         negative, or startIndex + removeLen > *srcDstLen. */
NEMCH_API Status nemsRemove_8u_I(uint8_t* srcDst, int32_t* srcDstLen, int32_t startIndex,
                                 int32_t removeLen);

/** @brief Replaces every byte equal to oldValue by newValue.
 *
 * dst[i] = newValue where src[i] == oldValue, else src[i]; src may equal dst.
 * @param[in]  src      the bytes to read
 * @param[out] dst      receives srcLen bytes
 * @param[in]  srcLen   number of bytes
 * @param[in]  oldValue the byte to replace
 * @param[in]  newValue its replacement
 * @return ::StatusOk; ::StatusNullPointer when src or dst is null;
 *         ::StatusBadLength when srcLen < 0. */
NEMCH_API Status nemsReplaceC_8u(const uint8_t* src, uint8_t* dst, int32_t srcLen, uint8_t oldValue,
                                 uint8_t newValue);

/** @} */

/* ---- Hashes ------------------------------------------------------------ */

/**
 * @defgroup hash Hashes
 * @brief 32-bit hashes of strings of 8-bit or 16-bit code units.
 *
 * Units are taken as unsigned values, all arithmetic modulo 2^32:
 *  - Hash:     h = 0,    then h = (h << 1) ^ u for each unit.
 *  - HashSJ2:  h = 0,    then h = h * 31 + u for each unit.
 *  - HashMSCS: h = 5381, then h = (h * 33) ^ u for each unit, stopping at the
 *              first unit equal to 0, which is not hashed.
 *
 * Every hash function returns ::StatusOk, ::StatusNullPointer when src or
 * result is null, or ::StatusBadLength when srcLen < 0.
 * @{
 */

/** @brief Shift-XOR hash of bytes.
 * @param[in]  src    the bytes
 * @param[in]  srcLen number of bytes
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHash_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
/** @brief Shift-XOR hash of 16-bit units.
 * @param[in]  src    the units
 * @param[in]  srcLen number of units
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHash_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);
/** @brief Times-31 hash of bytes.
 * @param[in]  src    the bytes
 * @param[in]  srcLen number of bytes
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHashSJ2_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
/** @brief Times-31 hash of 16-bit units.
 * @param[in]  src    the units
 * @param[in]  srcLen number of units
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHashSJ2_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);
/** @brief Times-33-XOR hash of bytes, up to the first zero byte.
 * @param[in]  src    the bytes
 * @param[in]  srcLen number of bytes
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHashMSCS_8u32u(const uint8_t* src, int32_t srcLen, uint32_t* result);
/** @brief Times-33-XOR hash of 16-bit units, up to the first zero unit.
 * @param[in]  src    the units
 * @param[in]  srcLen number of units
 * @param[out] result receives the hash
 * @return see @ref hash. */
NEMCH_API Status nemsHashMSCS_16u32u(const uint16_t* src, int32_t srcLen, uint32_t* result);

/** @} */

/* ---- UTF-8 / UTF-16 conversion ----------------------------------------- */

/**
 * @defgroup utf UTF-8 and UTF-16 conversion
 * @brief Lenient conversion that stops cleanly when the output is full.
 *
 * A malformed UTF-8 sequence converts its lead byte to the code point of the
 * same value and goes on after it; five- and six-byte forms, values above
 * 0x10FFFF (bits beyond a surrogate pair's 20 dropped) and encoded or lone
 * surrogates pass through. Conversion stops before the first character whose
 * whole encoding does not fit; a character is never split, and the caller
 * continues from src + *srcLen.
 * @{
 */

/** @brief UTF-8 bytes to UTF-16 units.
 * @param[in]     src       UTF-8 bytes
 * @param[in,out] srcLen    in: bytes available; out: bytes consumed
 * @param[out]    dst       receives UTF-16 units
 * @param[in,out] dstLen    in: capacity in units; out: units written
 * @param[in]     bigEndian nonzero: the units are written byte-swapped (big-endian)
 * @return ::StatusOk; ::StatusNullPointer when src, srcLen, dst or dstLen is
 *         null; ::StatusBadLength when *srcLen or *dstLen is negative
 *         (nothing written). */
NEMCH_API Status nemsConvertUTF_8u16u(const uint8_t* src, int32_t* srcLen, uint16_t* dst,
                                      int32_t* dstLen, int32_t bigEndian);

/** @brief UTF-16 units to UTF-8 bytes.
 * @param[in]     src       UTF-16 units
 * @param[in,out] srcLen    in: units available; out: units consumed
 * @param[out]    dst       receives UTF-8 bytes
 * @param[in,out] dstLen    in: capacity in bytes; out: bytes written
 * @param[in]     bigEndian nonzero: the units are read byte-swapped (big-endian)
 * @return ::StatusOk; ::StatusNullPointer when src, srcLen, dst or dstLen is
 *         null; ::StatusBadLength when *srcLen or *dstLen is negative
 *         (nothing written). */
NEMCH_API Status nemsConvertUTF_16u8u(const uint16_t* src, int32_t* srcLen, uint8_t* dst,
                                      int32_t* dstLen, int32_t bigEndian);

/** @} */

/* ---- Regular expressions ----------------------------------------------- */

/**
 * @defgroup regexp Regular expressions
 * @brief A Perl-style backtracking engine: compile a pattern into a
 * caller-allocated state, search subjects, replace matches by a template.
 *
 * The pattern syntax, the options, the template syntax, the match limit and
 * the differences from Perl are described in docs/regex-syntax.md.
 *
 * A search writes the work areas of its ::RegExpState: one compiled state
 * serves one search at a time (threads that share a pattern compile one
 * state each, or serialise their calls). A ::RegExpReplaceState is only read
 * and may be shared.
 * @{
 */

/** A compiled pattern: a caller-allocated block of the size
 *  nemsRegExpGetSize() reports, filled by nemsRegExpInit(). Opaque here; its
 *  layout is fixed (a 32-byte header, the matcher's work areas, nodes and a
 *  literal pool). It holds addresses into itself and into the library's
 *  constant tables, so it must not be moved or copied bytewise (compile it
 *  again instead) and lives no longer than the loaded library. */
typedef struct RegExpState RegExpState;

/** @brief Size in bytes of the state block for a pattern.
 *
 * 24 * strlen(pattern) + 48056. The pattern is not examined beyond its
 * length, so a pattern that nemsRegExpInit() refuses still gets a size.
 * @param[in]  pattern zero-terminated pattern
 * @param[out] size    receives the size in bytes
 * @return ::StatusOk; ::StatusNullPointer when pattern or size is null;
 *         ::StatusBadLength when the pattern is so long (over 89476482
 *         bytes) that the size does not fit in int32_t. */
NEMCH_API Status nemsRegExpGetSize(const uint8_t* pattern, int32_t* size);

/** @brief Compiles a pattern into a state block.
 *
 * On success the match limit is 10000 and the subject format 1 (UTF-8), and
 * *errOffset is not written. The pattern text may be freed or changed as
 * soon as the call returns. After a failure the state must not be used. A
 * state may be compiled again, with any pattern its size allows.
 * @param[in]  pattern   zero-terminated pattern
 * @param[in]  options   zero-terminated letters from "gimsx" (any order,
 *                       repeats allowed), or NULL for none: g all matches,
 *                       i caseless, m multi-line anchors, s dot matches a
 *                       line break, x extended syntax
 * @param[out] state     a block of at least the size nemsRegExpGetSize()
 *                       reports for the pattern
 * @param[out] errOffset on a compile error, receives the 0-based byte offset
 *                       in the pattern where the error was found
 * @return ::StatusOk; ::StatusNullPointer when pattern, state or errOffset is
 *         null; ::StatusBadLength when the pattern is too long for its size
 *         to fit in int32_t; ::StatusRegExpBadOption for a letter outside
 *         "gimsx" (*errOffset 0); ::StatusRegExpBadEscape,
 *         ::StatusRegExpBadClass, ::StatusRegExpBadReference,
 *         ::StatusRegExpBadSyntax or ::StatusRegExpBadQuantifier for a
 *         malformed pattern (errors of parenthesis structure come first,
 *         the others in pattern order). */
NEMCH_API Status nemsRegExpInit(const uint8_t* pattern, const char* options, RegExpState* state,
                                int32_t* errOffset);

/** @brief Sets the backtracking budget of a compiled state.
 *
 * Set it after nemsRegExpInit(), which resets it to 10000. The nesting depth
 * of the matcher is bounded by a quarter of the limit, which also bounds the
 * machine stack a search uses. The state is not otherwise examined.
 * @param[in]     limit the budget (0 allowed: every search that reaches the
 *                      matcher then ends with ::StatusRegExpMatchLimit)
 * @param[in,out] state a compiled state
 * @return ::StatusOk; ::StatusNullPointer when state is null;
 *         ::StatusBadLength when limit < 0. */
NEMCH_API Status nemsRegExpSetMatchLimit(int32_t limit, RegExpState* state);

/** @brief Sets how searches step through the subject.
 *
 * With format 1 (UTF-8, the default after nemsRegExpInit()) a search that
 * gives up at a start position moves on by one whole UTF-8 sequence; with 0
 * it moves on by one byte. Nothing else depends on the format. The state is
 * not otherwise examined.
 * @param[in]     format 1 UTF-8, 0 single bytes
 * @param[in,out] state  a compiled state
 * @return ::StatusOk; ::StatusNullPointer when state is null;
 *         ::StatusBadFormat when format is neither 0 nor 1 (nothing written). */
NEMCH_API Status nemsRegExpSetFormat(int32_t format, RegExpState* state);

/** @brief Searches a subject with a compiled pattern.
 *
 * Without option g: the first match; slot 0 is the whole match and slots 1
 * to n - 1 its capturing groups, in the order of their opening parentheses
 * (start NULL and length -1 for a group that took no part); *spanCount is 0
 * when nothing matched.
 *
 * With option g: every match in turn, each stored as its capturing groups
 * only, or as the whole match when the pattern has no groups; after an empty
 * match the search also tries a one-character match at the same place, then
 * resumes one byte further on.
 * @param[in]     src       the subject
 * @param[in]     srcLen    its length in bytes (0 allowed)
 * @param[in,out] state     a compiled state; its work areas are written
 * @param[out]    spans     receives the spans
 * @param[in,out] spanCount in: capacity of spans in records (at least 1);
 *                          out: number of records stored
 * @return ::StatusOk; ::StatusRegExpFewerSpans (warning) when the array could
 *         not hold every span of one match (the spans stored are valid);
 *         ::StatusNullPointer when src, state, spans or spanCount is null;
 *         ::StatusBadLength when srcLen < 0; ::StatusBadSize when
 *         *spanCount < 1; ::StatusRegExpBadState when state is not a
 *         compiled pattern; ::StatusRegExpMatchLimit when the match limit
 *         ran out (spans and count are then meaningless). */
NEMCH_API Status nemsRegExpFind_8u(const uint8_t* src, int32_t srcLen, RegExpState* state,
                                   MatchSpan* spans, int32_t* spanCount);

/** A parsed replacement template: a caller-allocated block of the size
 *  nemsRegExpReplaceGetSize() reports, filled by nemsRegExpReplaceInit(). It
 *  points into the template text, which must outlive it unchanged, and into
 *  itself, so it must not be moved or copied bytewise. It holds no reference
 *  to a pattern: one template serves any number of patterns and threads. */
typedef struct RegExpReplaceState RegExpReplaceState;

/** @brief Size in bytes of the replacement state for a template.
 *
 * 16 + 16 * strlen(templateText); 16 for a NULL template. The template is
 * not examined beyond its length.
 * @param[in]  templateText zero-terminated template, or NULL
 * @param[out] size         receives the size in bytes
 * @return ::StatusOk; ::StatusNullPointer when size is null;
 *         ::StatusBadLength when the template is so long that the size does
 *         not fit in int32_t. */
NEMCH_API Status nemsRegExpReplaceGetSize(const uint8_t* templateText, int32_t* size);

/** @brief Parses a replacement template.
 *
 * "$&" inserts the whole match and "$N" (decimal, N >= 1, all digits that
 * follow) group N; a group that took no part, or that the pattern does not
 * have, inserts nothing. A backslash is dropped and takes the next byte as it
 * comes (`\$1` still inserts group 1; two backslashes insert nothing). Every other byte
 * is literal. A NULL template replaces each match with nothing.
 * @param[in]  templateText zero-terminated template, or NULL; must stay alive
 *                          and unchanged while the state is used
 * @param[out] replaceState a block of the size nemsRegExpReplaceGetSize()
 *                          reports
 * @return ::StatusOk; ::StatusNullPointer when replaceState is null;
 *         ::StatusBadLength when the template is too long for its size to
 *         fit in int32_t; ::StatusRegExpBadReference when a "$" is not
 *         followed by "&" or a number of at least 1 (the state must not be
 *         used). */
NEMCH_API Status nemsRegExpReplaceInit(const uint8_t* templateText, RegExpReplaceState* replaceState);

/** @brief Copies a subject to dst with the first match (every match with
 * option g) replaced by the expanded template.
 *
 * With a match, every piece (the text before a match, each template
 * element, the text after the last match) is written only when at least one
 * byte of dst stays free after it; when one does not fit the work stops at a
 * boundary (the source start, a match's start or end), so that the output up
 * to *dstLen is complete for the source up to *srcLen and the caller can
 * flush it and continue from src + *srcLen. Bytes of an expansion that was
 * abandoned may stand in dst beyond *dstLen. Without a match the source is
 * copied as far as dst holds it. With option g, only matches whose spans fit
 * in spans are replaced; later matches are copied unchanged. dst must not
 * overlap src.
 * @param[in]     src          the source
 * @param[in,out] srcLen       in: the source length (at least 1); out: the
 *                             source bytes consumed
 * @param[out]    dst          receives the output
 * @param[in,out] dstLen       in: the capacity of dst (at least 1); out: the
 *                             bytes written
 * @param[out]    spans        the search's work array; on return the spans
 *                             the search stored (with option g, all slots of
 *                             each match, the whole match first)
 * @param[in,out] spanCount    in: capacity of spans; out: spans stored
 * @param[in,out] state        a compiled state; its work areas are written
 * @param[in]     replaceState a parsed template
 * @return the search's status: ::StatusOk, ::StatusRegExpFewerSpans, or its
 *         errors (::StatusBadSize for a span capacity below 1,
 *         ::StatusRegExpBadState, ::StatusRegExpMatchLimit), after which the
 *         source is copied unchanged as far as it fits;
 *         ::StatusNullPointer when a pointer argument is null;
 *         ::StatusBadSize when *srcLen < 1 or *dstLen < 1. */
NEMCH_API Status nemsRegExpReplace_8u(const uint8_t* src, int32_t* srcLen, uint8_t* dst, int32_t* dstLen,
                                      MatchSpan* spans, int32_t* spanCount, RegExpState* state,
                                      const RegExpReplaceState* replaceState);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* NEMCH_H */
