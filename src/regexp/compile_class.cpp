// Bracket classes "[...]" and the Unicode property escapes "\p"/"\P".
//
// The inside of a class is read as UTF-8: a plain character is decoded to a
// code point. A class compiles to a NodeClass followed by its members; case
// folding is left to the matcher, so the nodes do not depend on option i.
#include <cstdint>

#include "regexp/compiler.h"
#include "regexp/state.h"
#include "regexp/unicode_lookup.h"
#include "regexp/utf8.h"

namespace nemch {
namespace {

constexpr int32_t kAllOnes = -1;

// ---- POSIX names ------------------------------------------------------------

struct PosixMember {
    uint32_t op;  // NodeRange, NodeByte or NodeShorthand
    int32_t a;
    int32_t b;
};

struct PosixName {
    char name[8];
    int32_t length;
    int32_t count;
    PosixMember members[4];
};

constexpr PosixName kPosixNames[] = {
    {"alnum", 5, 3, {{NodeRange, 'a', 'z'}, {NodeRange, 'A', 'Z'}, {NodeRange, '0', '9'}}},
    {"alpha", 5, 2, {{NodeRange, 'a', 'z'}, {NodeRange, 'A', 'Z'}}},
    {"ascii", 5, 1, {{NodeRange, 0x00, 0x7F}}},
    {"blank", 5, 2, {{NodeByte, 0x20, 0}, {NodeByte, 0x09, 0}}},
    {"cntrl", 5, 1, {{NodeRange, 0x00, 0x1F}}},
    {"digit", 5, 1, {{NodeRange, '0', '9'}}},
    {"graph", 5, 1, {{NodeRange, 0x21, 0xFF}}},
    {"lower", 5, 1, {{NodeRange, 'a', 'z'}}},
    {"print", 5, 1, {{NodeRange, 0x20, 0xFF}}},
    {"punct", 5, 4,
     {{NodeRange, 0x20, 0x2F}, {NodeRange, 0x3A, 0x40}, {NodeRange, 0x5B, 0x60}, {NodeRange, 0x7B, 0xFF}}},
    {"space", 5, 2, {{NodeRange, 0x09, 0x0D}, {NodeByte, 0x20, 0}}},
    {"upper", 5, 1, {{NodeRange, 'A', 'Z'}}},
    {"word", 4, 1, {{NodeShorthand, 'w', 0}}},
    {"xdigit", 6, 3, {{NodeRange, 'a', 'f'}, {NodeRange, 'A', 'F'}, {NodeRange, '0', '9'}}},
};

bool isPosixOpener(uint8_t b) { return b == ':' || b == '.' || b == '='; }

int32_t hexDigitValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

bool isShorthandLetter(uint8_t b) {
    return b == 'd' || b == 'D' || b == 's' || b == 'S' || b == 'w' || b == 'W';
}

// The value of "\c" X: the same byte as outside a class.
int32_t controlValue(uint8_t x) {
    int32_t v = (x < 0x20 || x > 0x3F) ? x - 0x40 : x + 0x40;
    if (x >= 0x60 && x <= 0x7A) v -= 0x20;
    return v & 0xFF;
}

// ---- The class reader ---------------------------------------------------------

class ClassReader {
public:
    explicit ClassReader(Compiler& c) : c_(c) {}

    Status run();

private:
    Status readMember();
    Status readPosixName();
    Status readEscape();
    Status readQuotation(int32_t from);
    Status finish(int32_t closeAt);

    // A single character of the class with value v, read at `offset`: it
    // closes an open range (which must not be reversed) or becomes a member
    // NodeByte or NodeCodePoint (`op`).
    Status addChar(int32_t v, uint32_t op, int32_t offset);
    // A member that is not a single character.
    Node& addMember(uint32_t op);
    // An open range before a shorthand, property, POSIX name or empty
    // quotation is given back: its low end as it was read, then "-".
    void undoOpenRange();

    Node& lastMember() { return c_.nodes[c_.nodeCount - 1]; }
    uint8_t at(int32_t i) const { return c_.pattern[i]; }

