// The constant Unicode tables and their lookups, checked against values of
// the 5.1 character database.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "regexp/unicode_lookup.h"

namespace u = nemch::unicode;

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
// The count leaves out the terminator, so the lookups get the bare name.
int32_t len(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

const u::Script* script(const char* name) { return u::findScript(bytes(name), len(name)); }

// Strict ascending order also rules out two records for one code point, and the records and the
// uniform ranges must not overlap.
TEST(UnicodeTables, RecordsAreSortedAndWellFormed) {
    ASSERT_EQ(u::kCharRecordCount, 19316);
    EXPECT_EQ(u::kCharRecords[0].codePoint, 0);
    EXPECT_EQ(u::kCharRecords[u::kCharRecordCount - 1].codePoint, 0xE01EF);
    for (int32_t i = 0; i < u::kCharRecordCount; ++i) {
        const u::CharRecord& r = u::kCharRecords[i];
        if (i > 0) {
            ASSERT_LT(u::kCharRecords[i - 1].codePoint, r.codePoint) << i;
        }
        // A category is a major class bit joined with a subcategory bit: 0x82 splits into 0x80 and
        // 0x02. The test x & (x - 1) clears the lowest set bit, so it gives zero only for a single
        // bit or for zero itself.
        const uint32_t major = r.category & ~u::kCategoryMinorBits;
        const uint32_t minor = r.category & u::kCategoryMinorBits;
        // One major-class bit among 0x80..0x2000 and one subcategory bit.
        ASSERT_TRUE(major >= 0x80 && major <= 0x2000 && (major & (major - 1)) == 0) << std::hex << r.codePoint;
        // Zero would pass the single-bit test, so it has to be excluded separately.
        ASSERT_TRUE(minor != 0 && (minor & (minor - 1)) == 0) << std::hex << r.codePoint;
        // Unassigned is the answer for code points found in neither table, so it must not be
        // stored in a record.
        ASSERT_NE(r.category, u::kCategoryUnassigned);
        // No record lies inside a uniform range.
        ASSERT_EQ(u::findUniformRange(r.codePoint), nullptr) << std::hex << r.codePoint;
    }
}

// A zero in upper or lower means that there is no mapping in that direction: 0x41 has the lower
// case 0x61 and no upper case. 0xAA is a lower case letter with neither.
TEST(UnicodeTables, SampleRecords) {
    struct Row { int32_t cp; uint32_t category; int32_t upper; int32_t lower; };
    const Row rows[] = {
        {0x00, 0x2001, 0, 0},        // Cc
        {0x41, 0x82, 0, 0x61},       // Lu
        {0x61, 0x81, 0x41, 0},       // Ll
        {0xAA, 0x81, 0, 0},          // Ll without mappings
        {0xC9, 0x82, 0, 0xE9},
        {0x130, 0x82, 0, 0x69},
        {0x131, 0x81, 0x49, 0},
        {0x1C5, 0x84, 0x1C4, 0x1C6}, // Lt with both mappings
        {0x345, 0x101, 0x399, 0},    // Mn
        {0x1E9E, 0x82, 0, 0xDF},
        {0x2028, 0x202, 0, 0},       // Zl
        {0x20AC, 0x402, 0, 0},       // Sc
        {0xFF10, 0x801, 0, 0},       // Nd
        {0x10400, 0x82, 0, 0x10428}, // a case pair outside the BMP
        {0xE0001, 0x2002, 0, 0},     // Cf
    };
    for (const Row& row : rows) {
        const u::CharRecord* r = u::findCharRecord(row.cp);
        // This has to be an ASSERT, because the lines after it dereference the pointer.
        ASSERT_NE(r, nullptr) << std::hex << row.cp;
        EXPECT_EQ(r->codePoint, row.cp);
        EXPECT_EQ(r->category, row.category) << std::hex << row.cp;
        EXPECT_EQ(r->upper, row.upper) << std::hex << row.cp;
        EXPECT_EQ(r->lower, row.lower) << std::hex << row.cp;
    }
}

// Long runs of code points that share one category are held as ranges with both ends included,
// instead of one record for each code point.
TEST(UnicodeTables, UniformRanges) {
    struct Row { int32_t low, high; uint32_t category; };
    const Row rows[] = {
        {0x3400, 0x4DB5, 0x90},     {0x4E00, 0x9FC3, 0x90},     {0xAC00, 0xD7A3, 0x90},
        {0xD800, 0xDB7F, 0x2008},   {0xDB80, 0xDBFF, 0x2008},   {0xDC00, 0xDFFF, 0x2008},
        {0xE000, 0xF8FF, 0x2004},   {0x20000, 0x2A6D6, 0x90},   {0xF0000, 0xFFFFD, 0x2004},
        {0x100000, 0x10FFFD, 0x2004},
    };
    // The loop below indexes both arrays up to 10, so a different count must end the test first.
    ASSERT_EQ(u::kUniformRangeCount, 10);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(u::kUniformRanges[i].low, rows[i].low) << i;
        EXPECT_EQ(u::kUniformRanges[i].high, rows[i].high) << i;
        EXPECT_EQ(u::kUniformRanges[i].category, rows[i].category) << i;
        // The addresses are compared: the lookup returns the table entry itself, and both the
        // first and the last code point of a range must lead to it.
        EXPECT_EQ(u::findUniformRange(rows[i].low), &u::kUniformRanges[i]);
        EXPECT_EQ(u::findUniformRange(rows[i].high), &u::kUniformRanges[i]);
    }
    // The misses lie directly below the first range, directly above it, directly above the last
    // one, and below zero.
    EXPECT_EQ(u::findUniformRange(0x33FF), nullptr);
    EXPECT_EQ(u::findUniformRange(0x4DB6), nullptr);
    EXPECT_EQ(u::findUniformRange(0x10FFFE), nullptr);
    EXPECT_EQ(u::findUniformRange(-1), nullptr);
}

