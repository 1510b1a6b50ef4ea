// Pattern state and compiler: nemsRegExpGetSize, nemsRegExpInit,
// nemsRegExpSetMatchLimit, nemsRegExpSetFormat and the nodes the compiler
// produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "node_dump.h"
#include "state_check.h"
#include "regexp/state.h"

using testsupport::dumpNodes;
using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::GuardedCopy;

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
// The pointer lives only as long as the caller's string. c_str() supplies the terminating zero,
// and a zero inside the string ends the pattern there.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

int32_t sizeFor(const std::string& pattern) {
    int32_t size = -1;
    EXPECT_EQ(nemsRegExpGetSize(bytes(pattern), &size), StatusOk);
    return size;
}

// A block of the reported size, 8-byte aligned.
struct Block {
    // 64-bit words give the alignment. size / 8 + 1 rounds up, so 48056 bytes become 6008 words,
    // or 48064 bytes; these spare bytes can hide a small overrun, which the bounds tests with
    // GuardedBuffer would catch. The zero fill lets a test read a magic of 0 as "Init wrote
    // nothing".
    std::vector<uint64_t> storage;
    explicit Block(int32_t size) : storage(static_cast<size_t>(size) / 8 + 1, 0) {}
    RegExpState* state() { return reinterpret_cast<RegExpState*>(storage.data()); }
    const nemch::StateHeader& header() { return state()->header; }
};

// Keeps the block together with the result, because run nodes hold pointers into it. Moving a
// Compiled keeps the vector's memory and so those pointers; a copy would hold nodes that still
// point into the original's block.
struct Compiled {
    Status status = 0;
    int32_t offset = -1;
    // Block{0} is a single word, too small for a header, so header() and nodes() are only for
    // objects that compile() has filled.
    Block block{0};
    const nemch::StateHeader& header() { return block.header(); }
    std::string nodes() { return dumpNodes(block.state()); }
};

Compiled compile(const std::string& pattern, const char* options = nullptr) {
    Compiled r;
    // The block must have its full size before Init runs, because Init stores pointers into it and
    // a later resize could move it.
    r.block = Block(sizeFor(pattern));
    r.status = nemsRegExpInit(bytes(pattern), options, r.block.state(), &r.offset);
    return r;
}

// ---- Entry points -----------------------------------------------------------

TEST(RegExpEntry, SizeIsTwentyFourPerByteAndTheFixedPart) {
    // The size depends on the length alone: ".*" needs 48056 + 2 * 24 = 48104, and the unbalanced
    // "((((" below needs 48056 + 4 * 24.
    EXPECT_EQ(sizeFor(""), 48056);
    EXPECT_EQ(sizeFor(".*"), 48104);
    EXPECT_EQ(sizeFor(std::string(1000, 'a')), 48056 + 24000);
    // A pattern that Init rejects still gets a size.
    EXPECT_EQ(sizeFor("(((("), 48056 + 96);
}

TEST(RegExpEntry, NullPointersComeFirst) {
    int32_t size = 7;
    EXPECT_EQ(nemsRegExpGetSize(nullptr, &size), StatusNullPointer);
    EXPECT_EQ(nemsRegExpGetSize(bytes("a"), nullptr), StatusNullPointer);
    EXPECT_EQ(size, 7);

    Block block(sizeFor("a"));
    int32_t offset = -5;
    EXPECT_EQ(nemsRegExpInit(nullptr, nullptr, block.state(), &offset), StatusNullPointer);
    EXPECT_EQ(nemsRegExpInit(bytes("a"), nullptr, nullptr, &offset), StatusNullPointer);
    EXPECT_EQ(nemsRegExpInit(bytes("a"), nullptr, block.state(), nullptr), StatusNullPointer);
    // A null pointer wins over a bad option letter.
    EXPECT_EQ(nemsRegExpInit(bytes("a"), "q", block.state(), nullptr), StatusNullPointer);
    // Offset and magic still hold their start values, so none of the refused calls above wrote to
    // them.
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(block.header().magic, 0u);
}

TEST(RegExpEntry, PatternTooLongForAnInt32SizeIsRefused) {
    const int64_t longest = nemch::kMaxPatternLength;
    // One string serves both lengths. It is a byte longer than the limit, and the zero at index
    // longest cuts it to exactly the limit; putting the 'a' back further down makes it one too
    // long.
    std::string pattern(static_cast<size_t>(longest) + 1, 'a');
    pattern[static_cast<size_t>(longest)] = 0;
    int32_t size = 0;
    ASSERT_EQ(nemsRegExpGetSize(bytes(pattern), &size), StatusOk);
    EXPECT_EQ(size, 48056 + 24 * longest);
    // One more pattern byte would need 24 more bytes and exceed INT32_MAX, so the limit is as high
    // as the size type allows. The sum is made in 64 bits because it does not fit in 32.
    EXPECT_GT(int64_t{size} + 24, int64_t{INT32_MAX});

    pattern[static_cast<size_t>(longest)] = 'a';
    size = 7;
    EXPECT_EQ(nemsRegExpGetSize(bytes(pattern), &size), StatusBadLength);
    EXPECT_EQ(size, 7);
    // 64 bytes cannot hold the state for this pattern, so Init must refuse the length before
    // writing. The bad letter "q" still gives StatusBadLength, which shows that the length is
    // checked before the options.
    Block block(64);
    int32_t offset = -5;
    EXPECT_EQ(nemsRegExpInit(bytes(pattern), "q", block.state(), &offset), StatusBadLength);
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(block.header().magic, 0u);
}

TEST(RegExpEntry, OptionsString) {
    struct Case { const char* options; Status status; uint32_t bits; };
    // Each letter sets one bit, in any order: "xsmig" ORs 0x08, 0x01, 0x02, 0x04 and 0x10 into
    // 0x1f, and "gg" sets 0x10 just once. One bad letter refuses the whole string: "ix " fails on
    // its blank although the first two letters are good.
    const Case cases[] = {
        {nullptr, StatusOk, 0}, {"", StatusOk, 0}, {"xsmig", StatusOk, 0x1f}, {"gg", StatusOk, 0x10},
        {"s", StatusOk, 0x01}, {"m", StatusOk, 0x02}, {"i", StatusOk, 0x04}, {"x", StatusOk, 0x08},
        {"I", StatusRegExpBadOption, 0}, {"a", StatusRegExpBadOption, 0}, {"ix ", StatusRegExpBadOption, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options ? k.options : "(null)");
        Compiled r = compile("a", k.options);
        EXPECT_EQ(r.status, k.status);
        if (k.status == StatusOk) {
            EXPECT_EQ(r.header().options, k.bits);
            EXPECT_EQ(r.offset, -1);  // not written on success
        } else {
            EXPECT_EQ(r.offset, 0);
        }
    }
}

TEST(RegExpEntry, EmptyPatternHeader) {
    Compiled r = compile("");
    ASSERT_EQ(r.status, StatusOk);
    const nemch::StateHeader& h = r.header();
    EXPECT_EQ(h.magic, 0x78456772u);
    // In memory 0x78456772 reads "rgEx" only on a little-endian processor, which stores the low
    // byte 0x72 first.
    EXPECT_EQ(std::memcmp(&h.magic, "rgEx", 4), 0);
    EXPECT_EQ(h.nodeCount, 0);
    // The count is the capturing groups plus one, hence 1 for a pattern without any.
    EXPECT_EQ(h.groupCount, 1);
    EXPECT_EQ(h.literalNode, -1);
    EXPECT_EQ(h.patternShape, 0);
    EXPECT_EQ(h.matchLimit, 10000);
    EXPECT_EQ(h.format, 1);
}