    Compiler& c_;
    int32_t classNode_ = 0;
    bool negated_ = false;
    bool openRange_ = false;    // the last member is a range without its high end
    uint32_t openLowOp_ = 0;    // how the open range's low end was read
    bool lastIsChar_ = false;   // the last member is one character, which "-" may extend
};

Status ClassReader::run() {
    const int32_t start = c_.pos;  // the "["
    classNode_ = c_.nodeCount;
    appendNode(c_, NodeClass);
    c_.pos = start + 1;
    if (at(c_.pos) == '^') {
        negated_ = true;
        ++c_.pos;
    }
    const uint8_t first = at(c_.pos);
    if (first == ']' || first == '-') {
        // First in the class, "]" and "-" are plain members.
        Status s = addChar(first, NodeByte, c_.pos);
        if (s != StatusOk) return s;
        ++c_.pos;
    } else if (!negated_ && isPosixOpener(first)) {
        // "[:alpha:]" and the like: a POSIX name without its outer brackets.
        for (int32_t i = c_.pos + 1; at(i) != 0 && at(i) != ']'; ++i)
            if (at(i) == first) return compileError(c_, StatusRegExpBadClass, c_.pos);
    }
    for (;;) {
        const uint8_t b = at(c_.pos);
        if (b == 0) return compileError(c_, StatusRegExpBadClass, c_.pos);
        if (b == ']') return finish(c_.pos);
        Status s = readMember();
        if (s != StatusOk) return s;
    }
}

Status ClassReader::readMember() {
    const int32_t p = c_.pos;
    const uint8_t b = at(p);
    if (b == '[' && isPosixOpener(at(p + 1))) return readPosixName();
    if (b == '-') {
        ++c_.pos;
        if (openRange_) return addChar('-', NodeByte, p);
        if (at(p + 1) != ']' && lastIsChar_) {
            Node& low = lastMember();
            openLowOp_ = low.op;
            low.op = NodeRange;
            low.rangeHigh() = 0;
            openRange_ = true;
            lastIsChar_ = false;
            return StatusOk;
        }
        return addChar('-', NodeByte, p);
    }
    if (b == '\\') return readEscape();
    int32_t cp;
    const int32_t k = utf8Decode(c_.pattern + p, &cp);
    if (k >= 2) {
        c_.pos = p + k;
        return addChar(cp, NodeCodePoint, p);
    }
    // ASCII, or a byte that does not start a valid sequence: the byte itself.
    c_.pos = p + 1;
    return addChar(b, NodeByte, p);
}

Status ClassReader::readPosixName() {
    const int32_t open = c_.pos;  // the "["
    const uint8_t opener = at(open + 1);
    int32_t q = open + 2;
    bool negated = false;
    if (at(q) == '^') {
        negated = true;
        ++q;
    }
    for (const PosixName& name : kPosixNames) {
        const int32_t n = name.length;
        if (compareBytes(c_.pattern + q, reinterpret_cast<const uint8_t*>(name.name), n) != 0) continue;
        if (at(q + n) != opener || at(q + n + 1) != ']') continue;
        undoOpenRange();
        const int32_t mask = negated ? kAllOnes : 0;
        for (int32_t i = 0; i < name.count; ++i) {
            const PosixMember& m = name.members[i];
            if (m.op == NodeShorthand) {
                // "[:^word:]" is the complementary shorthand, not a negated member.
                addMember(NodeShorthand).letter() = negated ? 'W' : 'w';
                continue;
            }
            // A member of the name's kind: its operands as listed, and the mask.
            Node& node = addMember(m.op);
            node.a = m.a;
            node.b = m.op == NodeRange ? m.b : 0;
            node.memberNegation() = static_cast<uint32_t>(mask);
        }
        c_.pos = q + n + 2;
        return StatusOk;
    }
    if (at(q) == opener && at(q + 1) == ']') return compileError(c_, StatusRegExpBadClass, open);
    if (at(open + 2) != ']') {
        // A complete but unknown name bracket "[:foo:]" is an error.
        int32_t i = open + 2;
        while (at(i) != 0 && at(i) != opener) ++i;
        if (at(i) == opener && (at(i + 1) == ']' || at(i + 1) == 0))
            return compileError(c_, StatusRegExpBadClass, open);
    }
    // Otherwise "[" is a plain member; the opener is read next as another.
    c_.pos = open + 1;
    return addChar('[', NodeByte, open);
}

Status ClassReader::readEscape() {
    const int32_t bs = c_.pos;  // the backslash
    const int32_t e = bs + 1;
    const uint8_t x = at(e);
    switch (x) {
    case 0:
        return compileError(c_, StatusRegExpBadEscape, bs);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        // Up to three octal digits; the value denotes a byte, as outside a class.
        int32_t v = 0;
        int32_t i = e;
        while (i < e + 3 && at(i) >= '0' && at(i) <= '7') v = v * 8 + (at(i++) - '0');
        c_.pos = i;
        return addChar(v & 0xFF, NodeByte, i - 1);
    }
    case '8': case '9':
        // The value 0; the digit is then read as a plain member.
        c_.pos = e;
        return addChar(0, NodeByte, bs);
    case 'a': c_.pos = e + 1; return addChar(7, NodeByte, e);
    case 'b': c_.pos = e + 1; return addChar(8, NodeByte, e);
    case 'e': c_.pos = e + 1; return addChar(27, NodeByte, e);
    case 'f': c_.pos = e + 1; return addChar(12, NodeByte, e);
    case 'n': c_.pos = e + 1; return addChar(10, NodeByte, e);
    case 'r': c_.pos = e + 1; return addChar(13, NodeByte, e);
    case 't': c_.pos = e + 1; return addChar(9, NodeByte, e);
    case 'v': c_.pos = e + 1; return addChar(11, NodeByte, e);
    case ']': c_.pos = e + 1; return addChar(']', NodeByte, e);
    case 'c':
        if (at(e + 1) == 0) return compileError(c_, StatusRegExpBadEscape, bs);
        c_.pos = e + 2;
        return addChar(controlValue(at(e + 1)), NodeByte, e);
    case 'x': {
        if (at(e + 1) == '{') {
            uint32_t v = 0;
            int32_t i = e + 2;
            while (i < e + 10 && hexDigitValue(at(i)) >= 0) v = (v << 4) | static_cast<uint32_t>(hexDigitValue(at(i++)));
            if (at(i) != '}') return compileError(c_, StatusRegExpBadEscape, i);
            c_.pos = i + 1;
            return addChar(static_cast<int32_t>(v), NodeCodePoint, i);
        }
        int32_t v = 0;
        int32_t i = e + 1;
        while (i < e + 3 && hexDigitValue(at(i)) >= 0) v = v * 16 + hexDigitValue(at(i++));
        c_.pos = i;
        return addChar(v, NodeByte, i - 1);
    }
    case 'p': case 'P': {
        undoOpenRange();
        c_.pos = e;
        lastIsChar_ = false;
        return compileProperty(c_, x == 'P');
    }
    case 'Q':
        return readQuotation(e + 1);
    case 'E':
        c_.pos = e + 1;
        return StatusOk;
    default:
        if (isShorthandLetter(x)) {
            undoOpenRange();
            addMember(NodeShorthand).letter() = x;
            c_.pos = e + 1;
            return StatusOk;
        }
        // Any other escaped byte stands for itself, undecoded.
        c_.pos = e + 1;
        return addChar(x, NodeByte, bs);
    }
}

// "\Q...\E" inside a class: every quoted byte is a member byte, undecoded.
Status ClassReader::readQuotation(int32_t from) {
    int32_t i = from;
    for (;;) {
        const uint8_t b = at(i);
        if (b == 0) return compileError(c_, StatusRegExpBadClass, i);
        if (b == '\\' && at(i + 1) == 'E') break;
        Status s = addChar(b, NodeByte, i);
        if (s != StatusOk) return s;
        ++i;
    }
    if (i == from) undoOpenRange();
    c_.pos = i + 2;
    return StatusOk;
}

Status ClassReader::addChar(int32_t v, uint32_t op, int32_t offset) {
    if (openRange_) {
        Node& range = lastMember();
        // Code points compare unsigned: \x{...} above 0x7FFFFFFF is stored negative.
        if (static_cast<uint32_t>(v) < static_cast<uint32_t>(range.rangeLow()))
            return compileError(c_, StatusRegExpBadClass, offset);
        range.rangeHigh() = v;
        openRange_ = false;
        lastIsChar_ = false;
        return StatusOk;
    }
    Node& n = appendNode(c_, op);
    n.a = v;  // the byte of a NodeByte, the code point of a NodeCodePoint
    lastIsChar_ = true;
    return StatusOk;
}

Node& ClassReader::addMember(uint32_t op) {
    lastIsChar_ = false;
    return appendNode(c_, op);
}

void ClassReader::undoOpenRange() {
    if (!openRange_) return;
    Node& low = lastMember();
    low.b = 0;
    low.op = openLowOp_;
    openRange_ = false;
    addMember(NodeByte).byteValue() = '-';
}

Status ClassReader::finish(int32_t closeAt) {
    // Out of node room (the budget is one node per pattern byte, so this is
    // never expected): the NodeClass may not be in the array; the finishing
    // pass reports the overflow.
    if (c_.overflow) {
        c_.pos = closeAt + 1;
        return StatusOk;
    }
    const int32_t n = c_.nodeCount - classNode_ - 1;
    if (n == 0) return compileError(c_, StatusRegExpBadSyntax, closeAt);
    c_.pos = closeAt + 1;
    c_.afterQuantifier = false;
    Node& cls = c_.nodes[classNode_];
    if (n == 1 && !negated_) {
        const Node& m = c_.nodes[classNode_ + 1];
        if (m.op == NodeByte && m.byteValue() == '^') return compileError(c_, StatusRegExpBadSyntax, closeAt);
        if (m.op == NodeByte || m.op == NodeShorthand) {
            // A class of one byte or one shorthand is that member alone.
            cls = m;
            --c_.nodeCount;
            return StatusOk;
        }
    }
    cls.classNegation() = negated_ ? kAllOnes : 0;
    cls.classMemberCount() = n;
    c_.lastClassEnd = c_.nodeCount;
    return StatusOk;
}

// ---- Property names -------------------------------------------------------------

bool isMajorCategoryLetter(uint8_t b) {
    return b == 'C' || b == 'L' || b == 'M' || b == 'N' || b == 'P' || b == 'S' || b == 'Z';
}

}  // namespace