// The category comes from a record or from a uniform range. A code point in neither, including a
// negative one or one above 0x10FFFF, gets the unassigned category instead of an error. 0xE01F0 is
// one past the last record.
TEST(UnicodeTables, CategoryOfCodePoints) {
    EXPECT_EQ(u::categoryOf(0x4E00), 0x90u);    // ideograph: uniform range, no record
    EXPECT_EQ(u::findCharRecord(0x4E00), nullptr);
    EXPECT_EQ(u::categoryOf(0xD800), 0x2008u);
    EXPECT_EQ(u::categoryOf(0x0378), u::kCategoryUnassigned);
    EXPECT_EQ(u::findCharRecord(0x0378), nullptr);
    EXPECT_EQ(u::categoryOf(0xE01F0), u::kCategoryUnassigned);
    EXPECT_EQ(u::categoryOf(0x110000), u::kCategoryUnassigned);
    EXPECT_EQ(u::categoryOf(-5), u::kCategoryUnassigned);
    EXPECT_EQ(u::categoryOf(0), 0x2001u);
    EXPECT_EQ(u::categoryOf(0xE01EF), 0x101u);  // the last record
}

// A single letter gives the major class bit alone, and a second letter adds one subcategory bit: L
// is 0x80 and Lu is 0x82. "L&" is the union of Ll, Lu and Lt, so 0x80 | 1 | 2 | 4 makes 0x87.
TEST(UnicodeTables, CategoryNames) {
    struct Row { const char* name; uint32_t mask; };
    const Row rows[] = {
        {"L", 0x80}, {"Ll", 0x81}, {"Lu", 0x82}, {"Lt", 0x84}, {"Lm", 0x88}, {"Lo", 0x90},
        {"L&", 0x87}, {"M", 0x100}, {"Mn", 0x101}, {"Mc", 0x102}, {"Me", 0x104},
        {"Z", 0x200}, {"Zs", 0x201}, {"Zl", 0x202}, {"Zp", 0x204}, {"S", 0x400},
        {"Sm", 0x401}, {"Sc", 0x402}, {"Sk", 0x404}, {"So", 0x408}, {"N", 0x800},
        {"Nd", 0x801}, {"Nl", 0x802}, {"No", 0x804}, {"P", 0x1000}, {"Pd", 0x1001},
        {"Ps", 0x1002}, {"Pe", 0x1004}, {"Pi", 0x1008}, {"Pf", 0x1010}, {"Pc", 0x1020},
        {"Po", 0x1040}, {"C", 0x2000}, {"Cc", 0x2001}, {"Cf", 0x2002}, {"Co", 0x2004},
        {"Cs", 0x2008}, {"Cn", 0x2010},
    };
    ASSERT_EQ(u::kCategoryNameCount, 38);
    for (const Row& row : rows)
        EXPECT_EQ(u::findCategoryMask(bytes(row.name), len(row.name)), row.mask) << row.name;
    // Zero can stand for "not found" because no valid name has an empty mask. Names match in full
    // and by case, so both "l" and "LuX" fail.
    for (const char* bad : {"", "l", "Lx", "LuX", "Ln", "X"})
        EXPECT_EQ(u::findCategoryMask(bytes(bad), len(bad)), 0u) << bad;
}

TEST(UnicodeTables, Blocks) {
    ASSERT_EQ(u::kBlockCount, 171);
    const u::Block& first = u::kBlocks[0];
    EXPECT_STREQ(first.name, "InBasicLatin");
    EXPECT_EQ(first.low, 0);
    EXPECT_EQ(first.high, 0x7F);
    EXPECT_STREQ(u::kBlocks[1].name, "InLatin1Supplement");
    const u::Block& last = u::kBlocks[170];
    EXPECT_STREQ(last.name, "InSupplementaryPrivateUseAreaB");
    EXPECT_EQ(last.low, 0x100000);
    EXPECT_EQ(last.high, 0x10FFFF);
    for (int32_t i = 1; i < u::kBlockCount; ++i) {
        // Blocks ascend and never overlap, though gaps between them are allowed.
        EXPECT_GT(u::kBlocks[i].low, u::kBlocks[i - 1].high) << u::kBlocks[i].name;
        // A null result means that the name holds neither a space nor a hyphen.
        EXPECT_EQ(std::strpbrk(u::kBlocks[i].name, " -"), nullptr);
    }
}