TEST(RegExpEntry, SettersAndRecompilation) {
    Compiled r = compile("ab");
    ASSERT_EQ(r.status, StatusOk);
    RegExpState* s = r.block.state();
    // A refused value leaves the header as it was. The pointer is checked before the value, so -1
    // with a null state gives StatusNullPointer.
    EXPECT_EQ(nemsRegExpSetMatchLimit(-1, s), StatusBadLength);
    EXPECT_EQ(nemsRegExpSetMatchLimit(-1, nullptr), StatusNullPointer);
    EXPECT_EQ(r.header().matchLimit, 10000);
    EXPECT_EQ(nemsRegExpSetMatchLimit(0, s), StatusOk);
    EXPECT_EQ(r.header().matchLimit, 0);

    EXPECT_EQ(nemsRegExpSetFormat(2, s), StatusBadFormat);
    EXPECT_EQ(nemsRegExpSetFormat(-1, s), StatusBadFormat);
    EXPECT_EQ(nemsRegExpSetFormat(2, nullptr), StatusNullPointer);
    EXPECT_EQ(r.header().format, 1);
    EXPECT_EQ(nemsRegExpSetFormat(0, s), StatusOk);
    EXPECT_EQ(r.header().format, 0);
    EXPECT_EQ(nemsRegExpSetFormat(1, s), StatusOk);
    EXPECT_EQ(r.header().format, 1);
    // Together with the match limit of 0 set above, this leaves both fields off their defaults, so
    // the recompilation below has something to reset.
    EXPECT_EQ(nemsRegExpSetFormat(0, s), StatusOk);

    // The setters look at nothing else: an uncompiled block is fine.
    Block raw(64);
    EXPECT_EQ(nemsRegExpSetMatchLimit(5, raw.state()), StatusOk);
    EXPECT_EQ(raw.header().matchLimit, 5);
    EXPECT_EQ(raw.header().magic, 0u);

    // Compiling again rewrites every field.
    int32_t offset = -1;
    ASSERT_EQ(nemsRegExpInit(bytes("x|y"), "i", s, &offset), StatusOk);
    EXPECT_EQ(r.header().matchLimit, 10000);
    EXPECT_EQ(r.header().format, 1);
    EXPECT_EQ(r.header().options, 0x04u);
    EXPECT_EQ(r.header().literalNode, -2);
    EXPECT_EQ(r.nodes(), "Byte 'x' | Alt 0 opt=0x4 | Byte 'y'");
}

TEST(RegExpEntry, StateOwnsItsLiteralsAfterInit) {
    std::string pattern = "ab(cd)ef";
    Block block(sizeFor(pattern));
    int32_t offset = -1;
    ASSERT_EQ(nemsRegExpInit(bytes(pattern), nullptr, block.state(), &offset), StatusOk);
    const std::string before = dumpNodes(block.state());
    EXPECT_EQ(before, "Run \"ab\" | Capture 1 body=1 slot=1 | Run \"cd\" | End 1 | Run \"ef\"");
    // The length stays the same, so the string keeps its memory, and a state that still pointed
    // into the pattern would now read 'z'.
    pattern.assign(pattern.size(), 'z');
    EXPECT_EQ(dumpNodes(block.state()), before);

    // The pool follows the last node and holds the runs in node order; every
    // run points into it.
    const nemch::Node* nodes = block.state()->nodes();
    const uint8_t* pool = reinterpret_cast<const uint8_t*>(nodes + block.header().nodeCount);
    EXPECT_EQ(std::memcmp(pool, "abcdef", 6), 0);
    // Nodes 0, 2 and 4 are the runs "ab", "cd" and "ef", two bytes each, hence the pool offsets 0,
    // 2 and 4. No terminator or gap lies between runs.
    EXPECT_EQ(nodes[0].run, pool);
    EXPECT_EQ(nodes[2].run, pool + 2);
    EXPECT_EQ(nodes[4].run, pool + 4);
}

// ---- Nodes ------------------------------------------------------------------

struct NodeCase {
    const char* pattern;
    const char* options;
    // In these dumps body= counts the nodes between an opener and its End: "(?:a|b)" has body=3
    // for 'a', Alt and 'b'. opt= shows option bits, and inf stands for an unbounded repeat.
    const char* nodes;
};

// The ASSERT leaves only this helper: the first pattern that does not compile skips the rest of
// its table, while a wrong dump lets the later rows run.
void expectNodes(const NodeCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const NodeCase& k = cases[i];
        SCOPED_TRACE(std::string("pattern ") + k.pattern + (k.options ? std::string(" options ") + k.options : ""));
        Compiled r = compile(k.pattern, k.options);
        ASSERT_EQ(r.status, StatusOk) << "offset " << r.offset;
        EXPECT_EQ(r.nodes(), k.nodes);
    }
}

