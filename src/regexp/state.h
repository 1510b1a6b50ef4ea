// The compiled-pattern block RegExpState: header, the matcher's two work
// areas, the node array and the literal pool, all in one caller-allocated
// block. The layout is fixed; callers and tests may read it directly.
//
//   offset 0       header (eight 32-bit fields)
//   offset 32      1000 GroupRecords of 32 bytes, indexed by group id
//   offset 32032   1000 CaptureRecords of 16 bytes, 0 = the whole match
//   offset 48032   nodeCount nodes of 24 bytes
//   then           the bytes of every NodeByteRun, packed in node order
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "nemch.h"

namespace nemch {

// ---- Sizes and offsets ----------------------------------------------------

inline constexpr int32_t kHeaderSize = 32;
inline constexpr int32_t kGroupRecordCount = 1000;
inline constexpr int32_t kCaptureRecordCount = 1000;
inline constexpr int32_t kGroupAreaOffset = 32;
inline constexpr int32_t kCaptureAreaOffset = 32032;
inline constexpr int32_t kNodeArrayOffset = 48032;
inline constexpr int32_t kNodeSize = 24;

// The block size for a pattern of L bytes is kStateSizeBase + kNodeSize * L:
// the fixed part plus one node slot per pattern byte and one more for the
// wildcard-prefix marker.
inline constexpr int32_t kStateSizeBase = kNodeArrayOffset + kNodeSize;  // 48056
// Longest pattern whose block size fits in a signed 32-bit int.
inline constexpr int64_t kMaxPatternLength = (INT32_MAX - int64_t{kStateSizeBase}) / kNodeSize;

inline constexpr uint32_t kRegExpMagic = 0x78456772;  // "rgEx" in memory order
inline constexpr int32_t kDefaultMatchLimit = 10000;
inline constexpr int32_t kFormatBytes = 0;
inline constexpr int32_t kFormatUtf8 = 1;

// Upper bound of a repeat: stands for "no limit".
inline constexpr int32_t kRepeatUnbounded = 0x3FFFFFFF;
// Largest bound that a "{n,m}" quantifier may give.
inline constexpr int32_t kMaxRepeatBound = 65535;
// Group ids run from 1 to kMaxGroupId; nesting is at most kMaxDepth deep.
inline constexpr int32_t kMaxGroupId = 999;
inline constexpr int32_t kMaxDepth = 999;

// ---- Option bits (options string, header, nodes) --------------------------

inline constexpr uint32_t kOptionDotAll = 0x01;      // s
inline constexpr uint32_t kOptionMultiline = 0x02;   // m
inline constexpr uint32_t kOptionIgnoreCase = 0x04;  // i
inline constexpr uint32_t kOptionExtended = 0x08;    // x
inline constexpr uint32_t kOptionGlobal = 0x10;      // g

// ---- Header fields --------------------------------------------------------

// literalNode values other than a node index.
inline constexpr int32_t kNoLiteralNode = -1;
inline constexpr int32_t kLiteralNodeAlternation = -2;

enum PatternShape : int32_t {
    ShapeGeneral = 0,
    ShapeLeadingLiteral = 1,
    ShapeLiteralAlternation = 2,
};

struct StateHeader {
    uint32_t magic;
    uint32_t options;
    int32_t nodeCount;
    int32_t groupCount;    // 1 + number of capturing groups
    int32_t literalNode;   // index, kNoLiteralNode or kLiteralNodeAlternation
    int32_t matchLimit;
    int32_t format;        // kFormatUtf8 or kFormatBytes
    int32_t patternShape;  // PatternShape
};

// ---- Nodes ----------------------------------------------------------------

enum Opcode : uint32_t {
    NodeByte = 0x10000000,
    NodeByteRun = 0x10000001,
    NodeBackref = 0x10000002,
    NodeClass = 0x10000003,
    NodeShorthand = 0x10000004,
    NodeAssert = 0x10000005,
    NodeAlt = 0x10000006,
    NodeRange = 0x10000007,
    NodeLazyRepeat = 0x10000008,
    NodeGreedyRepeat = 0x10000009,
    NodeLookbehind = 0x1000000A,
    NodeNotLookbehind = 0x1000000B,
    NodeLookahead = 0x1000000C,
    NodeNotLookahead = 0x1000000D,
    NodeOptionGroup = 0x1000000E,
    NodeCondGroup = 0x1000000F,
    NodeCaptureGroup = 0x10000010,
    NodeGroup = 0x10000011,
    NodeAtomicGroup = 0x10000012,
    NodeGroupEnd = 0x10000013,
    NodeSetOptions = 0x10000014,
    NodeAnyByte = 0x10000015,
    NodeCodePoint = 0x10000016,
    NodeCategory = 0x10000017,
    NodeCodeRange = 0x10000018,
    NodeScript = 0x10000019,
    NodeGrapheme = 0x1000001A,
};
inline constexpr uint32_t kFirstOpcode = NodeByte;
inline constexpr uint32_t kLastOpcode = NodeGrapheme;

// The letter of the wildcard-prefix marker (a NodeAssert, only ever node 0).
inline constexpr int32_t kAssertLineStartMarker = 0x80;

// All ones: a negated class, member or property.
inline constexpr uint32_t kNegated = 0xFFFFFFFF;

inline bool isRepeat(uint32_t op) { return op == NodeLazyRepeat || op == NodeGreedyRepeat; }
// Every node that opens a group body closed by a NodeGroupEnd.
inline bool isGroupOpening(uint32_t op) { return op >= NodeLookbehind && op <= NodeAtomicGroup; }
inline bool isLookaround(uint32_t op) { return op >= NodeLookbehind && op <= NodeNotLookahead; }
inline bool isLookbehind(uint32_t op) { return op == NodeLookbehind || op == NodeNotLookbehind; }
// Groups that keep their iteration state in a GroupRecord.
inline bool hasGroupRecord(uint32_t op) { return op >= NodeOptionGroup && op <= NodeGroup; }
// Single atoms that match one character (or byte) by a test of it.
inline bool isCharacterAtom(uint32_t op) {
    return op == NodeByte || op == NodeShorthand || (op >= NodeCodePoint && op <= NodeScript);
}
// Class members whose negation mask is their c.
inline bool hasMemberMask(uint32_t op) {
    return op == NodeByte || op == NodeShorthand || op == NodeRange || op == NodeCodePoint;
}

// One node of 24 bytes. The fields a, b, c and p mean different things by
// opcode, and a group's opening node even changes meaning once the group is
// closed; the accessors below name each meaning and, in debug builds, check
// that the node has an opcode where the meaning applies. The compiler writes
// through the same accessors (they return references).
//   a  byte, letter, code point, minimum, (signed) group id, options, mask
//   b  length, maximum, body length, options or negation
//   c  option bits, member negation mask, capture slot, count
//   p  address of a run's bytes in this block's literal pool (NodeByteRun)
//      or of a script's (low, high) pairs in a constant table (NodeScript)
struct Node {
    uint32_t op;
    int32_t a;
    int32_t b;
    uint32_t c;
    union {
        const uint8_t* run;
        const int32_t* ranges;
    };

#define NEMCH_NODE_FIELD(name, field, applies)                    \
    decltype(field)& name() { check(applies); return field; }     \
    const decltype(field)& name() const { check(applies); return field; }