// A name that matches no block in full selects the first block in table order that starts with it.
// "InCJKUnified" therefore gives Extension A at 0x3400, which comes before the block at 0x4E00,
// and a bare "In" gives the very first block.
TEST(UnicodeTables, BlockLookup) {
    struct Row { const char* name; const char* block; int32_t low, high; };
    const Row rows[] = {
        {"InGreekandCoptic", "InGreekandCoptic", 0x370, 0x3FF},
        {"InBasic", "InBasicLatin", 0, 0x7F},
        {"In", "InBasicLatin", 0, 0x7F},
        {"InCJK", "InCJKRadicalsSupplement", 0x2E80, 0x2EFF},
        // A full name wins over an earlier block that it is a prefix of.
        {"InCJKUnifiedIdeographs", "InCJKUnifiedIdeographs", 0x4E00, 0x9FFF},
        {"InCJKUnified", "InCJKUnifiedIdeographsExtensionA", 0x3400, 0x4DBF},
        {"InCJKCompatibilityIdeographs", "InCJKCompatibilityIdeographs", 0xF900, 0xFAFF},
        {"InSupplementaryPrivateUseAreaB", "InSupplementaryPrivateUseAreaB", 0x100000, 0x10FFFF},
    };
    for (const Row& row : rows) {
        const u::Block* b = u::findBlock(bytes(row.name), len(row.name));
        ASSERT_NE(b, nullptr) << row.name;
        EXPECT_STREQ(b->name, row.block);
        EXPECT_EQ(b->low, row.low) << row.name;
        EXPECT_EQ(b->high, row.high) << row.name;
    }
    // The prefix rule works one way only: the given name may be shorter than the table's name but
    // not longer, so "InBasicLatinX" fails. Case counts as well.
    for (const char* bad : {"Inherited", "InBasicLatinX", "inBasicLatin", "InX"})
        EXPECT_EQ(u::findBlock(bytes(bad), len(bad)), nullptr) << bad;
    // A name longer than any table entry is simply not found.
    const std::string longName = "In" + std::string(200, 'A');
    EXPECT_EQ(u::findBlock(bytes(longName.c_str()), len(longName.c_str())), nullptr);
}

// Unlike block names, script names must match in full: "Lati" finds nothing, although "Latin"
// exists.
TEST(UnicodeTables, Scripts) {
    struct Row { const char* name; int32_t pairs; int32_t firstLow, firstHigh; };
    const Row rows[] = {
        {"Latin", 42, 0x41, 0x5A},
        {"Common", 530, 0x00, 0x1F},
        {"Cherokee", 1, 0x13A0, 0x13F4},
        {"Inherited", 22, 0x300, 0x36F},
        {"Greek", 51, 0x370, 0x373},
        {"Han", 15, 0x2E80, 0x2E99},
        {"Old_Italic", 2, 0x10300, 0x1031E},
    };
    for (const Row& row : rows) {
        const u::Script* s = script(row.name);
        ASSERT_NE(s, nullptr) << row.name;
        EXPECT_EQ(s->pairCount, row.pairs) << row.name;
        // The pairs lie flat in one array: pair i has its low end at 2 * i and its high end at 2 *
        // i + 1, both included.
        const int32_t* pairs = u::scriptPairs(*s);
        EXPECT_EQ(pairs[0], row.firstLow) << row.name;
        EXPECT_EQ(pairs[1], row.firstHigh) << row.name;
        for (int32_t i = 0; i < s->pairCount; ++i) {
            EXPECT_LE(pairs[2 * i], pairs[2 * i + 1]) << row.name << " " << i;
            // Index 2 * i - 1 is the high end of the previous pair, so the pairs ascend without
            // overlap. The first pair has no predecessor, and the index would be -1.
            if (i > 0) {
                EXPECT_GT(pairs[2 * i], pairs[2 * i - 1]) << row.name << " " << i;
            }
        }
    }
    for (const char* bad : {"latin", "Lati", "LatinX", "Old Italic", ""})
        EXPECT_EQ(script(bad), nullptr) << bad;
    // The pair lists tile the pair array without gaps.
    int32_t next = 0;
    // Each firstPair must equal the sum of the counts before it, measured in pairs, not in array
    // elements. If the first two scripts held 3 and 5 pairs, the third would have to start at 8.
    for (int32_t i = 0; i < u::kScriptCount; ++i) {
        EXPECT_EQ(u::kScripts[i].firstPair, next) << u::kScripts[i].name;
        next += u::kScripts[i].pairCount;
    }
    // The final sum must reach the total, so that no pairs are left over after the last script.
    EXPECT_EQ(next, u::kScriptPairCount);
}

}  // namespace
