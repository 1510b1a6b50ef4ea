// The pattern compiler's main pass: literal text and runs, escapes, anchors,
// the dot and shorthand classes with run compaction, quantifiers,
// alternation and the extended syntax. Groups are in compile_groups.cpp,
// classes and properties in compile_class.cpp.
#include <cstdint>

#include "regexp/compiler.h"
#include "regexp/state.h"

namespace nemch {
namespace {

bool isDigit(uint8_t ch) { return ch >= '0' && ch <= '9'; }
bool isOctalDigit(uint8_t ch) { return ch >= '0' && ch <= '7'; }

int32_t hexValue(uint8_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// White space of the extended syntax (vertical tab is not part of it).
bool isExtendedSpace(uint8_t ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
}

bool extended(const Compiler& c) { return (c.options & kOptionExtended) != 0; }

int32_t saturatingAdd(int32_t x, int32_t y) {
    const int64_t sum = int64_t{x} + y;
    return sum > kRepeatUnbounded ? kRepeatUnbounded : static_cast<int32_t>(sum);
}

// Past the "#" comment that starts at pos: through the next "\n" or to the end.
int32_t skipComment(const Compiler& c, int32_t pos) {
    while (c.pattern[pos] != 0 && c.pattern[pos] != '\n') ++pos;
    return c.pattern[pos] == '\n' ? pos + 1 : pos;
}

int32_t skipSpace(const Compiler& c, int32_t pos) {
    while (isExtendedSpace(c.pattern[pos])) ++pos;
    return pos;
}

// Whether the quantifier at pos (isQuantifierAt holds) is lazy.
bool quantifierIsLazy(const Compiler& c, int32_t pos) {
    if (c.pattern[pos] == '{') {
        while (c.pattern[pos] != '}') ++pos;
    }
    return c.pattern[pos + 1] == '?';
}

// A NodeShorthand with this letter that is not the last member of a class.
bool isStandaloneShorthand(const Compiler& c, int32_t index, int32_t letter) {
    const Node& n = c.nodes[index];
    return n.op == NodeShorthand && n.letter() == letter && index != c.lastClassEnd - 1;
}

// The dot and the shorthand classes. Consecutive equal atoms are compacted
// into one atom and a repeat node: "\d\d\d" is "\d" with 3..3, and "\d\d+" is
// "\d" with 1..1 that the quantifier then merges into 2..unbounded.
void compileShorthand(Compiler& c, int32_t letter) {
    const int32_t next = nextSignificant(c, c.pos);
    const bool quantified = isQuantifierAt(c, next);
    const bool lazy = quantified && quantifierIsLazy(c, next);
    const int32_t n = c.nodeCount;
    c.afterQuantifier = false;
    if (n >= 1 && isStandaloneShorthand(c, n - 1, letter)) {
        Node& r = appendNode(c, NodeGreedyRepeat);
        r.repeatMin() = r.repeatMax() = quantified ? 1 : 2;
        return;
    }
    if (n >= 2 && isStandaloneShorthand(c, n - 2, letter) && isRepeat(c.nodes[n - 1].op)) {
        Node& r = c.nodes[n - 1];
        // A variable repeat merged with a lazy side would change which match
        // is preferred: then the atom and its quantifier stay separate.
        const bool keepApart = quantified && r.repeatMin() != r.repeatMax() && (lazy || r.op == NodeLazyRepeat);
        if (!keepApart) {
            if (!quantified) {
                r.repeatMin() = saturatingAdd(r.repeatMin(), 1);
                r.repeatMax() = saturatingAdd(r.repeatMax(), 1);
            }
            return;
        }
    }
    appendNode(c, NodeShorthand).letter() = letter;
}

// A literal byte produced by an escape.
void emitEscapedByte(Compiler& c, int32_t value) {
    appendNode(c, NodeByte).byteValue() = value;
    applyCandidateRule(c, c.nodeCount - 1);
    c.afterQuantifier = false;
}

// A node whose only operand is a (or none, a = 0).
void emitSimple(Compiler& c, uint32_t op, int32_t a) {
    appendNode(c, op).a = a;
    c.afterQuantifier = false;
}

// "\Q...\E": the quoted bytes are one literal node.
void compileQuotation(Compiler& c, int32_t start) {
    int32_t end = start;
    while (c.pattern[end] != 0 && !(c.pattern[end] == '\\' && c.pattern[end + 1] == 'E')) ++end;
    const int32_t len = end - start;
    c.pos = c.pattern[end] != 0 ? end + 2 : end;
    if (len == 0) return;
    if (len == 1) {
        emitEscapedByte(c, c.pattern[start]);
        return;
    }
    Node& run = appendNode(c, NodeByteRun);
    run.runLength() = len;
    run.runBytes() = c.pattern + end;
    applyCandidateRule(c, c.nodeCount - 1);
    c.afterQuantifier = false;
}

// "\" at c.pos (pending bytes already flushed).
Status compileEscape(Compiler& c) {
    const int32_t bs = c.pos;
    const uint8_t* p = c.pattern;
    const uint8_t e = p[bs + 1];
    c.pos = bs + 2;
    switch (e) {
    case 0:
        return compileError(c, StatusRegExpBadEscape, bs);
    case '0': {
        int32_t value = 0;
        for (int32_t i = 0; i < 2 && isOctalDigit(p[c.pos]); ++i) value = value * 8 + (p[c.pos++] - '0');
        emitEscapedByte(c, value);
        return StatusOk;
    }
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        const int32_t first = bs + 1;
        if (!isDigit(p[first + 1])) {
            const int32_t n = e - '0';
            if (n >= c.groupCount) return compileError(c, StatusRegExpBadReference, first);
            emitSimple(c, NodeBackref, n);
            return StatusOk;
        }
        int32_t n = 0;
        int32_t digits = 0;
        while (digits < 3 && isDigit(p[first + digits])) n = n * 10 + (p[first + digits++] - '0');
        if (n < c.groupCount) {
            emitSimple(c, NodeBackref, n);
            c.pos = first + digits;
            return StatusOk;
        }
        // Not a group: the leading octal digits give a byte value.
        int32_t value = 0;
        int32_t octal = 0;
        while (octal < digits && isOctalDigit(p[first + octal])) value = value * 8 + (p[first + octal++] - '0');
        emitEscapedByte(c, value);
        c.pos = first + octal;
        return StatusOk;
    }
    case 'A': case 'B': case 'G': case 'Z': case 'b': case 'z':
        emitSimple(c, NodeAssert, e);
        return StatusOk;
    case 'C':
        emitSimple(c, NodeAnyByte, 0);
        return StatusOk;
    case 'X':
        emitSimple(c, NodeGrapheme, 0);
        return StatusOk;
    case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        compileShorthand(c, e);
        return StatusOk;
    case 'E':
        return StatusOk;
    case 'Q':
        compileQuotation(c, bs + 2);
        return StatusOk;
    case 'p': case 'P': {
        c.pos = bs + 1;
        const Status st = compileProperty(c, e == 'P');
        c.afterQuantifier = false;
        return st;
    }
    case 'a': emitEscapedByte(c, 7); return StatusOk;
    case 'e': emitEscapedByte(c, 27); return StatusOk;
    case 'f': emitEscapedByte(c, 12); return StatusOk;
    case 'n': emitEscapedByte(c, 10); return StatusOk;
    case 'r': emitEscapedByte(c, 13); return StatusOk;
    case 't': emitEscapedByte(c, 9); return StatusOk;
    case 'v': emitEscapedByte(c, 11); return StatusOk;
    case 'c': {
        const int32_t x = p[bs + 2];
        if (x == 0) return compileError(c, StatusRegExpBadEscape, bs);
        int32_t value = (x < 0x20 || x > 0x3F) ? x - 0x40 : x + 0x40;
        if (x >= 0x60 && x <= 0x7A) value -= 0x20;
        c.pos = bs + 3;
        emitEscapedByte(c, value);
        return StatusOk;
    }
    case 'x': {
        if (p[bs + 2] == '{') {
            int32_t i = bs + 3;
            uint32_t value = 0;
            for (int32_t k = 0; k < 8 && hexValue(p[i]) >= 0; ++k) value = value * 16 + hexValue(p[i++]);
            if (p[i] != '}') return compileError(c, StatusRegExpBadEscape, bs + 3);
            c.pos = i + 1;
            emitSimple(c, NodeCodePoint, static_cast<int32_t>(value));
            return StatusOk;
        }
        int32_t value = 0;
        for (int32_t k = 0; k < 2 && hexValue(p[c.pos]) >= 0; ++k) value = value * 16 + hexValue(p[c.pos++]);
        emitEscapedByte(c, value);
        return StatusOk;
    }
    default:
        // Any other escaped byte is literal and starts a run.
        c.pending = 1;
        c.afterQuantifier = false;
        return StatusOk;
    }
}

// Reads the bounds of the quantifier at c.pos and leaves c.pos after it (the
// lazy mark not included).
Status readBounds(Compiler& c, int32_t* minOut, int32_t* maxOut) {
    const uint8_t* p = c.pattern;
    const uint8_t q = p[c.pos];
    if (q != '{') {
        *minOut = q == '+' ? 1 : 0;
        *maxOut = q == '?' ? 1 : kRepeatUnbounded;
        ++c.pos;
        return StatusOk;
    }
    const int32_t open = c.pos;
    int32_t i = open + 1;
    // Digits stop counting once the value is past the unbounded mark; any
    // value that large is refused below.
    auto readNumber = [&](int32_t* value) {
        int64_t v = 0;
        while (isDigit(p[i])) {
            if (v <= kRepeatUnbounded - 1) v = v * 10 + (p[i] - '0');
            ++i;
        }
        *value = v > kRepeatUnbounded ? kRepeatUnbounded : static_cast<int32_t>(v);
    };
    int32_t n = 0;
    const bool haveN = isDigit(p[i]);
    readNumber(&n);
    int32_t m = n;
    bool haveM = false;
    int32_t mStart = -1;
    if (p[i] == ',') {
        ++i;
        mStart = i;
        haveM = isDigit(p[i]);
        m = kRepeatUnbounded;
        if (haveM) readNumber(&m);
    } else if (!haveN) {
        m = 0;  // "{}"
    }
    c.pos = i + 1;  // past "}"
    if (haveM && m > kMaxRepeatBound) return compileError(c, StatusRegExpBadQuantifier, mStart);
    if ((haveN && n > kMaxRepeatBound) || m < n) return compileError(c, StatusRegExpBadQuantifier, open + 1);
    *minOut = n;
    *maxOut = m;
    return StatusOk;
}

// A quantifier at c.pos.
Status compileQuantifier(Compiler& c) {
    const int32_t qpos = c.pos;
    int32_t min = 0;
    int32_t max = 0;
    if (const Status st = readBounds(c, &min, &max); st != StatusOk) return st;
    const bool lazy = c.pattern[c.pos] == '?';
    if (lazy) ++c.pos;

    // The quantifier takes the last literal byte: the bytes before it stay a
    // run of their own. A run already emitted (after a comment, "\E" or
    // extended-mode space) is split the same way.
    bool fromLiteralText = false;
    if (c.pending > 0) {
        fromLiteralText = true;
        const int32_t first = qpos - c.pending;
        if (c.pending >= 3) {
            Node& run = appendNode(c, NodeByteRun);
            run.runLength() = c.pending - 1;
            run.runBytes() = c.pattern + qpos - 1;
        } else if (c.pending == 2) {
            appendNode(c, NodeByte).byteValue() = c.pattern[first];
        }
        appendNode(c, NodeByte).byteValue() = c.pattern[qpos - 1];
        c.pending = 0;
    } else if (c.nodeCount > 0 && c.nodes[c.nodeCount - 1].op == NodeByteRun) {
        fromLiteralText = true;
        Node& run = c.nodes[c.nodeCount - 1];
        const uint8_t* end = run.runBytes();
        run.literalOptions() = 0;  // the shortened run is no longer the literal candidate
        if (run.runLength() > 2) {
            run.runLength() -= 1;
            run.runBytes() = end - 1;
        } else {
            run.b = 0;
            run.run = nullptr;
            run.op = NodeByte;
            run.byteValue() = end[-2];
        }
        appendNode(c, NodeByte).byteValue() = end[-1];
    }

    if (c.nodeCount == 0) return compileError(c, StatusRegExpBadQuantifier, qpos);
    Node& prev = c.nodes[c.nodeCount - 1];
    switch (prev.op) {
    case NodeAlt: case NodeLookahead: case NodeNotLookahead: case NodeLookbehind: case NodeNotLookbehind:
    case NodeOptionGroup: case NodeCaptureGroup: case NodeGroup: case NodeAtomicGroup: case NodeSetOptions:
        return compileError(c, StatusRegExpBadQuantifier, qpos);
    default:
        break;
    }

    if (isRepeat(prev.op)) {
        if (c.afterQuantifier) return compileError(c, StatusRegExpBadQuantifier, qpos);
        // The repeat came from run compaction: merge. A fixed count takes the
        // new quantifier's kind; compaction keeps a variable repeat apart
        // from a lazy quantifier, so the remaining case is greedy on both sides.
        if (prev.repeatMin() == prev.repeatMax()) prev.op = lazy ? NodeLazyRepeat : NodeGreedyRepeat;
        prev.repeatMin() = saturatingAdd(prev.repeatMin(), min);
        prev.repeatMax() = saturatingAdd(prev.repeatMax(), max);
        c.afterQuantifier = true;
        return StatusOk;
    }

    if (prev.op == NodeByte || prev.op == NodeCodePoint) {
        if (c.depth == 0 && c.literalCandidate >= -1 && min >= 1 && fromLiteralText) {
            prev.literalOptions() = c.options;
            c.literalCandidate = c.nodeCount - 1;
        } else if (c.literalCandidate != kLiteralNodeAlternation) {
            c.literalCandidate = kNoLiteralNode;
        }
    }

    const bool afterGroup = prev.op == NodeGroupEnd;
    Node& r = appendNode(c, lazy ? NodeLazyRepeat : NodeGreedyRepeat);
    r.repeatMin() = min;
    r.repeatMax() = max;
    c.afterQuantifier = true;
    if (afterGroup) quantifyGroup(c, c.nodeCount - 2);
    return StatusOk;
}

Status compileAlternation(Compiler& c) {
    if (c.depth == 0) c.literalCandidate = kLiteralNodeAlternation;
    flushPending(c);
    Node& alt = appendNode(c, NodeAlt);
    alt.altOwner() = c.depth;  // the depth, until the enclosing group closes and names itself
    alt.altOptions() = static_cast<int32_t>(c.options);
    c.afterQuantifier = false;
    ++c.pos;
    return StatusOk;
}

Status mainPass(Compiler& c) {
    for (;;) {
        const uint8_t ch = c.pattern[c.pos];
        Status st = StatusOk;
        switch (ch) {
        case 0:
            return StatusOk;
        case '#':
            if (!extended(c)) goto literal;
            flushPending(c);
            c.pos = skipComment(c, c.pos + 1);
            break;
        case ' ': case '\t': case '\n': case '\f': case '\r':
            if (!extended(c)) goto literal;
            flushPending(c);
            c.pos = skipSpace(c, c.pos);
            break;
        case '$': case '^':
            flushPending(c);
            emitSimple(c, NodeAssert, ch);
            ++c.pos;
            break;
        case '(':
            flushPending(c);
            st = openGroup(c);
            break;
        case ')':
            flushPending(c);
            st = closeGroup(c);
            break;
        case '*': case '+': case '?':
            st = compileQuantifier(c);
            break;
        case '{':
            if (!isQuantifierAt(c, c.pos)) goto literal;
            st = compileQuantifier(c);
            break;
        case '.':
            flushPending(c);
            ++c.pos;
            compileShorthand(c, '.');
            break;
        case '[':
            flushPending(c);
            st = compileClass(c);
            break;
        case '\\':
            flushPending(c);
            st = compileEscape(c);
            break;
        case '|':
            st = compileAlternation(c);
            break;
        default:
        literal:
            ++c.pending;
            ++c.pos;
            c.afterQuantifier = false;
            break;
        }
        if (st != StatusOk) return st;
    }
}

// A pattern that begins with a greedy dot repeat ("." then "*" or "+", not
// lazy), bare or in "(?:...)", matches only from line starts.
bool hasWildcardPrefix(const uint8_t* p, int32_t length) {
    if (length >= 2 && p[0] == '.' && (p[1] == '*' || p[1] == '+') && p[2] != '?') return true;
    return compareBytes(p, reinterpret_cast<const uint8_t*>("(?:.*)"), 6) == 0 ||
           compareBytes(p, reinterpret_cast<const uint8_t*>("(?:.+)"), 6) == 0;
}

}  // namespace

bool isQuantifierAt(const Compiler& c, int32_t pos) {
    const uint8_t* p = c.pattern;
    const uint8_t ch = p[pos];
    if (ch == '*' || ch == '+' || ch == '?') return true;
    if (ch != '{') return false;
    int32_t i = pos + 1;
    while (isDigit(p[i])) ++i;
    if (p[i] == '}') return true;
    if (p[i] != ',') return false;
    ++i;
    while (isDigit(p[i])) ++i;
    return p[i] == '}';
}

int32_t nextSignificant(const Compiler& c, int32_t pos) {
    const uint8_t* p = c.pattern;
    for (;;) {
        const uint8_t ch = p[pos];
        if (extended(c) && isExtendedSpace(ch)) {
            pos = skipSpace(c, pos);
        } else if (extended(c) && ch == '#') {
            pos = skipComment(c, pos + 1);
        } else if (ch == '(' && p[pos + 1] == '?' && p[pos + 2] == '#') {
            int32_t end = pos + 3;
            while (p[end] != 0 && p[end] != ')') ++end;
            if (p[end] == 0) return pos;
            pos = end + 1;
        } else if (ch == '\\' && p[pos + 1] == 'E') {
            pos += 2;
        } else if (ch == '\\' && p[pos + 1] == 'Q' && p[pos + 2] == '\\' && p[pos + 3] == 'E') {
            pos += 4;
        } else {
            return pos;
        }
    }
}

void applyCandidateRule(Compiler& c, int32_t index) {
    if (c.depth != 0 || c.literalCandidate < kNoLiteralNode || index < 0) return;
    c.nodes[index].literalOptions() = c.options;
    c.literalCandidate = index;
}

void flushPending(Compiler& c) {
    if (c.pending == 0) return;
    if (c.pending == 1) {
        appendNode(c, NodeByte).byteValue() = c.pattern[c.pos - 1];
    } else {
        Node& run = appendNode(c, NodeByteRun);
        run.runLength() = c.pending;
        run.runBytes() = c.pattern + c.pos;
    }
    c.pending = 0;
    if (!c.overflow) applyCandidateRule(c, c.nodeCount - 1);
    c.afterQuantifier = false;
}

Status compilePattern(const uint8_t* pattern, int32_t length, uint32_t options, RegExpState* state,
                      int32_t* errOffset) {
    Compiler c;
    c.pattern = pattern;
    c.length = length;
    c.pos = 0;
    c.pending = 0;
    c.nodes = state->nodes();
    c.nodeCount = 0;
    c.nodeCapacity = length + 1;
    c.overflow = false;
    c.spill = Node{};
    c.options = options;
    c.depth = 0;
    c.nextGroupId = 1;
    c.nextCapture = 1;
    c.groupCount = 1;
    c.literalCandidate = kNoLiteralNode;
    c.afterQuantifier = false;
    c.lastClassEnd = -1;
    c.errorOffset = 0;

    Status st = prepass(c);
    if (st != StatusOk) {
        *errOffset = c.errorOffset;
        return st;
    }
    StateHeader& h = state->header;
    h.magic = kRegExpMagic;
    h.options = options;
    h.groupCount = c.groupCount;
    h.format = kFormatUtf8;

    if (hasWildcardPrefix(pattern, length)) appendNode(c, NodeAssert).letter() = kAssertLineStartMarker;
    st = mainPass(c);
    if (st == StatusOk) st = finishPattern(c, state);
    if (st != StatusOk) *errOffset = c.errorOffset;
    return st;
}

}  // namespace nemch