    // Literals. A literal's c records the options where it stood.
    NEMCH_NODE_FIELD(byteValue, a, op == NodeByte)                       // low 8 bits
    NEMCH_NODE_FIELD(runLength, b, op == NodeByteRun)
    NEMCH_NODE_FIELD(runBytes, run, op == NodeByteRun)
    // (A code point that stood where a literal could end every match records
    // them too, until the finishing pass drops it as the literal.)
    NEMCH_NODE_FIELD(literalOptions, c, op == NodeByte || op == NodeByteRun || op == NodeCodePoint)
    NEMCH_NODE_FIELD(codePoint, a, op == NodeCodePoint)
    NEMCH_NODE_FIELD(backrefSlot, a, op == NodeBackref)
    NEMCH_NODE_FIELD(letter, a, op == NodeShorthand || op == NodeAssert)

    // Bracket classes and their members.
    NEMCH_NODE_FIELD(classNegation, a, op == NodeClass)                  // 0 or all ones
    NEMCH_NODE_FIELD(classMemberCount, b, op == NodeClass)
    NEMCH_NODE_FIELD(memberNegation, c, hasMemberMask(op))
    NEMCH_NODE_FIELD(rangeLow, a, op == NodeRange || op == NodeCodeRange)
    NEMCH_NODE_FIELD(rangeHigh, b, op == NodeRange || op == NodeCodeRange)

    // Properties: negation lives in the node itself.
    NEMCH_NODE_FIELD(categoryMask, a, op == NodeCategory)
    NEMCH_NODE_FIELD(categoryNegated, b, op == NodeCategory)
    NEMCH_NODE_FIELD(codeRangeNegated, c, op == NodeCodeRange)
    NEMCH_NODE_FIELD(scriptNegated, b, op == NodeScript)
    NEMCH_NODE_FIELD(scriptRangeCount, c, op == NodeScript)
    NEMCH_NODE_FIELD(scriptRanges, ranges, op == NodeScript)

    // Quantifiers.
    NEMCH_NODE_FIELD(repeatMin, a, isRepeat(op))
    NEMCH_NODE_FIELD(repeatMax, b, isRepeat(op))

    // Alternatives: the id of the construct they belong to (0 at the top
    // level, negative in a lookaround or atomic group) and the options of the
    // alternative that follows.
    NEMCH_NODE_FIELD(altOwner, a, op == NodeAlt)
    NEMCH_NODE_FIELD(altOptions, b, op == NodeAlt)
    NEMCH_NODE_FIELD(newOptions, a, op == NodeSetOptions)