Status compileClass(Compiler& c) {
    ClassReader reader(c);
    return reader.run();
}

Status compileProperty(Compiler& c, bool negated) {
    const uint8_t* pat = c.pattern;
    int32_t q = c.pos + 1;  // the byte after "p" or "P"
    const uint8_t first = pat[q];
    if (isMajorCategoryLetter(first)) {
        // "\pL": a major class.
        Node& n = appendNode(c, NodeCategory);
        n.categoryMask() = static_cast<int32_t>(unicode::findCategoryMask(pat + q, 1));
        n.categoryNegated() = negated ? kAllOnes : 0;
        c.pos = q + 1;
        c.afterQuantifier = false;
        return StatusOk;
    }
    if (first != '{') return compileError(c, StatusRegExpBadEscape, q);
    ++q;
    if (pat[q] == '^') {
        if (negated) return compileError(c, StatusRegExpBadEscape, q);
        negated = true;
        ++q;
    }
    const int32_t name = q;
    const int32_t neg = negated ? kAllOnes : 0;
    c.afterQuantifier = false;

    // A category: two letters ("Lu", "L&") closed at once, or one letter
    // followed directly by "}". "Co" needs its "}", so that "Common" and
    // "Coptic" reach the scripts.
    if (isMajorCategoryLetter(pat[name])) {
        int32_t letters = 0;
        if (pat[name + 1] == '}') {
            letters = 1;
        } else if (unicode::findCategoryMask(pat + name, 2) != 0 &&
                   !(pat[name] == 'C' && pat[name + 1] == 'o' && pat[name + 2] != '}')) {
            letters = 2;
        }
        if (letters != 0) {
            if (pat[name + letters] != '}') return compileError(c, StatusRegExpBadEscape, name + letters);
            Node& n = appendNode(c, NodeCategory);
            n.categoryMask() = static_cast<int32_t>(unicode::findCategoryMask(pat + name, letters));
            n.categoryNegated() = neg;
            c.pos = name + letters + 1;
            return StatusOk;
        }
    }
    if (compareBytes(pat + name, reinterpret_cast<const uint8_t*>("Any"), 3) == 0) {
        if (pat[name + 3] != '}') return compileError(c, StatusRegExpBadEscape, name + 3);
        Node& n = appendNode(c, NodeCodeRange);
        n.rangeLow() = 0;
        n.rangeHigh() = 0x10FFFF;
        n.codeRangeNegated() = static_cast<uint32_t>(neg);
        c.pos = name + 4;
        return StatusOk;
    }
    int32_t close = name;
    while (pat[close] != 0 && pat[close] != '}') ++close;
    if (pat[close] != '}') return compileError(c, StatusRegExpBadEscape, name);
    const int32_t len = close - name;
    if (pat[name] == 'I') {
        if (const unicode::Block* block = unicode::findBlock(pat + name, len)) {
            Node& n = appendNode(c, NodeCodeRange);
            n.rangeLow() = block->low;
            n.rangeHigh() = block->high;
            n.codeRangeNegated() = static_cast<uint32_t>(neg);
            c.pos = close + 1;
            return StatusOk;
        }
    }
    if (const unicode::Script* script = unicode::findScript(pat + name, len)) {
        Node& n = appendNode(c, NodeScript);
        n.a = 1;
        n.scriptNegated() = neg;
        n.scriptRangeCount() = static_cast<uint32_t>(script->pairCount);
        n.scriptRanges() = unicode::scriptPairs(*script);
        c.pos = close + 1;
        return StatusOk;
    }
    return compileError(c, StatusRegExpBadEscape, name);
}

}  // namespace nemch