TEST(RegExpCompile, LiteralsAndRuns) {
    // A quantifier binds to one byte, so the last byte is split off its run: "abc*" becomes "ab",
    // 'c' and the repeat. A run of one byte is a Byte node. An escape starts a new run, so "y\y"
    // gives two nodes but "\yab" one. Braces that do not form a count, as in "a{1,x}", stay
    // literal text.
    const NodeCase cases[] = {
        {"abc", nullptr, "Run \"abc\""},
        {"abc*", nullptr, "Run \"ab\" | Byte 'c' | Greedy 0..inf"},
        {"ab*", nullptr, "Byte 'a' | Byte 'b' | Greedy 0..inf"},
        {"a+", nullptr, "Byte 'a' | Greedy 1..inf"},
        // A quantifier after a multi-byte character takes its last byte.
        {"x\xC3\xA9+", nullptr, "Run \"x\\xc3\" | Byte 0xa9 | Greedy 1..inf"},
        {"]}", nullptr, "Run \"]}\""},
        {"a{x}", nullptr, "Run \"a{x}\""},
        {"a{1,x}", nullptr, "Run \"a{1,x}\""},
        {"a{", nullptr, "Run \"a{\""},
        {"y\\y", nullptr, "Byte 'y' | Byte 'y'"},
        {"\\yab", nullptr, "Run \"yab\""},
        {"\\Qa.b\\E+", nullptr, "Run \"a.\" | Byte 'b' | Greedy 1..inf"},
        {"\\Q\\E", nullptr, ""},
        {"\\Qab", nullptr, "Run \"ab\""},
        {"\\Qa\\b\\E", nullptr, "Run \"a\\x5cb\""},
        {"\\Qx\\E", nullptr, "Byte 'x'"},
        {"a\\Eb", nullptr, "Byte 'a' | Byte 'b'"},
        // A quantifier after a run that was already emitted takes its last byte.
        {"\\Qab\\E*", nullptr, "Byte 'a' | Byte 'b' | Greedy 0..inf"},
        {"\\Qabc\\E{2}", nullptr, "Run \"ab\" | Byte 'c' | Greedy 2..2"},
        {"ab(?#c)+", nullptr, "Byte 'a' | Byte 'b' | Greedy 1..inf"},
        {"ab *", "x", "Byte 'a' | Byte 'b' | Greedy 0..inf"},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, Escapes) {
    // References look at the groups of the whole pattern, so "\2(a)(b)" may point ahead, while
    // "(a)\10" has only one group and is octal 010, or 8. Octal ends after three digits, so
    // "\1234" is 0123, 'S', and then '4'. It also ends at a digit that is not octal: "\19" is 1
    // and '9'.
    const NodeCase cases[] = {
        {"\\0", nullptr, "Byte 0x00"},
        {"\\07", nullptr, "Byte 0x07"},
        {"\\012", nullptr, "Byte 0x0a"},
        {"\\0123", nullptr, "Byte 0x0a | Byte '3'"},
        {"\\12", nullptr, "Byte 0x0a"},
        {"\\19", nullptr, "Byte 0x01 | Byte '9'"},
        {"\\777", nullptr, "Byte 0x1ff"},
        {"\\1234", nullptr, "Byte 'S' | Byte '4'"},
        {"\\81", nullptr, "Byte 0x00 | Run \"81\""},
        {"(a)\\1", nullptr, "Capture 1 body=1 slot=1 | Byte 'a' | End 1 | Backref 1"},
        {"(a)\\10", nullptr, "Capture 1 body=1 slot=1 | Byte 'a' | End 1 | Byte 0x08"},
        {"\\2(a)(b)", nullptr,
         "Backref 2 | Capture 1 body=1 slot=1 | Byte 'a' | End 1 | Capture 2 body=1 slot=2 | Byte 'b' | End 2"},
        {"\\A\\B\\G\\Z\\b\\z", nullptr, "Assert A | Assert B | Assert G | Assert Z | Assert b | Assert z"},
        {"^$", nullptr, "Assert ^ | Assert $"},
        {"\\C\\X", nullptr, "AnyByte | Grapheme"},
        {"\\a\\e\\f\\n\\r\\t\\v", nullptr,
         "Byte 0x07 | Byte 0x1b | Byte 0x0c | Byte 0x0a | Byte 0x0d | Byte 0x09 | Byte 0x0b"},
        {"\\ca\\cA\\c?\\c[\\cz", nullptr, "Byte 0x01 | Byte 0x01 | Byte 0x7f | Byte 0x1b | Byte 0x1a"},
        {"\\x41", nullptr, "Byte 'A'"},
        {"\\x4a\\x4A", nullptr, "Byte 'J' | Byte 'J'"},
        {"\\x", nullptr, "Byte 0x00"},
        {"\\x414", nullptr, "Byte 'A' | Byte '4'"},
        {"\\x{263A}", nullptr, "CodePoint U+263A"},
        {"\\x{}", nullptr, "CodePoint U+0000"},
        {"\\x{FFFFFFFF}", nullptr, "CodePoint U+FFFFFFFF"},
        {"\\d\\D\\s\\S\\w\\W", nullptr,
         "Shorthand d | Shorthand D | Shorthand s | Shorthand S | Shorthand w | Shorthand W"},
        {"\\.\\*", nullptr, "Byte '.' | Byte '*'"},
        {"\\pL\\P{Lu}", nullptr, "Category 0x80 | Category 0x82 neg"},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, DotAndShorthandRuns) {
    // Equal neighbours join into one repeat by adding their bounds: "\d\d+" is 1..1 plus 1..inf,
    // or 2..inf. The last member of a class is not an atom, so in "[a\d]\d" the two shorthands
    // stay apart. Variable lazy and greedy repeats stay apart as well, since one node cannot hold
    // both preferences; a fixed count joins either kind.
    const NodeCase cases[] = {
        {"...", nullptr, "Shorthand . | Greedy 3..3"},
        {"..*", nullptr, "Shorthand . | Greedy 1..inf"},
        {"\\d\\d\\d", nullptr, "Shorthand d | Greedy 3..3"},
        {"\\d\\d+", nullptr, "Shorthand d | Greedy 2..inf"},
        {"\\d\\d?", nullptr, "Shorthand d | Greedy 1..2"},
        {"\\d{2}\\d", nullptr, "Shorthand d | Greedy 3..3"},
        {"\\d*\\d", nullptr, "Shorthand d | Greedy 1..inf"},
        {"\\d\\D", nullptr, "Shorthand d | Shorthand D"},
        {"[a\\d]\\d", nullptr, "Class 2 | Byte 'a' | Shorthand d | Shorthand d"},
        {"[\\d]\\d", nullptr, "Shorthand d | Greedy 2..2"},
        {"(?:x[a\\d])\\d", nullptr, "Byte 'x' | Class 2 | Byte 'a' | Shorthand d | Shorthand d"},
        {"(?:\\d)\\d", nullptr, "Shorthand d | Greedy 2..2"},
        // What produces no node does not separate the atoms.
        {"..(?#c)*", nullptr, "Shorthand . | Greedy 1..inf"},
        {"\\d\\d\\E+", nullptr, "Shorthand d | Greedy 2..inf"},
        {"\\d\\Q\\E\\d", nullptr, "Shorthand d | Greedy 2..2"},
        {".. *", "x", "Shorthand . | Greedy 1..inf"},
        {".. #c\n*", "x", "Shorthand . | Greedy 1..inf"},
        {". .", "x", "Shorthand . | Greedy 2..2"},
        // Merging keeps the preference of the pattern as written.
        {"\\d\\d*?", nullptr, "Shorthand d | Lazy 1..inf"},
        {"..*?", nullptr, "Shorthand . | Lazy 1..inf"},
        {"\\d{2}\\d*?", nullptr, "Shorthand d | Lazy 2..inf"},
        {"\\d{2}?\\d*", nullptr, "Shorthand d | Greedy 2..inf"},
        {"\\d*?\\d", nullptr, "Shorthand d | Lazy 1..inf"},
        {"\\d*\\d*", nullptr, "Shorthand d | Greedy 0..inf"},
        {"\\d*\\d*?", nullptr, "Shorthand d | Greedy 0..inf | Shorthand d | Lazy 0..inf"},
        {"\\d*?\\d*", nullptr, "Shorthand d | Lazy 0..inf | Shorthand d | Greedy 0..inf"},
        {"\\d+?\\d+?", nullptr, "Shorthand d | Lazy 1..inf | Shorthand d | Lazy 1..inf"},
    };
    expectNodes(cases, std::size(cases));
}

// Run compaction against a plain model: a sequence of "." and "\d" atoms,
// each with an optional quantifier, compiles to nodes whose repeat counts add
// up, per stretch of equal atoms, to the sums of the atoms' bounds; and a
// variable lazy (greedy) atom leaves a variable lazy (greedy) repeat there.
TEST(RegExpCompile, CompactionMatchesTheSumOfTheAtoms) {
    struct Quant { const char* text; int32_t min, max; bool lazy; };
    const int32_t inf = nemch::kRepeatUnbounded;
    // "{2}?" is marked lazy but has a fixed count, so it checks that such an atom does not turn a
    // merged greedy repeat lazy.
    const Quant quants[] = {
        {"", 1, 1, false}, {"*", 0, inf, false}, {"+", 1, inf, false}, {"?", 0, 1, false}, {"{2}", 2, 2, false},
        {"{1,3}", 1, 3, false}, {"*?", 0, inf, true}, {"+?", 1, inf, true}, {"??", 0, 1, true},
        {"{2}?", 2, 2, true}, {"{0,2}?", 0, 2, true},
    };
    // Three empty entries in five leave most atoms directly before their quantifier. The other two
    // produce no node and so must not change the expected sums.
    const char* separators[] = {"", "", "", "(?#c)", "\\E"};
    struct Stretch { int32_t letter, min, max; bool lazyVariable, greedyVariable; };
    // Folds one atom into the last stretch, or opens a new one when the letter changes. It builds
    // both expected, from the pattern, and got, from the nodes, so both follow one rule. For
    // "\d{2}\d*?" it gives min 2, max inf and only lazyVariable.
    auto add = [&](std::vector<Stretch>& v, int32_t letter, int32_t min, int32_t max, bool lazy) {
        if (v.empty() || v.back().letter != letter) v.push_back({letter, 0, 0, false, false});
        Stretch& s = v.back();
        // The sum is made in 64 bits and then capped, so unbounded plus anything stays at the
        // unbounded mark without overflow.
        s.min = static_cast<int32_t>(std::min<int64_t>(int64_t{s.min} + min, inf));
        s.max = static_cast<int32_t>(std::min<int64_t>(int64_t{s.max} + max, inf));
        // Only an atom with room between its bounds has a preference to record.
        if (min != max) (lazy ? s.lazyVariable : s.greedyVariable) = true;
    };
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string pattern = "x";  // no line-start marker
        std::vector<Stretch> expected;
        const int atoms = 1 + static_cast<int>(rng() % 7);
        for (int k = 0; k < atoms; ++k) {
            const bool dot = rng() % 2 == 0;
            const Quant& q = quants[rng() % std::size(quants)];
            pattern += dot ? "." : "\\d";
            pattern += separators[rng() % std::size(separators)];
            pattern += q.text;
            add(expected, dot ? '.' : 'd', q.min, q.max, q.lazy);
        }
        SCOPED_TRACE(pattern);
        Compiled r = compile(pattern);
        ASSERT_EQ(r.status, StatusOk);
        const nemch::Node* nodes = r.block.state()->nodes();
        std::vector<Stretch> got;
        // Node 0 is the leading "x". Without it a pattern starting with ".*" would begin with an
        // Assert node, which the check for NodeShorthand would reject.
        for (int32_t i = 1; i < r.header().nodeCount; ++i) {
            ASSERT_EQ(nodes[i].op, nemch::NodeShorthand);
            // A repeat node follows the atom it applies to, and an atom without one counts once.
            // Skipping the repeat at the end keeps each step of the loop on an atom.
            const bool repeated = i + 1 < r.header().nodeCount && nemch::isRepeat(nodes[i + 1].op);
            const int32_t min = repeated ? nodes[i + 1].a : 1;
            const int32_t max = repeated ? nodes[i + 1].b : 1;
            add(got, nodes[i].a, min, max, repeated && nodes[i + 1].op == nemch::NodeLazyRepeat);
            if (repeated) ++i;
        }
        // The loop below indexes expected by the size of got, so a difference must end the test
        // here. Only sums per stretch are compared, so it does not matter whether the compiler
        // used one node or several.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].letter, expected[k].letter);
            EXPECT_EQ(got[k].min, expected[k].min);
            EXPECT_EQ(got[k].max, expected[k].max);
            EXPECT_EQ(got[k].lazyVariable, expected[k].lazyVariable);
            EXPECT_EQ(got[k].greedyVariable, expected[k].greedyVariable);
        }
        // The EXPECT checks do not end the loop, so this stops at the first bad pattern instead of
        // reporting thousands.
        if (HasFailure()) return;
    }
}