    // Groups, once closed: the id (negated for lookarounds and atomic groups),
    // the number of body nodes, and per kind the options inside, the capture
    // slot or the width of a lookbehind in characters.
    NEMCH_NODE_FIELD(groupId, a, isGroupOpening(op))
    NEMCH_NODE_FIELD(groupBodyLength, b, isGroupOpening(op))
    NEMCH_NODE_FIELD(groupOptions, c, op == NodeOptionGroup)
    NEMCH_NODE_FIELD(captureSlot, c, op == NodeCaptureGroup)
    NEMCH_NODE_FIELD(lookbehindLength, c, isLookbehind(op))
    // While the compiler has a group open: its nesting depth and its id.
    NEMCH_NODE_FIELD(openDepth, a, isGroupOpening(op))
    NEMCH_NODE_FIELD(openGroupId, b, isGroupOpening(op))

    // Group ends: the group's id, the options after the group, and the mark of
    // a body that is one single quantified item (1, all ones once the group
    // itself is quantified).
    NEMCH_NODE_FIELD(endGroupId, a, op == NodeGroupEnd)
    NEMCH_NODE_FIELD(restoreOptions, b, op == NodeGroupEnd)
    NEMCH_NODE_FIELD(simpleBodyMark, c, op == NodeGroupEnd)
#undef NEMCH_NODE_FIELD

private:
    void check([[maybe_unused]] bool applies) const { assert(applies && "node field read for another opcode"); }
};

// ---- Work areas ---------------------------------------------------------

struct GroupRecord {
    int32_t minLeft;
    int32_t maxLeft;
    int32_t startNode;
    int32_t entryLength;
    int32_t captureSlot;
    int32_t active;
    int32_t undoPending;
    int32_t lastLength;
};

// Same layout as MatchSpan.
struct CaptureRecord {
    const uint8_t* start;
    int32_t length;  // -1: the group took no part
    int32_t reserved;
};

static_assert(sizeof(StateHeader) == kHeaderSize);
static_assert(offsetof(StateHeader, magic) == 0);
static_assert(offsetof(StateHeader, options) == 4);
static_assert(offsetof(StateHeader, nodeCount) == 8);
static_assert(offsetof(StateHeader, groupCount) == 12);
static_assert(offsetof(StateHeader, literalNode) == 16);
static_assert(offsetof(StateHeader, matchLimit) == 20);
static_assert(offsetof(StateHeader, format) == 24);
static_assert(offsetof(StateHeader, patternShape) == 28);

static_assert(sizeof(Node) == kNodeSize);
static_assert(offsetof(Node, op) == 0);
static_assert(offsetof(Node, a) == 4);
static_assert(offsetof(Node, b) == 8);
static_assert(offsetof(Node, c) == 12);
static_assert(offsetof(Node, run) == 16);
static_assert(offsetof(Node, ranges) == 16);

static_assert(sizeof(GroupRecord) == 32);
static_assert(offsetof(GroupRecord, minLeft) == 0);
static_assert(offsetof(GroupRecord, maxLeft) == 4);
static_assert(offsetof(GroupRecord, startNode) == 8);
static_assert(offsetof(GroupRecord, entryLength) == 12);
static_assert(offsetof(GroupRecord, captureSlot) == 16);
static_assert(offsetof(GroupRecord, active) == 20);
static_assert(offsetof(GroupRecord, undoPending) == 24);
static_assert(offsetof(GroupRecord, lastLength) == 28);

static_assert(sizeof(CaptureRecord) == 16);
static_assert(offsetof(CaptureRecord, start) == offsetof(MatchSpan, start));
static_assert(offsetof(CaptureRecord, length) == offsetof(MatchSpan, length));
static_assert(sizeof(CaptureRecord) == sizeof(MatchSpan));

// Size of the block for a pattern of `length` bytes; callers check the length
// against kMaxPatternLength first.
inline constexpr int32_t stateSizeFor(int64_t length) {
    return static_cast<int32_t>(kStateSizeBase + kNodeSize * length);
}

}  // namespace nemch

// The block itself (opaque in the public header). The node array and the
// literal pool follow the fixed part; their size depends on the pattern.
struct RegExpState {
    nemch::StateHeader header;
    nemch::GroupRecord groups[nemch::kGroupRecordCount];
    nemch::CaptureRecord captures[nemch::kCaptureRecordCount];

    nemch::Node* nodes() {
        return reinterpret_cast<nemch::Node*>(reinterpret_cast<uint8_t*>(this) + nemch::kNodeArrayOffset);
    }
    const nemch::Node* nodes() const {
        return reinterpret_cast<const nemch::Node*>(reinterpret_cast<const uint8_t*>(this) +
                                                    nemch::kNodeArrayOffset);
    }
};

static_assert(offsetof(RegExpState, header) == 0);
static_assert(offsetof(RegExpState, groups) == nemch::kGroupAreaOffset);
static_assert(offsetof(RegExpState, captures) == nemch::kCaptureAreaOffset);
static_assert(sizeof(RegExpState) == nemch::kNodeArrayOffset);
static_assert(nemch::kStateSizeBase == 48056);
