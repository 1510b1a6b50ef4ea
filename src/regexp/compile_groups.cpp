// Groups of the pattern compiler: the parenthesis prepass, opening and
// closing of every group kind, conditionals, lookbehind lengths and the
// removal of useless non-capturing groups; then the finishing steps (literal
// pool, literalNode, patternShape).
#include <cstdint>
#include <cstring>

#include "regexp/compiler.h"
#include "regexp/state.h"
#include "regexp/utf8.h"

namespace nemch {
namespace {

bool isDigit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

// ---- Prepass ------------------------------------------------------------

// Past "\Q...": the position after the next "\E", or of the terminating zero.
int32_t skipQuotation(const uint8_t* p, int32_t i) {
    while (p[i] != 0 && !(p[i] == '\\' && p[i + 1] == 'E')) ++i;
    return p[i] != 0 ? i + 2 : i;
}

// Passes over the bracket class that opens at p[i] == "[". Leaves *next after
// its "]" or at the terminating zero (the main pass reports an unterminated
// class).
Status skipClass(Compiler& c, int32_t i, int32_t* next) {
    const uint8_t* p = c.pattern;
    int32_t j = i + 1;
    if (p[j] == '^') ++j;
    if (p[j] == ']') ++j;
    for (;;) {
        const uint8_t ch = p[j];
        if (ch == 0) break;
        if (ch == ']') {
            ++j;
            break;
        }
        if (ch == '\\') {
            const uint8_t e = p[j + 1];
            if (e == 0) return compileError(c, StatusRegExpBadEscape, j);
            if (e == 'Q') {
                const int32_t end = skipQuotation(p, j + 2);
                if (p[end] == 0 && !(end >= 2 && p[end - 2] == '\\' && p[end - 1] == 'E'))
                    return compileError(c, StatusRegExpBadClass, c.length);
                j = end;
            } else if (e == 'c') {
                if (p[j + 2] == 0) return compileError(c, StatusRegExpBadEscape, j);
                j += 3;
            } else {
                j += 2;
            }
            continue;
        }
        if (ch == '[' && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
            // A name bracket "[:name:]" ends at the first later opener byte
            // when "]" follows it; otherwise "[" and the opener are members.
            const uint8_t opener = p[j + 1];
            if (p[j + 2] != ']') {
                int32_t k = j + 2;
                while (p[k] != 0 && p[k] != opener) ++k;
                if (p[k] == opener && p[k + 1] == ']') {
                    j = k + 2;
                    continue;
                }
            }
            j += 2;
            continue;
        }
        ++j;
    }
    *next = j;
    return StatusOk;
}

// ---- Group bodies ---------------------------------------------------------

// The index after the item that starts at i: a class with its members, a
// group with its body and end node, or a single node.
int32_t nextItem(const Node* nodes, int32_t i) {
    const Node& n = nodes[i];
    if (n.op == NodeClass) return i + n.classMemberCount() + 1;
    if (isGroupOpening(n.op)) return i + n.groupBodyLength() + 2;
    return i + 1;
}

// Items a repeat of the whole group could be rewritten over: -1 when the body
// holds anything but plain atoms and greedy repeats.
int32_t simpleItemCount(const Node* nodes, int32_t begin, int32_t end) {
    int32_t count = 0;
    for (int32_t i = begin; i < end; i = nextItem(nodes, i)) {
        switch (nodes[i].op) {
        case NodeByte: case NodeShorthand: case NodeCodePoint: case NodeCategory: case NodeCodeRange:
        case NodeScript: case NodeGrapheme: case NodeClass:
            ++count;
            break;
        case NodeByteRun:
            count += nodes[i].runLength();
            break;
        case NodeGreedyRepeat:
            break;
        default:
            return -1;
        }
    }
    return count;
}

// UTF-8 characters in a literal run, read by the matcher's rules (an
// invalid sequence is one byte wide).
int64_t runCharacters(const uint8_t* bytes, int32_t len) {
    int64_t chars = 0;
    for (int32_t i = 0; i < len; ++chars) i += utf8SequenceLength(bytes + i, len - i);
    return chars;
}

constexpr int64_t kLengthCap = int64_t{1} << 40;

int64_t capLength(int64_t v) { return v > kLengthCap ? kLengthCap : v; }

// The fixed length in characters of the nodes [begin, end), or -1 when the
// alternatives differ in length.
int64_t fixedLength(const Node* nodes, int32_t begin, int32_t end) {
    int64_t total = 0;
    int64_t last = 0;
    int64_t alternative = -1;  // length of the earlier alternatives
    for (int32_t i = begin; i < end; i = nextItem(nodes, i)) {
        const Node& n = nodes[i];
        switch (n.op) {
        case NodeByte: case NodeShorthand: case NodeCodePoint: case NodeCategory: case NodeCodeRange:
        case NodeScript: case NodeGrapheme: case NodeAnyByte: case NodeClass:
            last = 1;
            total = capLength(total + 1);
            break;
        case NodeByteRun:
            // Until the pool is filled, a run points just past its bytes in the pattern.
            last = runCharacters(n.runBytes() - n.runLength(), n.runLength());
            total = capLength(total + last);
            break;
        case NodeGreedyRepeat: case NodeLazyRepeat:
            // The repeated item is already counted once.
            if (n.repeatMin() >= 1) {
                const int64_t extra = int64_t{n.repeatMin()} - 1;
                total = (last > 0 && extra > kLengthCap / last) ? kLengthCap : capLength(total + extra * last);
            } else {
                total -= last;
            }
            break;
        case NodeLookahead: case NodeNotLookahead: case NodeLookbehind: case NodeNotLookbehind:
            last = 0;
            break;
        case NodeCaptureGroup: case NodeGroup: case NodeAtomicGroup: case NodeOptionGroup: {
            last = fixedLength(nodes, i + 1, i + 1 + n.groupBodyLength());
            if (last < 0) return -1;
            total = capLength(total + last);
            break;
        }
        case NodeCondGroup: {
            // Without a second branch the group may also match nothing.
            const int32_t bodyEnd = i + 1 + n.groupBodyLength();
            bool twoBranches = false;
            for (int32_t k = i + 1; k < bodyEnd; k = nextItem(nodes, k))
                if (nodes[k].op == NodeAlt) twoBranches = true;
            last = fixedLength(nodes, i + 1, bodyEnd);
            if (last < 0 || (!twoBranches && last != 0)) return -1;
            total = capLength(total + last);
            break;
        }
        case NodeAlt:
            if (alternative >= 0 && alternative != total) return -1;
            alternative = total;
            total = 0;
            last = 0;
            break;
        default:
            break;
        }
    }
    if (alternative >= 0 && alternative != total) return -1;
    return total;
}

// A lookbehind body may hold no backreference and no variable repeat, at any
// depth, and must have one length.
bool lookbehindLength(const Node* nodes, int32_t begin, int32_t end, int32_t* length) {
    for (int32_t i = begin; i < end; ++i) {
        const Node& n = nodes[i];
        if (n.op == NodeBackref) return false;
        if (isRepeat(n.op) && n.repeatMin() != n.repeatMax()) return false;
        if (n.op == NodeClass) i += n.classMemberCount();
    }
    const int64_t len = fixedLength(nodes, begin, end);
    if (len < 0 || len > INT32_MAX) return false;
    *length = static_cast<int32_t>(len);
    return true;
}

// A conditional's body: its condition (a backreference or a lookaround), a
// yes-branch that does not start with a repeat, and at most one bar.
bool validConditional(const Node* nodes, int32_t begin, int32_t end) {
    if (begin >= end) return false;
    const Node& cond = nodes[begin];
    if (cond.op != NodeBackref && !isLookaround(cond.op)) return false;
    const int32_t yes = nextItem(nodes, begin);
    if (yes < end && isRepeat(nodes[yes].op)) return false;
    int32_t bars = 0;
    for (int32_t i = yes; i < end; i = nextItem(nodes, i))
        if (nodes[i].op == NodeAlt) ++bars;
    return bars <= 1;
}

uint32_t optionBit(uint8_t letter) {
    switch (letter) {
    case 'i': return kOptionIgnoreCase;
    case 'm': return kOptionMultiline;
    case 's': return kOptionDotAll;
    case 'x': return kOptionExtended;
    default: return 0;
    }
}

void leaveGroup(Compiler& c) {
    --c.depth;
    --c.nextGroupId;
}

// "(?(" at open: the conditional's opening and its condition.
Status openConditional(Compiler& c, int32_t open, int32_t id) {
    const uint8_t* p = c.pattern;
    Node& g = appendNode(c, NodeCondGroup);
    g.openDepth() = c.depth;
    g.openGroupId() = id;
    c.openStack[c.depth] = c.nodeCount - 1;
    c.afterQuantifier = false;
    const int32_t first = open + 3;
    if (p[first] == '?') {
        c.pos = open + 2;  // the lookaround opens as a group of its own
        return StatusOk;
    }
    if (p[first] == ')') return compileError(c, StatusRegExpBadReference, first + 1);
    if (!isDigit(p[first])) return compileError(c, StatusRegExpBadSyntax, first);
    int32_t value = 0;
    int32_t i = first;
    while (i < first + 3 && isDigit(p[i])) value = value * 10 + (p[i++] - '0');
    if (p[i] != ')') return compileError(c, StatusRegExpBadSyntax, i);
    if (value == 0 || value >= c.groupCount) return compileError(c, StatusRegExpBadReference, first + 1);
    appendNode(c, NodeBackref).backrefSlot() = value;
    c.pos = i + 1;
    return StatusOk;
}

// "(?" followed by option letters, at open + 2: an option group "(?i:" or
// an option setting "(?i)".
Status openOptions(Compiler& c, int32_t open, int32_t id) {
    const uint8_t* p = c.pattern;
    uint32_t bits = c.options;
    bool clear = false;
    int32_t i = open + 2;
    for (;; ++i) {
        const uint8_t ch = p[i];
        if (ch == '-') {
            clear = true;
        } else if (const uint32_t bit = optionBit(ch); bit != 0) {
            bits = clear ? bits & ~bit : bits | bit;
        } else if (ch == ':' || ch == ')') {
            break;
        } else {
            return compileError(c, StatusRegExpBadSyntax, i);
        }
    }
    c.pos = i + 1;
    if (p[i] == ':') {
        Node& g = appendNode(c, NodeOptionGroup);
        g.openDepth() = c.depth;
        g.openGroupId() = id;
        g.groupOptions() = bits;
        c.openStack[c.depth] = c.nodeCount - 1;
        c.options = bits;
        c.afterQuantifier = false;
        return StatusOk;
    }
    // A setting lasts to the end of the enclosing group. Extended mode alone
    // changes only how the pattern is read, so it needs no node.
    leaveGroup(c);
    c.options = bits;
    const int32_t letters = i - (open + 2);
    const bool onlyX = (letters == 1 && p[open + 2] == 'x') ||
                       (letters == 2 && p[open + 2] == '-' && p[open + 3] == 'x');
    if (!onlyX) {
        appendNode(c, NodeSetOptions).newOptions() = static_cast<int32_t>(bits);
        c.afterQuantifier = false;
    }
    return StatusOk;
}

}  // namespace

Status prepass(Compiler& c) {
    const uint8_t* p = c.pattern;
    uint32_t options = c.options;
    uint32_t saved[kMaxDepth + 1];
    int32_t depth = 0;
    int32_t count = 1;
    int32_t i = 0;
    for (;;) {
        const uint8_t ch = p[i];
        if (ch == 0) break;
        switch (ch) {
        case '(': {
            if (depth >= kMaxDepth) return compileError(c, StatusRegExpBadSyntax, i);
            saved[depth++] = options;
            if (p[i + 1] != '?') {
                if (++count > kCaptureRecordCount + 1) return compileError(c, StatusRegExpBadSyntax, i);
                ++i;
                break;
            }
            const uint8_t kind = p[i + 2];
            if (kind == '-' || kind == 'i' || kind == 'm' || kind == 's' || kind == 'x') {
                uint32_t bits = options;
                bool clear = false;
                int32_t j = i + 2;
                for (; p[j] != ':' && p[j] != ')'; ++j) {
                    if (p[j] == 0) return compileError(c, StatusRegExpBadSyntax, j);
                    if (p[j] == '-') clear = true;
                    if (p[j] == 'x') bits = clear ? bits & ~kOptionExtended : bits | kOptionExtended;
                }
                if (p[j] == ')') --depth;
                options = bits;
                i = j + 1;
            } else if (kind == '#') {
                int32_t j = i + 3;
                while (p[j] != ')') {
                    if (p[j] == 0) return compileError(c, StatusRegExpBadSyntax, j);
                    ++j;
                }
                --depth;
                i = j + 1;
            } else if (kind == '(') {
                if (depth >= kMaxDepth) return compileError(c, StatusRegExpBadSyntax, i + 2);
                saved[depth++] = options;
                i += 3;
            } else {
                i += 2;
            }
            break;
        }
        case ')':
            if (depth == 0) return compileError(c, StatusRegExpBadSyntax, i);
            options = saved[--depth];
            ++i;
            break;
        case '#':
            if (options & kOptionExtended) {
                while (p[i] != 0 && p[i] != '\n') ++i;
                if (p[i] == '\n') ++i;
            } else {
                ++i;
            }
            break;
        case '\\': {
            const uint8_t e = p[i + 1];
            if (e == 0) return compileError(c, StatusRegExpBadEscape, i);
            if (e == 'Q') {
                i = skipQuotation(p, i + 2);
            } else if (e == 'c') {
                if (p[i + 2] == 0) return compileError(c, StatusRegExpBadEscape, i);
                i += 3;
            } else {
                i += 2;
            }
            break;
        }
        case '[':
            if (const Status st = skipClass(c, i, &i); st != StatusOk) return st;
            break;
        default:
            ++i;
            break;
        }
    }
    if (depth != 0) return compileError(c, StatusRegExpBadSyntax, c.length);
    c.groupCount = count;
    return StatusOk;
}

Status openGroup(Compiler& c) {
    const int32_t open = c.pos;
    const uint8_t* p = c.pattern;
    if (c.depth >= kMaxDepth || c.nextGroupId > kMaxGroupId)
        return compileError(c, StatusRegExpBadSyntax, open);
    c.optionStack[c.depth] = c.options;
    ++c.depth;
    const int32_t id = c.nextGroupId++;

    uint32_t op = 0;
    int32_t bodyStart = open + 3;
    if (p[open + 1] != '?') {
        // The prepass counted the capturing groups; a number beyond its count
        // would name a capture record the search never provides.
        if (c.nextCapture >= c.groupCount) return compileError(c, StatusRegExpBadSyntax, open);
        Node& g = appendNode(c, NodeCaptureGroup);
        g.openDepth() = c.depth;
        g.openGroupId() = id;
        g.captureSlot() = static_cast<uint32_t>(c.nextCapture++);
        c.openStack[c.depth] = c.nodeCount - 1;
        c.afterQuantifier = false;
        c.pos = open + 1;
        return StatusOk;
    }
    switch (p[open + 2]) {
    case ':': op = NodeGroup; break;
    case '>': op = NodeAtomicGroup; break;
    case '=': op = NodeLookahead; break;
    case '!': op = NodeNotLookahead; break;
    case '<':
        if (p[open + 3] == '=') op = NodeLookbehind;
        else if (p[open + 3] == '!') op = NodeNotLookbehind;
        else return compileError(c, StatusRegExpBadSyntax, open + 3);
        bodyStart = open + 4;
        break;
    case ')':
        leaveGroup(c);
        c.pos = open + 3;
        return StatusOk;
    case '#': {
        int32_t end = open + 3;
        while (p[end] != 0 && p[end] != ')') ++end;
        if (p[end] == 0) return compileError(c, StatusRegExpBadSyntax, end);
        leaveGroup(c);
        c.pos = end + 1;
        return StatusOk;
    }
    case '(':
        return openConditional(c, open, id);
    case '-': case 'i': case 'm': case 's': case 'x':
        return openOptions(c, open, id);
    default:
        return compileError(c, StatusRegExpBadSyntax, open + 2);
    }
    Node& g = appendNode(c, op);
    g.openDepth() = c.depth;
    g.openGroupId() = id;
    c.openStack[c.depth] = c.nodeCount - 1;
    c.afterQuantifier = false;
    c.pos = bodyStart;
    return StatusOk;
}

Status closeGroup(Compiler& c) {
    const int32_t close = c.pos;
    if (c.depth == 0) return compileError(c, StatusRegExpBadSyntax, close);
    const int32_t level = c.depth;
    const int32_t open = c.openStack[level];
    --c.depth;
    const uint32_t saved = c.optionStack[c.depth];
    c.options = saved;  // the group's settings end with it
    c.pos = close + 1;
    Node* nodes = c.nodes;
    const uint32_t op = nodes[open].op;
    const int32_t id = nodes[open].openGroupId();
    const int32_t bodyEnd = c.nodeCount;
    const int32_t bodyLength = bodyEnd - open - 1;
    const int32_t count = simpleItemCount(nodes, open + 1, bodyEnd);

    if (op == NodeGroup &&
        ((bodyLength == 1 && count == 1) || (count > 1 && !isQuantifierAt(c, nextSignificant(c, c.pos))))) {
        // A plain group around atoms that nothing repeats as a whole: its
        // body takes its place.
        std::memmove(&nodes[open], &nodes[open + 1], sizeof(Node) * static_cast<size_t>(bodyLength));
        --c.nodeCount;
        --c.nextGroupId;
        if (c.lastClassEnd > open) --c.lastClassEnd;
        return StatusOk;
    }

    if (op == NodeCondGroup && !validConditional(nodes, open + 1, bodyEnd))
        return compileError(c, StatusRegExpBadSyntax, close);
    if (isLookbehind(op)) {
        int32_t length = 0;
        if (!lookbehindLength(nodes, open + 1, bodyEnd, &length))
            return compileError(c, StatusRegExpBadSyntax, close);
        nodes[open].lookbehindLength() = static_cast<uint32_t>(length);
    }

    const bool simpleRepeatBody = (op == NodeCaptureGroup || op == NodeGroup) && bodyLength >= 1 &&
                                  isRepeat(nodes[bodyEnd - 1].op) && count == 1;
    const int32_t signedId = (isLookaround(op) || op == NodeAtomicGroup) ? -id : id;
    for (int32_t i = open + 1; i < bodyEnd; i = nextItem(nodes, i))
        if (nodes[i].op == NodeAlt) nodes[i].altOwner() = signedId;
    nodes[open].groupId() = signedId;
    nodes[open].groupBodyLength() = bodyLength;
    Node& end = appendNode(c, NodeGroupEnd);
    end.endGroupId() = signedId;
    end.restoreOptions() = static_cast<int32_t>(saved);
    end.simpleBodyMark() = simpleRepeatBody ? 1 : 0;
    c.afterQuantifier = false;
    return StatusOk;
}

void quantifyGroup(Compiler& c, int32_t endIndex) {
    Node* nodes = c.nodes;
    Node& end = nodes[endIndex];
    if (end.simpleBodyMark() == 1) end.simpleBodyMark() = kNegated;
    int32_t open = endIndex - 1;
    while (open >= 0 && !(isGroupOpening(nodes[open].op) && nodes[open].groupId() == end.endGroupId())) --open;
    if (open < 0 || !isLookaround(nodes[open].op)) return;
    // A lookaround matches no text, so repeating it changes nothing; with a
    // minimum of 0 it may as well not be there.
    if (nodes[endIndex + 1].repeatMin() < 1) c.nodeCount = open;
    else c.nodeCount = endIndex + 1;
    if (c.lastClassEnd > c.nodeCount) c.lastClassEnd = -1;
}

Status finishPattern(Compiler& c, RegExpState* state) {
    flushPending(c);
    if (c.depth != 0) return compileError(c, StatusRegExpBadSyntax, c.length);
    Node* nodes = c.nodes;
    // The line-start marker promises that every match starts at a line start;
    // another top-level alternative may match anywhere, so it goes.
    if (c.literalCandidate == kLiteralNodeAlternation && c.nodeCount > 0 && nodes[0].op == NodeAssert &&
        nodes[0].letter() == kAssertLineStartMarker) {
        std::memmove(&nodes[0], &nodes[1], sizeof(Node) * static_cast<size_t>(c.nodeCount - 1));
        --c.nodeCount;
    }
    const int32_t count = c.nodeCount;

    // The literal candidate must end every match: nothing may follow it but
    // one repeat that requires it at least once.
    int32_t literal = c.literalCandidate;
    if (literal >= 0) {
        const int32_t after = count - literal - 1;
        if (after > 1 || (after == 1 && !(isRepeat(nodes[literal + 1].op) && nodes[literal + 1].repeatMin() >= 1)))
            literal = kNoLiteralNode;
    }

    // Literal pool right after the last node. The block holds one node slot
    // per pattern byte plus one; a run of k bytes uses one slot and k bytes.
    int64_t poolBytes = 0;
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i].op == NodeByteRun) poolBytes += nodes[i].runLength();
    if (c.overflow || int64_t{count} * kNodeSize + poolBytes > int64_t{c.nodeCapacity} * kNodeSize) {
        // Never expected: every construct costs at most one node slot per
        // pattern byte. A node count of -1 tells tests that this happened.
        state->header.nodeCount = -1;
        return compileError(c, StatusRegExpBadSyntax, c.length);
    }
    uint8_t* pool = reinterpret_cast<uint8_t*>(nodes + count);
    for (int32_t i = 0; i < count; ++i) {
        Node& n = nodes[i];
        if (n.op != NodeByteRun) continue;
        std::memcpy(pool, n.runBytes() - n.runLength(), static_cast<size_t>(n.runLength()));
        n.runBytes() = pool;
        pool += n.runLength();
    }

    auto isLiteral = [](const Node& n) { return n.op == NodeByte || n.op == NodeByteRun; };
    int32_t shape = ShapeGeneral;
    bool anyAlt = false;
    for (int32_t i = 0; i < count; ++i) anyAlt = anyAlt || nodes[i].op == NodeAlt;
    if (count >= 1 && c.literalCandidate != kLiteralNodeAlternation && isLiteral(nodes[0]) && !anyAlt &&
        !(count >= 2 && isRepeat(nodes[1].op) && nodes[1].repeatMin() == 0)) {
        shape = ShapeLeadingLiteral;
    } else if (count >= 3 && count % 2 == 1) {
        bool alternation = true;
        for (int32_t i = 0; i < count && alternation; ++i)
            alternation = (i % 2 == 1) ? nodes[i].op == NodeAlt : isLiteral(nodes[i]);
        if (alternation) shape = ShapeLiteralAlternation;
    }

    StateHeader& h = state->header;
    h.nodeCount = count;
    h.literalNode = literal;
    h.matchLimit = kDefaultMatchLimit;
    h.patternShape = shape;
    return StatusOk;
}

}  // namespace nemch