TEST(RegExpCompile, RepeatBoundsSaturate) {
    // Compaction and merging cap the bounds at the unbounded mark.
    std::string pattern;
    // Each turn adds 65535 + 1 = 65536, so twenty make 1310720: merged bounds may go beyond 65535,
    // the highest count a quantifier may state.
    for (int i = 0; i < 20; ++i) pattern += ".{65535}.";
    Compiled r = compile(pattern);
    ASSERT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.nodes(), "Shorthand . | Greedy " + std::to_string(20 * 65536) + ".." + std::to_string(20 * 65536));
    r = compile(".*.*.*");
    EXPECT_EQ(r.nodes(), "Assert 0x80 | Shorthand . | Greedy 0..inf");
}

TEST(RegExpCompile, Quantifiers) {
    // A missing lower bound is 0, so "a{,}" is 0..inf, while "a{}" is 0..0. An assertion that may
    // repeat zero times is dropped, so "(?=a)*b" leaves only 'b'; with a minimum of one or more it
    // is kept once, without a repeat node. "(?:ab)+" keeps its group because the repeat applies to
    // the run as a whole.
    const NodeCase cases[] = {
        {"a*", nullptr, "Byte 'a' | Greedy 0..inf"},
        {"a+?", nullptr, "Byte 'a' | Lazy 1..inf"},
        {"a??", nullptr, "Byte 'a' | Lazy 0..1"},
        {"a{3}", nullptr, "Byte 'a' | Greedy 3..3"},
        {"a{3,}", nullptr, "Byte 'a' | Greedy 3..inf"},
        {"a{3,5}?", nullptr, "Byte 'a' | Lazy 3..5"},
        {"a{,3}", nullptr, "Byte 'a' | Greedy 0..3"},
        {"a{,}", nullptr, "Byte 'a' | Greedy 0..inf"},
        {"a{}", nullptr, "Byte 'a' | Greedy 0..0"},
        {"a{65535}", nullptr, "Byte 'a' | Greedy 65535..65535"},
        {"a{007}", nullptr, "Byte 'a' | Greedy 7..7"},
        {"^*", nullptr, "Assert ^ | Greedy 0..inf"},
        {"\\x{263A}+", nullptr, "CodePoint U+263A | Greedy 1..inf"},
        {"[ab]{2}", nullptr, "Class 2 | Byte 'a' | Byte 'b' | Greedy 2..2"},
        {"(?:ab)+", nullptr, "Group 1 body=1 | Run \"ab\" | End 1 | Greedy 1..inf"},
        {"(?:ab) *", "x", "Group 1 body=1 | Run \"ab\" | End 1 opt=0x8 | Greedy 0..inf"},
        {"(?:ab)(?#c)*", nullptr, "Group 1 body=1 | Run \"ab\" | End 1 | Greedy 0..inf"},
        {"(a*)", nullptr, "Capture 1 body=2 slot=1 | Byte 'a' | Greedy 0..inf | End 1 c=1"},
        {"(a*)+", nullptr, "Capture 1 body=2 slot=1 | Byte 'a' | Greedy 0..inf | End 1 c=-1 | Greedy 1..inf"},
        {"(a*?)", nullptr, "Capture 1 body=2 slot=1 | Byte 'a' | Lazy 0..inf | End 1"},
        {"(?:\\d+)", nullptr, "Group 1 body=2 | Shorthand d | Greedy 1..inf | End 1 c=1"},
        {"(?:ab)*x", nullptr, "Group 1 body=1 | Run \"ab\" | End 1 | Greedy 0..inf | Byte 'x'"},
        {"(ab*)*", nullptr, "Capture 1 body=3 slot=1 | Byte 'a' | Byte 'b' | Greedy 0..inf | End 1 | Greedy 0..inf"},
        {"(?=a)*b", nullptr, "Byte 'b'"},
        {"(?=a)?b", nullptr, "Byte 'b'"},
        {"(?=a)+b", nullptr, "Lookahead -1 body=1 | Byte 'a' | End -1 | Byte 'b'"},
        {"(?<!a){2}b", nullptr, "NotLookbehind -1 body=1 len=1 | Byte 'a' | End -1 | Byte 'b'"},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, AlternationAndExtendedSyntax) {
    // Under "x" a skipped blank ends the current run, so "a b" gives two Byte nodes and not one
    // run. Escaped or quoted blanks are text, and so is the vertical tab 0x0b. An "(?x)" inside a
    // group ends with that group: in "(?:(?x)a b) c" the last blank is text again.
    const NodeCase cases[] = {
        {"a|b", nullptr, "Byte 'a' | Alt 0 | Byte 'b'"},
        {"(?i)a|b", nullptr, "SetOptions 0x4 | Byte 'a' | Alt 0 opt=0x4 | Byte 'b'"},
        {"|", nullptr, "Alt 0"},
        {"a b # comment\nc", "x", "Byte 'a' opt=0x8 | Byte 'b' opt=0x8 | Byte 'c' opt=0x8"},
        {"[ ]", "x", "Byte 0x20"},
        {"\\ \\#", "x", "Byte 0x20 opt=0x8 | Byte '#' opt=0x8"},
        {"\\ a#", "x", "Run \" a\" opt=0x8"},
        {"a\x0b", "x", "Run \"a\\x0b\" opt=0x8"},
        {"a#b", nullptr, "Run \"a#b\""},
        {"\\Q a\\E", "x", "Run \" a\" opt=0x8"},
        {"(?x) a b (?-x) c", nullptr, "Byte 'a' opt=0x8 | Byte 'b' opt=0x8 | Run \" c\""},
        {"(?:(?x)a b) c", nullptr, "Byte 'a' | Byte 'b' | Run \" c\""},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, Groups) {
    // "(?:a)" leaves no group node and gives its id back, so in "(?:a)(b)" the capture gets id 1.
    // Captures and conditionals draw ids from one sequence, but slot counts captures only: in
    // "(?(1)a|b)(x)" the capture has id 2 and slot 1. "(?i)" leaves a SetOptions node, whereas
    // "(?x)" leaves none and only changes how the pattern is read.
    const NodeCase cases[] = {
        {"(a)(b)", nullptr, "Capture 1 body=1 slot=1 | Byte 'a' | End 1 | Capture 2 body=1 slot=2 | Byte 'b' | End 2"},
        {"(?:a)", nullptr, "Byte 'a'"},
        {"(?:ab)", nullptr, "Run \"ab\""},
        {"(?:a)*", nullptr, "Byte 'a' | Greedy 0..inf"},
        {"(?:a|b)", nullptr, "Group 1 body=3 | Byte 'a' | Alt 1 | Byte 'b' | End 1"},
        {"(?:)", nullptr, "Group 1 body=0 | End 1"},
        {"(?:a)(b)", nullptr, "Byte 'a' | Capture 1 body=1 slot=1 | Byte 'b' | End 1"},
        {"(?>a|b)", nullptr, "Atomic -1 body=3 | Byte 'a' | Alt -1 | Byte 'b' | End -1"},
        {"(?=a)(?!b)", nullptr, "Lookahead -1 body=1 | Byte 'a' | End -1 | NotLookahead -2 body=1 | Byte 'b' | End -2"},
        {"(?#x)a", nullptr, "Byte 'a'"},
        {"(?)a", nullptr, "Byte 'a'"},
        {"(?i)a", nullptr, "SetOptions 0x4 | Byte 'a' opt=0x4"},
        {"(?x)a", nullptr, "Byte 'a' opt=0x8"},
        {"(?-x)a", "x", "Byte 'a'"},
        {"(?im-i)a", nullptr, "SetOptions 0x2 | Byte 'a' opt=0x2"},
        {"(?i:a)", nullptr, "OptionGroup 1 body=1 opt=0x4 | Byte 'a' | End 1"},
        {"(?-i:a)b", "i", "OptionGroup 1 body=1 opt=0x0 | Byte 'a' | End 1 opt=0x4 | Byte 'b' opt=0x4"},
        {"((?i)a)b", nullptr, "Capture 1 body=2 slot=1 | SetOptions 0x4 | Byte 'a' | End 1 | Byte 'b'"},
        {"(a(?:b|c))", nullptr,
         "Capture 1 body=6 slot=1 | Byte 'a' | Group 2 body=3 | Byte 'b' | Alt 2 | Byte 'c' | End 2 | End 1"},
        {"(?(1)a|b)(x)", nullptr,
         "Cond 1 body=4 | Backref 1 | Byte 'a' | Alt 1 | Byte 'b' | End 1 | Capture 2 body=1 slot=1 | Byte 'x' | End 2"},
        {"(?(?=a)b|c)", nullptr,
         "Cond 1 body=6 | Lookahead -2 body=1 | Byte 'a' | End -2 | Byte 'b' | Alt 1 | Byte 'c' | End 1"},
        {"(?(?<!a)b)", nullptr, "Cond 1 body=4 | NotLookbehind -2 body=1 len=1 | Byte 'a' | End -2 | Byte 'b' | End 1"},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, LookbehindLengths) {
    // len counts characters, and all alternatives must agree on it. Repeats multiply: "(?:ab){2}"
    // is 2 * 2 = 4, and "ab{0}" is 1 + 0 = 1. Assertions count 0. "\xC3\xA9t\xC3\xA9" is five
    // bytes but three characters, and a byte that is not valid UTF-8 counts as one.
    const NodeCase cases[] = {
        {"(?<=ab|cd)x", nullptr, "Lookbehind -1 body=3 len=2 | Run \"ab\" | Alt -1 | Run \"cd\" | End -1 | Byte 'x'"},
        {"(?<=a{3})x", nullptr, "Lookbehind -1 body=2 len=3 | Byte 'a' | Greedy 3..3 | End -1 | Byte 'x'"},
        {"(?<=ab{0})", nullptr, "Lookbehind -1 body=3 len=1 | Byte 'a' | Byte 'b' | Greedy 0..0 | End -1"},
        {"(?<=(?:ab){2})", nullptr, "Lookbehind -1 body=4 len=4 | Group 2 body=1 | Run \"ab\" | End 2 | Greedy 2..2 | End -1"},
        {"(?<=(a|b)c)", nullptr,
         "Lookbehind -1 body=6 len=2 | Capture 2 body=3 slot=1 | Byte 'a' | Alt 2 | Byte 'b' | End 2 | Byte 'c' | End -1"},
        {"(?<=[a-z]\\d\\C.)", nullptr,
         "Lookbehind -1 body=5 len=4 | Class 1 | Range 'a'-'z' | Shorthand d | AnyByte | Shorthand . | End -1"},
        {"(?<=a(?=bcd))", nullptr, "Lookbehind -1 body=4 len=1 | Byte 'a' | Lookahead -2 body=1 | Run \"bcd\" | End -2 | End -1"},
        {"(?<=\\b^a$)", nullptr, "Lookbehind -1 body=4 len=1 | Assert b | Assert ^ | Byte 'a' | Assert $ | End -1"},
        // Runs count in UTF-8 characters.
        {"(?<=\xC3\xA9t\xC3\xA9)", nullptr, "Lookbehind -1 body=1 len=3 | Run \"\\xc3\\xa9t\\xc3\\xa9\" | End -1"},
        {"(?<=\xE2\x82\xAC|a)", nullptr, "Lookbehind -1 body=3 len=1 | Run \"\\xe2\\x82\\xac\" | Alt -1 | Byte 'a' | End -1"},
        {"(?<=\xFF\xC3)", nullptr, "Lookbehind -1 body=1 len=2 | Run \"\\xff\\xc3\" | End -1"},
        // Option groups and conditionals are one item each.
        {"(?<=x(?i:a|b))", nullptr,
         "Lookbehind -1 body=6 len=2 | Byte 'x' | OptionGroup 2 body=3 opt=0x4 | Byte 'a' | Alt 2 opt=0x4 | Byte 'b' | End 2 | End -1"},
        {"(?<=(?i:ab){2})", nullptr,
         "Lookbehind -1 body=4 len=4 | OptionGroup 2 body=1 opt=0x4 | Run \"ab\" | End 2 | Greedy 2..2 | End -1"},
        {"(?<=(?(?=a)b|c))", nullptr,
         "Lookbehind -1 body=8 len=1 | Cond 2 body=6 | Lookahead -3 body=1 | Byte 'a' | End -3 | Byte 'b' | Alt 2 | "
         "Byte 'c' | End 2 | End -1"},
    };
    expectNodes(cases, std::size(cases));
}

TEST(RegExpCompile, WildcardPrefixMarker) {
    // Assert 0x80 goes in front when the pattern starts with a greedy, unbounded dot, bare or in a
    // plain group. A lazy repeat or a top-level "|" gets none. The marker is node 0 and moves the
    // other nodes up by one, which is why the literal node of ".+x" is 3 in the header test below.
    const NodeCase cases[] = {
        {".*", nullptr, "Assert 0x80 | Shorthand . | Greedy 0..inf"},
        {".+x", nullptr, "Assert 0x80 | Shorthand . | Greedy 1..inf | Byte 'x'"},
        {".*?", nullptr, "Shorthand . | Lazy 0..inf"},
        {"(?:.*)a", nullptr, "Assert 0x80 | Group 1 body=2 | Shorthand . | Greedy 0..inf | End 1 c=1 | Byte 'a'"},
        {"(?:.+)", nullptr, "Assert 0x80 | Group 1 body=2 | Shorthand . | Greedy 1..inf | End 1 c=1"},
        {"(?:.*?)", nullptr, "Group 1 body=2 | Shorthand . | Lazy 0..inf | End 1"},
        {".", nullptr, "Shorthand ."},
        {"a.*", nullptr, "Byte 'a' | Shorthand . | Greedy 0..inf"},
        // Another top-level alternative may match anywhere: no marker.
        {".*a|b", nullptr, "Shorthand . | Greedy 0..inf | Byte 'a' | Alt 0 | Byte 'b'"},
        {"(?:.+)|b", nullptr, "Group 1 body=2 | Shorthand . | Greedy 1..inf | End 1 c=1 | Alt 0 | Byte 'b'"},
        {".*(a|b)", nullptr,
         "Assert 0x80 | Shorthand . | Greedy 0..inf | Capture 1 body=3 slot=1 | Byte 'a' | Alt 1 | Byte 'b' | End 1"},
    };
    expectNodes(cases, std::size(cases));
}

// ---- Header fields ------------------------------------------------------------

TEST(RegExpCompile, GroupCountLiteralNodeAndShape) {
    struct Case { const char* pattern; int32_t groupCount; int32_t literalNode; int32_t shape; };
    // literalNode is a node index, -1 if none was chosen, or -2 when the pattern has top-level
    // alternatives. "a?bc" compiles to 'a', its repeat and the run "bc", hence 2. In "xa+" the 'a'
    // occurs at least once, so node 1 is chosen; in "xa*" it may be absent and the result is -1.
    const Case cases[] = {
        {"(a)(b)", 3, -1, 0}, {"(?:a)(b)", 2, -1, 1}, {"\\(a\\)", 1, 1, 1}, {"[(]", 1, -1, 1},
        {"\\Q(a)\\E", 1, 0, 1},
        {"abc", 1, 0, 1}, {"a?bc", 1, 2, 0}, {"a??bc", 1, 2, 0}, {"a(b|c)", 2, -1, 0},
        {"abc|de|f", 1, -2, 2}, {"ab|cd|", 1, -2, 0}, {"a|b(c)", 2, -2, 0}, {"a|bc+", 1, -2, 0}, {"a|", 1, -2, 0},
        {"xa+", 1, 1, 1}, {"xa+?", 1, 1, 1}, {"xa*", 1, -1, 1}, {"xa$", 1, -1, 1}, {"x\\x41", 1, 1, 1},
        {"x\\x41+", 1, -1, 1}, {"xa(?#c)+", 1, 1, 1}, {"x[a]", 1, -1, 1}, {"(x)", 2, -1, 0},
        {"ab(cd)ef", 2, 4, 1}, {"(?=a)+b", 1, 3, 0}, {"\\Qab\\E+", 1, 1, 1}, {"\\Qab\\E*", 1, -1, 1},
        {"(?i)ab", 1, 1, 0}, {"a+b", 1, 2, 1}, {"a*b", 1, 2, 0}, {".+x", 1, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        Compiled r = compile(k.pattern);
        ASSERT_EQ(r.status, StatusOk);
        EXPECT_EQ(r.header().groupCount, k.groupCount);
        EXPECT_EQ(r.header().literalNode, k.literalNode);
        EXPECT_EQ(r.header().patternShape, k.shape);
    }
}

TEST(RegExpCompile, LiteralNodeCarriesItsOptions) {
    Compiled r = compile("(?i)xa+", "m");
    ASSERT_EQ(r.status, StatusOk);
    ASSERT_EQ(r.header().literalNode, 2);
    // 0x02 from the option string plus 0x04 from "(?i)" makes 0x06. The header below keeps only
    // the bits of the option string, so the node's own bits are needed to see the inline ones.
    EXPECT_EQ(r.block.state()->nodes()[2].c, 0x06u);
    EXPECT_EQ(r.header().options, 0x02u);
}

// ---- Errors -------------------------------------------------------------------

struct ErrorCase {
    const char* pattern;
    const char* options;
    Status status;
    // Not compared in the rows that expect StatusOk.
    int32_t offset;
};

TEST(RegExpCompile, Errors) {
    constexpr Status Esc = StatusRegExpBadEscape;
    constexpr Status Cls = StatusRegExpBadClass;
    constexpr Status Ref = StatusRegExpBadReference;
    constexpr Status Syn = StatusRegExpBadSyntax;
    constexpr Status Qua = StatusRegExpBadQuantifier;
    // The prepass reports first, so "\x{41(" fails at 6 for its open group and not at 3 for the
    // escape. A second quantifier fails at its own position, even behind a comment: "a{2}(?#c){3}"
    // at 9. A count out of range fails at its number: "a{1,70000}" at 4. Lookbehind lengths are
    // judged at the closing parenthesis: "(?<=a|bc)x" at 8.
    const ErrorCase cases[] = {
        // Quantifiers.
        {"a{2}{3}", nullptr, Qua, 4}, {"a**", nullptr, Qua, 2}, {"a*+", nullptr, Qua, 2}, {"a+??", nullptr, Qua, 3},
        {"a{70000}", nullptr, Qua, 2}, {"a{1,70000}", nullptr, Qua, 4}, {"a{3,2}", nullptr, Qua, 2},
        {"a{65536,}", nullptr, Qua, 2}, {"a{70000,80000}", nullptr, Qua, 8}, {"a{99999999999}", nullptr, Qua, 2},
        {"*a", nullptr, Qua, 0}, {"(*a)", nullptr, Qua, 1}, {"a|*b", nullptr, Qua, 2}, {"(?i)*", nullptr, Qua, 4},
        {"(?:*)", nullptr, Qua, 3}, {"(?=+)", nullptr, Qua, 3}, {"(?<=?)", nullptr, Qua, 4}, {"(?>{2})", nullptr, Qua, 3},
        {"(?i:*)", nullptr, Qua, 4}, {"{1}", nullptr, Qua, 0}, {"(?#c)*", nullptr, Qua, 5},
        // What produces no node sits between the two quantifiers.
        {"a*\\E+", nullptr, Qua, 4}, {"a{2}(?#c){3}", nullptr, Qua, 9}, {"a* *", "x", Qua, 3},
        {"a*(?)*", nullptr, Qua, 5}, {"a*(?x)+", nullptr, Qua, 6}, {"(?:ba*)(?)*", nullptr, Qua, 10},
        {"(?=a)**", nullptr, Qua, 6}, {"\\d+\\d+*", nullptr, Qua, 6},
        // Escapes.
        {"\\x{41", nullptr, Esc, 3}, {"\\x{", nullptr, Esc, 3}, {"a\\x{zz}", nullptr, Esc, 4},
        {"\\x{123456789}", nullptr, Esc, 3}, {"\\", nullptr, Esc, 0}, {"ab\\", nullptr, Esc, 2}, {"\\c", nullptr, Esc, 0},
        {"a\\c", nullptr, Esc, 1}, {"(\\", nullptr, Esc, 1}, {"[\\", nullptr, Esc, 1}, {"[\\c", nullptr, Esc, 1},
        {"\\pA", nullptr, Esc, 2}, {"\\p{Foo}", nullptr, Esc, 3},
        // Backreferences.
        {"\\8", nullptr, Ref, 1}, {"\\1", nullptr, Ref, 1}, {"(a)\\2", nullptr, Ref, 4},
        // Parentheses (the prepass runs first).
        {"a)", nullptr, Syn, 1}, {"(a", nullptr, Syn, 2}, {"((a)", nullptr, Syn, 4}, {")(", nullptr, Syn, 0},
        {"\\x{41(", nullptr, Syn, 6}, {"(?#x", nullptr, Syn, 4}, {"(?i", nullptr, Syn, 3}, {"(?i-", nullptr, Syn, 4},
        {"(?#)(?#", nullptr, Syn, 7}, {"(?#(a))", nullptr, Syn, 6},
        {"\\8(", nullptr, Syn, 3}, {"[a](", nullptr, Syn, 4}, {"[(]", nullptr, StatusOk, 0}, {"[\\Qa", nullptr, Cls, 4},
        {"x#(\n", "x", StatusOk, 0}, {"(?x)#(\n)", nullptr, Syn, 7},
        // Group constructs.
        {"(?q)", nullptr, Syn, 2}, {"(?<x)", nullptr, Syn, 3}, {"(?P<n>a)", nullptr, Syn, 2}, {"(?ig)", nullptr, Syn, 3},
        {"(?i;a)", nullptr, Syn, 3}, {"(?", nullptr, Syn, 2},
        // Conditionals.
        {"(?(1)a|b)", nullptr, Ref, 4}, {"(1)(?(1)a|b|c)", nullptr, Syn, 13}, {"(1)(?(12)a)", nullptr, Ref, 7},
        {"(?(1234)a)", nullptr, Syn, 6}, {"(?(a)b)", nullptr, Syn, 3}, {"(?(0)a)", nullptr, Ref, 4},
        {"(?()a)", nullptr, Ref, 4}, {"(a)(?(1a)b)", nullptr, Syn, 7}, {"(a)(?(1)*b)", nullptr, Syn, 10},
        {"(?(?:a)b)", nullptr, Syn, 8}, {"(?(?=a)*b)", nullptr, Syn, 9},
        // Lookbehind lengths.
        {"(?<=a|bc)x", nullptr, Syn, 8}, {"(?<=a+)x", nullptr, Syn, 6}, {"(?<=a{1,2})", nullptr, Syn, 10},
        {"(a)(?<=\\1)x", nullptr, Syn, 9}, {"(?<=(a|bc))", nullptr, Syn, 10}, {"(?<!a?)", nullptr, Syn, 6},
        {"(?<=(?(?=a)b))", nullptr, Syn, 13}, {"(?<=(?=a+)b)", nullptr, Syn, 11},
        // Options string before everything else.
        {"(", "q", StatusRegExpBadOption, 0},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(std::string("pattern ") + k.pattern);
        Compiled r = compile(k.pattern, k.options);
        EXPECT_EQ(r.status, k.status);
        if (k.status != StatusOk) { EXPECT_EQ(r.offset, k.offset); }
    }
}

TEST(RegExpCompile, NestingAndGroupLimits) {
    std::string nested;
    for (int i = 0; i < 999; ++i) nested += "(";
    nested += "a";
    for (int i = 0; i < 999; ++i) nested += ")";
    Compiled r = compile(nested);
    ASSERT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.header().groupCount, 1000);
    // Each of the 999 groups gives an opener and an End, and the "a" adds one node: 1999 in all.
    EXPECT_EQ(r.header().nodeCount, 999 * 2 + 1);

    r = compile("(" + nested + ")");
    EXPECT_EQ(r.status, StatusRegExpBadSyntax);
    EXPECT_EQ(r.offset, 999);  // the 1000th level's "("

    // 999 group ids in use: the next group fails at its "(".
    std::string flat;
    // The "|" makes each group keep its nodes and with them its id. A plain "(?:a)" would give the
    // id back, and the limit would not be reached.
    for (int i = 0; i < 999; ++i) flat += "(?:a|b)";
    r = compile(flat);
    ASSERT_EQ(r.status, StatusOk);
    r = compile(flat + "(?:c|d)");
    EXPECT_EQ(r.status, StatusRegExpBadSyntax);
    EXPECT_EQ(r.offset, static_cast<int32_t>(flat.size()));
    // Ids given back are reused.
    flat.resize(flat.size() - 7);
    // The seven bytes cut off were one "(?:a|b)", so one id is free. "(?:c)", the comment and the
    // two option groups each take it and give it back, and "(?:d|e)" then keeps it.
    r = compile(flat + "(?:c)(?#x)(?)(?i)(?:d|e)");
    EXPECT_EQ(r.status, StatusOk);
    // With the last id kept by "(?:d|e)", even a comment fails: it leaves no node but needs an id
    // while it is read.
    r = compile(flat + "(?:c)(?#x)(?)(?i)(?:d|e)(?#y)");
    EXPECT_EQ(r.status, StatusRegExpBadSyntax);

    // 999 capturing groups fill capture records 1..999.
    std::string captures;
    for (int i = 0; i < 999; ++i) captures += "(a)";
    r = compile(captures + "\\999");
    ASSERT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.header().groupCount, 1000);
    // The 1000th capturing group still passes the prepass and is refused by the main pass, at its
    // "(".
    r = compile(captures + "(b)");
    EXPECT_EQ(r.status, StatusRegExpBadSyntax);
    EXPECT_EQ(r.offset, static_cast<int32_t>(captures.size()));
    // The prepass refuses a 1001st capturing group, before any error of the
    // main pass.
    r = compile("\\x{4" + captures + "(b)(c)");
    // "\x{4" is four bytes and "(b)" three, so the refused "(c)" starts at captures.size() + 7.
    // With one group less, below, the prepass is content and the main pass reports the bad escape
    // at 3.
    EXPECT_EQ(r.status, StatusRegExpBadSyntax);
    EXPECT_EQ(r.offset, static_cast<int32_t>(captures.size()) + 7);
    r = compile("\\x{4" + captures + "(b)");
    EXPECT_EQ(r.status, StatusRegExpBadEscape);
    EXPECT_EQ(r.offset, 3);
}

// ---- Bounds ---------------------------------------------------------------------

// Compiles into a block of exactly the reported size that ends at an
// inaccessible page, from a pattern whose terminating zero does too; checks
// the status and the structure of what was written. True when it compiled.
bool compileGuarded(const std::string& pattern, const char* options) {
    SCOPED_TRACE("pattern \"" + pattern + "\" options " + (options ? options : "(null)"));
    const GuardedCopy text(pattern.c_str(), pattern.size() + 1, Flush::After);
    int32_t size = 0;
    EXPECT_EQ(nemsRegExpGetSize(text.data(), &size), StatusOk);
    GuardedBuffer block(static_cast<size_t>(size), Flush::After);
    auto* state = reinterpret_cast<RegExpState*>(block.data());
    int32_t offset = -1;
    const Status st = nemsRegExpInit(text.data(), options, state, &offset);
    // The callers pass valid options and short patterns, so the compile errors listed here are the
    // only failures expected; any other status fails the test.
    switch (st) {
    case StatusOk:
        break;
    case StatusRegExpBadEscape: case StatusRegExpBadClass: case StatusRegExpBadReference:
    case StatusRegExpBadSyntax: case StatusRegExpBadQuantifier:
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset, static_cast<int32_t>(pattern.size()));
        // A nodeCount of -1 marks a compile that ran out of node room. An error status alone is
        // acceptable here, but this cause is not, because the reported size has to be enough for
        // the pattern.
        EXPECT_NE(state->header.nodeCount, -1) << "node budget exceeded";
        return false;
    default:
        ADD_FAILURE() << "status " << st;
        return false;
    }
    // A null result means that the structure holds; otherwise the text says what is broken. gtest
    // builds the message only when the check fails, so a null pointer is not streamed.
    const char* broken = testsupport::checkCompiledState(state, size, pattern.c_str());
    EXPECT_EQ(broken, nullptr) << broken;
    return true;
}

// Pieces of pattern syntax with the number of groups each leaves open.
struct Piece {
    const char* text;
    // Only an estimate: behind an open "[" or "\Q" a parenthesis is plain text and opens nothing.
    // It merely decides how many ")" are appended to a random pattern.
    int opens;
};

// ")" and "|" are listed twice, which doubles their chance of being drawn. "(?(?=a)" counts as 1
// because its inner group is already closed.
const Piece kPieces[] = {
    {"a", 0}, {"b", 0}, {"ab", 0}, {"abc", 0}, {"\xC3\xA9", 0}, {"\xE2\x82\xAC", 0}, {"\xFF", 0}, {".", 0},
    {"\\d", 0}, {"\\w", 0}, {"\\s", 0}, {"\\D", 0}, {"*", 0}, {"+", 0}, {"?", 0}, {"*?", 0}, {"+?", 0},
    {"{2}", 0}, {"{1,3}", 0}, {"{,2}", 0}, {"{}", 0}, {"{2,}?", 0}, {"{", 0}, {"}", 0}, {"{9999999}", 0},
    {"(", 1}, {")", -1}, {")", -1}, {"(?:", 1}, {"(?=", 1}, {"(?!", 1}, {"(?<=", 1}, {"(?<!", 1}, {"(?>", 1},
    {"(?i)", 0}, {"(?x)", 0}, {"(?-x)", 0}, {"(?i:", 1}, {"(?s-i:", 1}, {"(?#c)", 0}, {"(?#", 0}, {"(?)", 0},
    {"(?(1)", 1}, {"(?(?=a)", 1}, {"(?(?<=b)", 1}, {"(?(0)", 1}, {"(?()", 1}, {"(?(12)", 1}, {"|", 0}, {"|", 0},
    {"[a-z]", 0}, {"[^\\d]", 0}, {"[[:alpha:]]", 0}, {"[]a]", 0}, {"[\\Qa]\\E]", 0},
    {"[\\x{100}-\\x{200}]", 0}, {"[", 0}, {"]", 0}, {"[^", 0}, {"\\Q", 0}, {"\\E", 0}, {"\\Qab\\E", 0},
    {"\\1", 0}, {"\\2", 0}, {"\\10", 0}, {"\\0", 0}, {"\\x{263A}", 0}, {"\\x{", 0}, {"\\x41", 0},
    {"\\cA", 0}, {"\\c", 0}, {"\\p{L}", 0}, {"\\pL", 0}, {"\\P{Greek}", 0}, {"\\p{", 0}, {"^", 0},
    {"$", 0}, {"\\b", 0}, {"\\A", 0}, {"\\C", 0}, {"\\X", 0}, {" ", 0}, {"#", 0}, {"#c\n", 0}, {"\n", 0},
    {"\\", 0},
};

TEST(RegExpBounds, TablePatternsInExactBlocks) {
    const char* patterns[] = {
        "", "a", "abc", "abc*", ".*", ".+x", "(?:.*)", "(?:.+)x", "...", "\\d\\d\\d", "\\Qab\\E*", "(a)(b)",
        "(?<=ab|cd)x", "(?(?=a)b|c)", "[[:punct:]]", "[[:^alnum:]]", "[a\\d]\\d", "\\d\\d*?", "\\d*\\d*?",
        "(?=a)*b", "(a*)+", "a|b|c", "()", "(?:)", "(?=)", "(?(1)a)()", "x*y*z*", "\\pL\\PL\\p{Latin}",
        "(((((a)))))", "\\x{263A}+", ". . . . *",
    };
    for (const char* p : patterns) {
        EXPECT_TRUE(compileGuarded(p, nullptr));
        // The result is ignored because "x" changes how blanks and "#" are read; the page guards
        // and the checks inside compileGuarded still apply.
        compileGuarded(p, "x");
    }
}

TEST(RegExpBounds, RandomPatternsInExactBlocks) {
    // The fixed seed gives the same patterns on each run, so the number that compile, checked at
    // the end, is repeatable too.
    std::mt19937 rng(20180403);
    const char* options[] = {nullptr, "x", "i", "xs", "gim"};
    int compiled = 0;
    for (int iteration = 0; iteration < 10000; ++iteration) {
        std::string pattern;
        int open = 0;
        const int pieces = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < pieces; ++k) {
            if (rng() % 8 == 0) {
                // Gives 1 to 255, as a zero byte would end the pattern early and the rest would go
                // untested.
                const char byte = static_cast<char>(1 + rng() % 255);
                pattern.push_back(byte);
            } else {
                const Piece& piece = kPieces[rng() % std::size(kPieces)];
                pattern += piece.text;
                // May fall below zero when more groups are closed than opened; the closing loop
                // then appends nothing.
                open += piece.opens;
            }
        }
        // Mostly close what is open, so that the main pass gets to run.
        if (rng() % 4 != 0)
            for (; open > 0; --open) pattern += ")";
        // The returned bool adds 1 for a pattern that compiled. The options come from the same
        // generator as the patterns, so an extra draw anywhere in this loop changes all the
        // patterns after it.
        compiled += compileGuarded(pattern, options[rng() % std::size(options)]);
        // Stops at the first bad pattern, which the trace in compileGuarded has already named.
        if (HasFailure()) return;
    }
    // The generator must reach the main pass and the finishing steps often.
    EXPECT_GT(compiled, 1500);
}

}  // namespace
