// Joining, splitting and editing through the public header: argument-check
// order, element-by-element list checks, split warnings, in-place edits at
// every position, and randomized comparison with the reference models at
// every alignment, with inputs and outputs flush against inaccessible pages
// and canaries around every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_edit.h"

namespace {

using ref::Bytes;
using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::GuardedCopy;

constexpr uint8_t kCanary = 0xA5;
// Canary bytes in front of an Output area, and part of those behind it.
constexpr size_t kMargin = 32;

std::string textOf(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Gives values 0 to alphabet - 1, so a small alphabet makes repeats common and 255 leaves byte 255
// free as a delimiter. With n = 0 the result is empty and its data() may be null.
Bytes randomBytes(std::mt19937& rng, size_t n, int alphabet = 256) {
    Bytes b(n);
    std::uniform_int_distribution<int> d(0, alphabet - 1);
    for (auto& x : b) x = static_cast<uint8_t>(d(rng));
    return b;
}

// An output area of `size` bytes at a chosen offset from a 16-byte boundary,
// with canary bytes on both sides.
class Output {
public:
    explicit Output(size_t size, size_t offset = 0) : storage_(size + 2 * kMargin + 16, kCanary) {
        // The integer address supplies the remainder modulo 16. The outer % 16 in the next line
        // turns a step of 16 into 0 when the address is already aligned; a remainder of 4 gives a
        // step of 12.
        const auto raw = reinterpret_cast<uintptr_t>(storage_.data()) + kMargin;
        // Alignment and offset shift the area by at most 15 bytes each. Of the 80 bytes added to
        // the size, at most 32 + 15 + 15 = 62 lie in front, so at least 18 canaries follow the
        // area.
        data_ = storage_.data() + kMargin + ((16 - raw % 16) % 16) + offset % 16;
        size_ = size;
    }
    uint8_t* data() { return data_; }
    // The canaries outside the area are intact, and so is every byte of the
    // area from `written` on.
    ::testing::AssertionResult intactFrom(size_t written) const {
        const uint8_t* first = storage_.data();
        const uint8_t* last = storage_.data() + storage_.size();
        for (const uint8_t* p = first; p < last; ++p) {
            // The scan covers the whole storage, not just the area. With written = 0 every byte
            // must be a canary; with written equal to the size, only the surroundings are checked.
            const bool outside = p < data_ || p >= data_ + size_;
            const bool unwritten = p >= data_ + written;
            if ((outside || unwritten) && *p != kCanary)
                return ::testing::AssertionFailure() << "byte at offset " << (p - data_) << " overwritten";
        }
        return ::testing::AssertionSuccess();
    }
    std::string text(size_t n) const { return textOf(data_, n); }
    Bytes bytes(size_t n) const { return Bytes(data_, data_ + n); }

private:
    std::vector<uint8_t> storage_;
    // Points into the heap block of storage_. Moving an Output keeps that block, so the pointer
    // stays valid when a vector of them grows; a copy would still point into the original's block.
    uint8_t* data_;
    size_t size_;
};

// A readable, non-null source of four bytes. It also serves where an element is empty, since an
// empty vector's data() may be null and would count as a bad pointer.
const uint8_t kSome[4] = {'a', 'b', 'c', 'd'};

// ---- Argument checks ---------------------------------------------------------

struct CheckCase {
    const char* what;
    Status expected;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    Status (*call)(uint8_t* dst);
};

// Each call gets a canaried destination of 16 bytes that must stay untouched.
const CheckCase kCheckCases[] = {
    {"concat null src1", StatusNullPointer, [](uint8_t* d) { return nemsConcat_8u(nullptr, -1, kSome, 1, d); }},
    {"concat null src2", StatusNullPointer, [](uint8_t* d) { return nemsConcat_8u(kSome, 1, nullptr, 1, d); }},
    {"concat null dst", StatusNullPointer, [](uint8_t*) { return nemsConcat_8u(kSome, -1, kSome, 1, nullptr); }},
    {"concat negative len1", StatusBadLength, [](uint8_t* d) { return nemsConcat_8u(kSome, -1, kSome, 1, d); }},
    {"concat negative len2", StatusBadLength, [](uint8_t* d) { return nemsConcat_8u(kSome, 1, kSome, -1, d); }},

    {"list null srcList", StatusNullPointer,
     [](uint8_t* d) { const int32_t l[1] = {1}; return nemsConcat_8u_D2L(nullptr, l, 0, d); }},
    {"list null lens", StatusNullPointer,
     [](uint8_t* d) { const uint8_t* s[1] = {kSome}; return nemsConcat_8u_D2L(s, nullptr, 0, d); }},
    {"list null dst", StatusNullPointer,
     [](uint8_t*) { const uint8_t* s[1] = {kSome}; const int32_t l[1] = {1}; return nemsConcat_8u_D2L(s, l, 0, nullptr); }},
    {"list count 0", StatusBadSize,
     [](uint8_t* d) { const uint8_t* s[1] = {nullptr}; const int32_t l[1] = {-1}; return nemsConcat_8u_D2L(s, l, 0, d); }},
    {"list count negative", StatusBadSize,
     [](uint8_t* d) { const uint8_t* s[1] = {kSome}; const int32_t l[1] = {1}; return nemsConcat_8u_D2L(s, l, -3, d); }},
    {"list first element null", StatusNullPointer,
     [](uint8_t* d) { const uint8_t* s[1] = {nullptr}; const int32_t l[1] = {-1}; return nemsConcat_8u_D2L(s, l, 1, d); }},
    {"list first length negative", StatusBadLength,
     [](uint8_t* d) { const uint8_t* s[1] = {kSome}; const int32_t l[1] = {-1}; return nemsConcat_8u_D2L(s, l, 1, d); }},
    {"delimited null srcList", StatusNullPointer,
     [](uint8_t* d) { const int32_t l[1] = {1}; return nemsConcatC_8u_D2L(nullptr, l, 0, ',', d); }},
    {"delimited count 0", StatusBadSize,
     [](uint8_t* d) { const uint8_t* s[1] = {kSome}; const int32_t l[1] = {1}; return nemsConcatC_8u_D2L(s, l, 0, ',', d); }},
    {"delimited first element null", StatusNullPointer,
     [](uint8_t* d) { const uint8_t* s[1] = {nullptr}; const int32_t l[1] = {1}; return nemsConcatC_8u_D2L(s, l, 2, ',', d); }},

    {"insert null src", StatusNullPointer, [](uint8_t* d) { return nemsInsert_8u(nullptr, -1, kSome, 1, d, 9); }},
    {"insert null insertion", StatusNullPointer, [](uint8_t* d) { return nemsInsert_8u(kSome, 4, nullptr, 1, d, 0); }},
    {"insert null dst", StatusNullPointer, [](uint8_t*) { return nemsInsert_8u(kSome, -4, kSome, 1, nullptr, 0); }},
    {"insert negative srcLen", StatusBadLength, [](uint8_t* d) { return nemsInsert_8u(kSome, -1, kSome, 1, d, 0); }},
    {"insert negative insertionLen", StatusBadLength, [](uint8_t* d) { return nemsInsert_8u(kSome, 4, kSome, -1, d, 0); }},
    {"insert negative index", StatusBadLength, [](uint8_t* d) { return nemsInsert_8u(kSome, 4, kSome, 1, d, -1); }},
    {"insert index past end", StatusBadLength, [](uint8_t* d) { return nemsInsert_8u(kSome, 4, kSome, 1, d, 5); }},

    {"remove null src", StatusNullPointer, [](uint8_t* d) { return nemsRemove_8u(nullptr, 4, d, -1, 0); }},
    {"remove null dst", StatusNullPointer, [](uint8_t*) { return nemsRemove_8u(kSome, 4, nullptr, 0, -1); }},
    {"remove negative count", StatusBadLength, [](uint8_t* d) { return nemsRemove_8u(kSome, 4, d, 0, -1); }},
    {"remove negative index", StatusBadLength, [](uint8_t* d) { return nemsRemove_8u(kSome, 4, d, -1, 1); }},
    {"remove range past end", StatusBadLength, [](uint8_t* d) { return nemsRemove_8u(kSome, 4, d, 2, 3); }},
    {"remove negative srcLen", StatusBadLength, [](uint8_t* d) { return nemsRemove_8u(kSome, -1, d, 0, 0); }},
    {"remove sum overflows", StatusBadLength,
     [](uint8_t* d) { return nemsRemove_8u(kSome, 4, d, INT32_MAX, INT32_MAX); }},

    {"replace null src", StatusNullPointer, [](uint8_t* d) { return nemsReplaceC_8u(nullptr, d, -1, 'a', 'b'); }},
    {"replace null dst", StatusNullPointer, [](uint8_t*) { return nemsReplaceC_8u(kSome, nullptr, 4, 'a', 'b'); }},
    {"replace negative length", StatusBadLength, [](uint8_t* d) { return nemsReplaceC_8u(kSome, d, -1, 'a', 'b'); }},
};

// Many rows break two rules at once and so fix the order of the checks. "concat null src1" also
// passes length -1 and wants the null status; "list count 0" also holds a null element and wants
// StatusBadSize, so the count is judged before any element.
TEST(EditChecks, FirstFailingCheckWinsAndNothingIsWritten) {
    for (const CheckCase& c : kCheckCases) {
        Output out(16);
        // In "remove sum overflows", index plus count would wrap to -2 in 32 bits and pass a plain
        // comparison with the length 4. The wanted StatusBadLength demands a test that does not
        // wrap.
        EXPECT_EQ(c.call(out.data()), c.expected) << c.what;
        EXPECT_TRUE(out.intactFrom(0)) << c.what;
    }
}

// The in-place forms and the split: a failed check leaves the buffer and the
// length untouched.
TEST(EditChecks, InPlaceAndSplitLeaveEverythingOnFailure) {
    struct Case {
        const char* what;
        Status expected;
        // The value behind the length pointer before the call. Some rows make this the bad
        // argument.
        int32_t len;
        Status (*call)(uint8_t* buf, int32_t* len);
    };
    const Case cases[] = {
        {"insert_I null insertion", StatusNullPointer, 4, [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(nullptr, -1, b, n, 9); }},
        {"insert_I null buffer", StatusNullPointer, 4, [](uint8_t*, int32_t* n) { return nemsInsert_8u_I(kSome, 1, nullptr, n, 0); }},
        {"insert_I null length", StatusNullPointer, 4, [](uint8_t* b, int32_t*) { return nemsInsert_8u_I(kSome, -1, b, nullptr, 0); }},
        {"insert_I negative insertionLen", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(kSome, -1, b, n, 0); }},
        {"insert_I negative length", StatusBadLength, -1, [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(kSome, 1, b, n, 0); }},
        {"insert_I negative index", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(kSome, 1, b, n, -1); }},
        {"insert_I index past end", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(kSome, 1, b, n, 5); }},
        // The grown length would not fit in 32 bits.
        {"insert_I length overflow", StatusBadLength, INT32_MAX - 1,
         [](uint8_t* b, int32_t* n) { return nemsInsert_8u_I(kSome, 2, b, n, 0); }},
        {"remove_I null buffer", StatusNullPointer, 4, [](uint8_t*, int32_t* n) { return nemsRemove_8u_I(nullptr, n, -1, 0); }},
        {"remove_I null length", StatusNullPointer, 4, [](uint8_t* b, int32_t*) { return nemsRemove_8u_I(b, nullptr, -1, 0); }},
        {"remove_I negative count", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsRemove_8u_I(b, n, 0, -1); }},
        {"remove_I negative length", StatusBadLength, -2, [](uint8_t* b, int32_t* n) { return nemsRemove_8u_I(b, n, 0, 0); }},
        {"remove_I negative index", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsRemove_8u_I(b, n, -1, 1); }},
        {"remove_I range past end", StatusBadLength, 4, [](uint8_t* b, int32_t* n) { return nemsRemove_8u_I(b, n, 2, 3); }},
        {"remove_I sum overflows", StatusBadLength, 4,
         [](uint8_t* b, int32_t* n) { return nemsRemove_8u_I(b, n, 1, INT32_MAX); }},
    };
    for (const Case& c : cases) {
        Output out(16);
        // The call gets a copy, so c.len remains for the comparison afterwards. The overflow row
        // claims INT32_MAX - 1 bytes over an area of 16, so the call must fail before it moves
        // anything.
        int32_t len = c.len;
        EXPECT_EQ(c.call(out.data(), &len), c.expected) << c.what;
        EXPECT_EQ(len, c.len) << c.what;
        EXPECT_TRUE(out.intactFrom(0)) << c.what;
    }
}

TEST(EditChecks, SplitTopLevelChecks) {
    uint8_t slotBytes[8];
    uint8_t* slots[1] = {slotBytes};
    int32_t caps[1] = {8};
    // Goes in as the number of slots; a successful split replaces it with the number of pieces.
    int32_t count = 1;
    const uint8_t src[] = "a,b";
    EXPECT_EQ(nemsSplitC_8u_D2L(nullptr, -1, ',', slots, caps, &count), StatusNullPointer);
    EXPECT_EQ(nemsSplitC_8u_D2L(src, 3, ',', nullptr, caps, &count), StatusNullPointer);
    EXPECT_EQ(nemsSplitC_8u_D2L(src, 3, ',', slots, nullptr, &count), StatusNullPointer);
    // The source length is negative too, so this shows that the null count pointer is reported
    // first.
    EXPECT_EQ(nemsSplitC_8u_D2L(src, -1, ',', slots, caps, nullptr), StatusNullPointer);
    count = 0;
    // Length and count are both bad here, and the length wins. The next call repairs the length
    // and so reaches the count check.
    EXPECT_EQ(nemsSplitC_8u_D2L(src, -1, ',', slots, caps, &count), StatusBadLength);
    EXPECT_EQ(nemsSplitC_8u_D2L(src, 3, ',', slots, caps, &count), StatusBadSize);
    count = -5;
    EXPECT_EQ(nemsSplitC_8u_D2L(src, 3, ',', slots, caps, &count), StatusBadSize);
    EXPECT_EQ(count, -5);
    // The capacities double as output lengths, so a failed top-level check must leave them alone
    // as well.
    EXPECT_EQ(caps[0], 8);
}

// ---- Joining -----------------------------------------------------------------

TEST(EditJoin, Examples) {
    const std::string ab = "ab", cd = "cd";
    // The middle element has length 0 but still needs a non-null pointer, since elements are
    // checked for null whatever their length.
    const uint8_t* list[3] = {reinterpret_cast<const uint8_t*>(ab.data()), kSome,
                              reinterpret_cast<const uint8_t*>(cd.data())};
    const int32_t lens[3] = {2, 0, 2};
    // Two bytes, none and two more, plus the two delimiters between three elements, make 6.
    Output out(6);
    ASSERT_EQ(nemsConcatC_8u_D2L(list, lens, 3, ',', out.data()), StatusOk);
    EXPECT_EQ(out.text(6), "ab,,cd");
    EXPECT_TRUE(out.intactFrom(6));

    Output plain(4);
    ASSERT_EQ(nemsConcat_8u_D2L(list, lens, 3, plain.data()), StatusOk);
    EXPECT_EQ(plain.text(4), "abcd");
    EXPECT_TRUE(plain.intactFrom(4));

    // One element gets no delimiter at all; empty elements still earn theirs.
    Output one(2);
    ASSERT_EQ(nemsConcatC_8u_D2L(list, lens, 1, ',', one.data()), StatusOk);
    EXPECT_TRUE(one.intactFrom(2));
    const int32_t empties[3] = {0, 0, 0};
    // Three empty elements still have two gaps between them, so the result is two delimiters and
    // nothing else.
    Output commas(2);
    ASSERT_EQ(nemsConcatC_8u_D2L(list, empties, 3, ';', commas.data()), StatusOk);
    EXPECT_EQ(commas.text(2), ";;");
    EXPECT_TRUE(commas.intactFrom(2));

    // Two bytes more than the result needs, so that the check also sees a store just behind the
    // joined text.
    Output two(6);
    ASSERT_EQ(nemsConcat_8u(list[0], 2, list[2], 2, two.data()), StatusOk);
    EXPECT_EQ(two.text(4), "abcd");
    EXPECT_TRUE(two.intactFrom(4));
    // Joining two empty strings writes nothing. The first four bytes still hold the previous
    // result, which is why the check starts at 4.
    ASSERT_EQ(nemsConcat_8u(list[0], 0, list[2], 0, two.data()), StatusOk);
    EXPECT_TRUE(two.intactFrom(4));
}

// A bad element k (null pointer or negative length) stops the join after
// elements 0 to k - 1 (and their delimiters) were written, not later.
TEST(EditJoin, BadElementStopsAfterEarlierElementsWereWritten) {
    std::mt19937 rng(7);
    for (int delimited = 0; delimited < 2; ++delimited) {
        for (int32_t count = 1; count <= 6; ++count) {
            for (int32_t bad = 0; bad < count; ++bad) {
                for (int kind = 0; kind < 2; ++kind) {
                    std::vector<Bytes> elements;
                    std::vector<const uint8_t*> list;
                    std::vector<int32_t> lens;
                    // Elements have 0 to 19 bytes. Six of them with delimiters need at most 6 * 19
                    // + 5 = 119 bytes, well within the 200 of the output.
                    for (int32_t k = 0; k < count; ++k) elements.push_back(randomBytes(rng, rng() % 20));
                    for (auto& e : elements) {
                        // An empty element must not bring in a null pointer of its own, or the
                        // join would stop before the intended one.
                        list.push_back(e.data() ? e.data() : kSome);
                        lens.push_back(static_cast<int32_t>(e.size()));
                    }
                    // The defect is planted after the list is complete, so exactly one element is
                    // bad and its position is known.
                    if (kind == 0) list[bad] = nullptr;
                    else lens[bad] = -1;
                    Bytes expected;
                    // Supplies the status and also the bytes that must have been written by the
                    // time the bad element is met.
                    const Status want = ref::join(list.data(), lens.data(), count, delimited, '|', &expected);
                    Output out(200);
                    const Status got = delimited ? nemsConcatC_8u_D2L(list.data(), lens.data(), count, '|', out.data())
                                                 : nemsConcat_8u_D2L(list.data(), lens.data(), count, out.data());
                    ASSERT_EQ(got, kind == 0 ? StatusNullPointer : StatusBadLength);
                    ASSERT_EQ(got, want);
                    ASSERT_EQ(out.bytes(expected.size()), expected) << "count " << count << " bad " << bad;
                    // From the end of the expected prefix on, the canaries must stand, so neither
                    // the bad element nor a later one has left a trace.
                    ASSERT_TRUE(out.intactFrom(expected.size())) << "count " << count << " bad " << bad;
                }
            }
        }
    }
}

TEST(EditJoin, RandomListsMatchReferenceAtEveryAlignment) {
    std::mt19937 rng(11);
    for (int iter = 0; iter < 3000; ++iter) {
        const int32_t count = 1 + static_cast<int32_t>(rng() % 9);
        const bool delimited = rng() & 1;
        // Elements live in one pool at random offsets, so they start at
        // every alignment.
        const Bytes pool = randomBytes(rng, 1024);
        std::vector<const uint8_t*> list;
        std::vector<int32_t> lens;
        for (int32_t k = 0; k < count; ++k) {
            // About one element in four may reach 299 bytes; the others stay below 40. Lists
            // therefore mix short pieces with ones that span many blocks.
            const int32_t len = static_cast<int32_t>(rng() % (rng() % 4 == 0 ? 300 : 40));
            // The modulo keeps start plus length inside the pool: a piece of 299 bytes starts at
            // 724 at the latest and ends at 1023.
            list.push_back(pool.data() + rng() % (pool.size() - static_cast<size_t>(len)));
            lens.push_back(len);
        }
        Bytes expected;
        // The delimiter is the byte 0, which must be written like any other value and not act as
        // an end of text.
        ASSERT_EQ(ref::join(list.data(), lens.data(), count, delimited, 0, &expected), ref::kOk);
        // The area has exactly the size of the joined result, so a byte too many already hits a
        // canary.
        Output out(expected.size(), rng() % 16);
        const Status got = delimited ? nemsConcatC_8u_D2L(list.data(), lens.data(), count, 0, out.data())
                                     : nemsConcat_8u_D2L(list.data(), lens.data(), count, out.data());
        ASSERT_EQ(got, StatusOk);
        ASSERT_EQ(out.bytes(expected.size()), expected);
        ASSERT_TRUE(out.intactFrom(expected.size()));
    }
}

// Both sources and the destination flush against inaccessible pages.
TEST(EditJoin, ConcatOfGuardedRangesAllLengths) {
    std::mt19937 rng(3);
    for (int32_t total = 0; total <= 300; ++total) {
        const Bytes all = randomBytes(rng, static_cast<size_t>(total));
        // The cut may fall at 0 or at total, so either source can be empty.
        const int32_t first = total ? static_cast<int32_t>(rng() % (total + 1)) : 0;
        for (Flush flush : {Flush::Before, Flush::After}) {
            GuardedCopy a(all.data(), static_cast<size_t>(first), flush);
            GuardedCopy b(all.data() + first, static_cast<size_t>(total - first), flush);
            // The destination takes the side opposite to the sources, so one call is watched at
            // the front of some ranges and at the back of others.
            GuardedBuffer dst(static_cast<size_t>(total), flush == Flush::Before ? Flush::After : Flush::Before);
            ASSERT_EQ(nemsConcat_8u(a.data(), first, b.data(), total - first, dst.data()), StatusOk);
            ASSERT_EQ(Bytes(dst.data(), dst.data() + total), all) << "total " << total;

            // The same two pieces as a list, with a delimiter between them.
            const uint8_t* list[2] = {a.data(), b.data()};
            const int32_t lens[2] = {first, total - first};
            // One byte more than the pieces, for the single delimiter. It is written even when a
            // piece is empty.
            GuardedBuffer joined(static_cast<size_t>(total) + 1, flush);
            ASSERT_EQ(nemsConcatC_8u_D2L(list, lens, 2, '|', joined.data()), StatusOk);
            Bytes expected(all.begin(), all.begin() + first);
            expected.push_back('|');
            expected.insert(expected.end(), all.begin() + first, all.end());
            ASSERT_EQ(Bytes(joined.data(), joined.data() + total + 1), expected) << "total " << total;
        }
    }
}

TEST(EditJoin, LargeConcat) {
    std::mt19937 rng(5);
    // With the output offset of 3, the second source lands 3 bytes past a 16-byte boundary for the
    // first size. For the second size it lands exactly on one, as 3 + 13 is 16.
    for (size_t size : {size_t{1} << 20, (size_t{3} << 20) + 13}) {
        const Bytes a = randomBytes(rng, size), b = randomBytes(rng, size / 3 + 1);
        Output out(a.size() + b.size(), 3);
        ASSERT_EQ(nemsConcat_8u(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                out.data()),
                  StatusOk);
        ASSERT_EQ(out.bytes(a.size() + b.size()), ref::concat(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                              static_cast<int32_t>(b.size())));
        ASSERT_TRUE(out.intactFrom(a.size() + b.size()));
    }
}

// ---- Splitting ---------------------------------------------------------------

// Slots of given capacities, each a canaried area of its own.
class Slots {
public:
    // lens_ starts as a copy because the split reads capacities from it and stores piece lengths
    // into it. capacities_ keeps the original values for the later check.
    explicit Slots(const std::vector<int32_t>& capacities) : capacities_(capacities), lens_(capacities) {
        // A negative capacity gets an empty area but still reaches the split as given. The index k
        // serves as the offset, so neighbouring slots start at different alignments.
        for (int32_t c : capacities) areas_.emplace_back(static_cast<size_t>(c < 0 ? 0 : c), areas_.size());
        for (auto& a : areas_) pointers_.push_back(a.data());
        count_ = static_cast<int32_t>(capacities.size());
    }
    Status split(const uint8_t* src, int32_t len, uint8_t delim) {
        // Overwrites lens_ and count_, so an object serves for one split; a second would take
        // piece lengths for capacities.
        return nemsSplitC_8u_D2L(src, len, delim, pointers_.data(), lens_.data(), &count_);
    }
    int32_t count() const { return count_; }
    int32_t len(size_t k) const { return lens_[k]; }
    // Valid for stored pieces. In an unused slot lens_ still holds the capacity, and the text
    // would be canaries.
    std::string piece(size_t k) const { return areas_[k].text(static_cast<size_t>(lens_[k])); }
    // Gives tests a way to make one slot pointer null before the split.
    std::vector<uint8_t*>& pointers() { return pointers_; }
    // Pieces 0 to n - 1 written within their slots, the rest untouched.
    ::testing::AssertionResult onlyPiecesWritten(size_t n) const {
        for (size_t k = 0; k < areas_.size(); ++k) {
            // A piece of 2 bytes in a slot of 10 must leave the other 8 as canaries. A slot
            // without a piece must be untouched from its first byte.
            auto r = areas_[k].intactFrom(k < n ? static_cast<size_t>(lens_[k]) : 0);
            if (!r) return r << " in slot " << k;
            // The length of an unused slot has to keep its capacity, even though the array holding
            // it was passed to the split.
            if (k >= n && lens_[k] != capacities_[k]) return ::testing::AssertionFailure() << "length of slot " << k;
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<int32_t> capacities_;
    std::vector<int32_t> lens_;
    std::vector<Output> areas_;
    std::vector<uint8_t*> pointers_;
    int32_t count_;
};

TEST(EditSplit, Examples) {
    struct Case {
        std::string src;
        std::vector<int32_t> capacities;
        Status status;
        std::vector<std::string> pieces;
    };
    // A delimiter closes the piece in front of it, so "a,b," has two pieces and ",," has two empty
    // ones. A piece that fills its slot exactly is not truncated. StatusSplitIncomplete means that
    // source bytes were left when the slots ran out.
    const Case cases[] = {
        {"a,b,,c", {10, 10, 10, 10, 10}, StatusOk, {"a", "b", "", "c"}},
        {"a,b,", {10, 10, 10}, StatusOk, {"a", "b"}},
        {",a", {10, 10}, StatusOk, {"", "a"}},
        {",", {10, 10}, StatusOk, {""}},
        {"a,b,c", {10, 10}, StatusSplitIncomplete, {"a", "b"}},
        {"a,b,", {10, 10}, StatusOk, {"a", "b"}},  // slots used up, but nothing remains
        {"abcdef", {3}, StatusPieceTruncated, {"abc"}},
        {"abc,de", {3, 2}, StatusOk, {"abc", "de"}},  // exact capacities
        {"abc,de", {0, 0}, StatusPieceTruncated, {"", ""}},
        {",,", {0, 0}, StatusOk, {"", ""}},
        // Incomplete wins over truncated.
        {"abcdef,g", {3}, StatusSplitIncomplete, {"abc"}},
        {"abcdef,g,h", {3, 0}, StatusSplitIncomplete, {"abc", ""}},
        {"", {4}, StatusOk, {}},
    };
    for (const Case& c : cases) {
        Slots slots(c.capacities);
        // The source ends at an inaccessible page, so looking for a delimiter beyond its last byte
        // would fault.
        GuardedCopy src(c.src.data(), c.src.size(), Flush::After);
        EXPECT_EQ(slots.split(src.data(), static_cast<int32_t>(c.src.size()), ','), c.status) << c.src;
        // Asserted rather than expected, because piece() below would otherwise be called for slots
        // that hold none.
        ASSERT_EQ(slots.count(), static_cast<int32_t>(c.pieces.size())) << c.src;
        for (size_t k = 0; k < c.pieces.size(); ++k) EXPECT_EQ(slots.piece(k), c.pieces[k]) << c.src << " piece " << k;
        EXPECT_TRUE(slots.onlyPiecesWritten(c.pieces.size())) << c.src;
    }
}

// A bad slot k stops the split with pieces 0 to k - 1 stored and the count
// left as it was; a bad slot that is never reached does no harm.
TEST(EditSplit, BadSlotStopsAfterEarlierPieces) {
    // Ten bytes in four pieces, none longer than the 4 bytes a slot holds, so a bad slot is the
    // only reason to stop.
    const std::string src = "aa,b,ccc,d";
    for (size_t bad = 0; bad < 5; ++bad) {
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<int32_t> caps(5, 4);
            if (kind == 1) caps[bad] = -1;
            Slots slots(caps);
            // Done after construction, since the pointers come from the areas that the constructor
            // creates.
            if (kind == 0) slots.pointers()[bad] = nullptr;
            const Status st = slots.split(reinterpret_cast<const uint8_t*>(src.data()), 10, ',');
            if (bad == 4) {  // four pieces only: the fifth slot is never looked at
                EXPECT_EQ(st, StatusOk);
                EXPECT_EQ(slots.count(), 4);
                continue;
            }
            EXPECT_EQ(st, kind == 0 ? StatusNullPointer : StatusBadLength) << bad;
            // On failure the count keeps the number of slots passed in, so it does not tell how
            // many pieces were stored.
            EXPECT_EQ(slots.count(), 5) << bad;
            // Three entries are enough: at this point bad is at most 3, so the loop reads no
            // further than index 2.
            const char* expected[] = {"aa", "b", "ccc"};
            for (size_t k = 0; k < bad; ++k) EXPECT_EQ(slots.piece(k), expected[k]);
            // This covers the bad slot too: for the negative kind its length must still be -1
            // afterwards.
            EXPECT_TRUE(slots.onlyPiecesWritten(bad)) << bad;
        }
    }
}

TEST(EditSplit, RandomMatchesReference) {
    std::mt19937 rng(17);
    for (int iter = 0; iter < 4000; ++iter) {
        // One source in ten may be up to 1199 bytes long; the others stay below 80.
        const size_t len = rng() % (iter % 10 == 0 ? 1200 : 80);
        // A small alphabet makes delimiters frequent and runs of them common.
        Bytes srcBytes = randomBytes(rng, len, 2 + static_cast<int>(rng() % 6));
        // Every alphabet used has at least the values 0 and 1, so this delimiter can occur in all
        // of them.
        const uint8_t delim = 1;
        std::vector<int32_t> caps(1 + rng() % 10);
        // Up to ten slots of 0 to 23 bytes, which leaves room for complete, truncated and
        // incomplete splits.
        for (auto& c : caps) c = static_cast<int32_t>(rng() % 24);
        // The reference works on the original bytes, the call on a guarded copy of them, with the
        // same capacities.
        const auto want = ref::split(srcBytes.data(), static_cast<int32_t>(len), delim, caps);
        Slots slots(caps);
        GuardedCopy src(srcBytes.data(), len, iter & 1 ? Flush::After : Flush::Before);
        ASSERT_EQ(slots.split(src.data(), static_cast<int32_t>(len), delim), want.status);
        ASSERT_EQ(slots.count(), static_cast<int32_t>(want.pieces.size()));
        for (size_t k = 0; k < want.pieces.size(); ++k) {
            const std::string piece = slots.piece(k);
            ASSERT_EQ(Bytes(piece.begin(), piece.end()), want.pieces[k]);
        }
        ASSERT_TRUE(slots.onlyPiecesWritten(want.pieces.size()));
    }
}

// Enough slots for most pieces, at every placement of the source: dense and
// sparse delimiters, pieces across 16-byte blocks, stretches of the source
// with no delimiter, delimiters in the last bytes.
TEST(EditSplit, SourcesAtEveryPlacementMatchReference) {
    std::mt19937 rng(43);
    testsupport::Placer placer(size_t{1} << 20);
    testsupport::forEachPlacement([&](int32_t len, size_t align, Flush side) {
        const uint32_t gaps[] = {2, 5, 17, 60, 0};  // one delimiter in about this many bytes; 0: none
        const uint32_t gap = gaps[rng() % 5];
        Bytes bytes(static_cast<size_t>(len));
        // Other bytes are small letters, so a comma is present only where it was drawn as a
        // delimiter. The test for gap 0 also prevents a modulo by zero.
        for (auto& b : bytes) b = gap != 0 && rng() % gap == 0 ? ',' : static_cast<uint8_t>('a' + rng() % 26);
        // An upper bound for the pieces: "ab,c" gives 1 + 1 = 2, and "ab," also gives 2 though it
        // splits into one.
        int32_t pieces = len > 0 ? 1 : 0;
        for (uint8_t b : bytes) pieces += b == ',';
        // One slot more than could be needed, so that a long enough list shows an unused slot left
        // alone. The limit of 300 makes a long, dense source run out of slots.
        std::vector<int32_t> caps(static_cast<size_t>(std::min(pieces + 1, 300)));
        // Room for the whole piece as a rule (pieces are long only where
        // delimiters are rare), now and then a cut.
        const int32_t room = gap == 0 || gap == 60 ? std::min(len, 5000) : 48;
        // No room at all, a cut inside a 16-byte block, one at its end and one just behind it.
        const int32_t capacities[] = {0, 3, 16, 17};
        // Seven slots in eight get the regular room, the eighth one of the tight capacities.
        for (auto& c : caps) c = rng() % 8 ? room : capacities[rng() % 4];
        const auto want = ref::split(bytes.data(), len, ',', caps);
        Slots slots(caps);
        const uint8_t* src = placer.place(bytes.data(), bytes.size(), align, side, ',');
        ASSERT_EQ(slots.split(src, len, ','), want.status) << "len " << len << " align " << align;
        ASSERT_EQ(slots.count(), static_cast<int32_t>(want.pieces.size()));
        for (size_t k = 0; k < want.pieces.size(); ++k) {
            const std::string piece = slots.piece(k);
            ASSERT_EQ(Bytes(piece.begin(), piece.end()), want.pieces[k]) << "len " << len << " piece " << k;
        }
        ASSERT_TRUE(slots.onlyPiecesWritten(want.pieces.size()));
    });
}

// Long pieces of a large source, some cut to their slots.
TEST(EditSplit, LargePieces) {
    std::mt19937 rng(19);
    Bytes srcBytes = randomBytes(rng, (size_t{3} << 20) + 3, 255);  // no byte 255 yet
    // The delimiters at 70000 and 70001 are neighbours, so the second piece is empty. The pieces
    // have 70000, 0, 1429998, 1399999 and 245730 bytes.
    for (size_t at : {size_t{70000}, size_t{70001}, size_t{1500000}, size_t{2900000}}) srcBytes[at] = 255;
    // The fourth slot holds 1048576 bytes and cuts its piece of 1399999. The others suffice, so a
    // cut piece must not disturb the one after it.
    const std::vector<int32_t> caps = {1 << 20, 1, 1 << 21, 1 << 20, 1 << 20};
    const auto want = ref::split(srcBytes.data(), static_cast<int32_t>(srcBytes.size()), 255, caps);
    // Confirms that the data does lead to a truncation before the call is held to the same status.
    ASSERT_EQ(want.status, ref::kPieceTruncated);
    Slots slots(caps);
    ASSERT_EQ(slots.split(srcBytes.data(), static_cast<int32_t>(srcBytes.size()), 255), StatusPieceTruncated);
    ASSERT_EQ(slots.count(), static_cast<int32_t>(want.pieces.size()));
    for (size_t k = 0; k < want.pieces.size(); ++k) {
        const std::string piece = slots.piece(k);
        ASSERT_EQ(Bytes(piece.begin(), piece.end()), want.pieces[k]) << "piece " << k;
    }
    ASSERT_TRUE(slots.onlyPiecesWritten(want.pieces.size()));
}

// ---- Insertion and removal ---------------------------------------------------

TEST(EditInsertRemove, Examples) {
    const uint8_t xy[] = {'x', 'y'};
    // Insertion at the front, in the middle and at the end. The index may equal the length, which
    // appends.
    const std::pair<int32_t, const char*> inserts[] = {{0, "xyabcd"}, {2, "abxycd"}, {4, "abcdxy"}};
    for (auto [at, expected] : inserts) {
        Output out(6);
        ASSERT_EQ(nemsInsert_8u(kSome, 4, xy, 2, out.data(), at), StatusOk);
        EXPECT_EQ(out.text(6), expected);
        EXPECT_TRUE(out.intactFrom(6));
        // Sized for the grown string, though it holds 4 bytes at first. The in-place form takes no
        // capacity, so room for the result is up to the caller.
        Output in(6);
        std::memcpy(in.data(), kSome, 4);
        int32_t len = 4;
        ASSERT_EQ(nemsInsert_8u_I(xy, 2, in.data(), &len, at), StatusOk);
        EXPECT_EQ(len, 6);
        EXPECT_EQ(in.text(6), expected);
        EXPECT_TRUE(in.intactFrom(6));
    }
    Output copy(4);
    // An empty insertion turns the call into a plain copy of the source.
    ASSERT_EQ(nemsInsert_8u(kSome, 4, xy, 0, copy.data(), 1), StatusOk);
    EXPECT_EQ(copy.text(4), "abcd");

    const struct {
        int32_t at, n;
        const char* expected;
    } removes[] = {{1, 2, "ad"}, {0, 0, "abcd"}, {0, 4, ""}, {4, 0, "abcd"}, {3, 1, "abc"}};
    // The rows include removing nothing, removing everything, and index 4 with count 0, which is
    // valid although no byte stands at that index.
    for (const auto& r : removes) {
        const size_t n = std::strlen(r.expected);
        Output out(n);
        ASSERT_EQ(nemsRemove_8u(kSome, 4, out.data(), r.at, r.n), StatusOk);
        EXPECT_EQ(out.text(n), r.expected);
        EXPECT_TRUE(out.intactFrom(n));
        Output in(4);
        std::memcpy(in.data(), kSome, 4);
        int32_t len = 4;
        ASSERT_EQ(nemsRemove_8u_I(in.data(), &len, r.at, r.n), StatusOk);
        EXPECT_EQ(len, static_cast<int32_t>(n));
        EXPECT_EQ(in.text(n), r.expected);
        // Bytes behind the shortened string may hold anything, so the check starts at the old
        // length 4 and not at n.
        EXPECT_TRUE(in.intactFrom(4));
    }
}

// In place at every position of strings of every length to 80, and out of
// place into a destination equal to the source.
TEST(EditInsertRemove, InPlaceAtEveryPosition) {
    std::mt19937 rng(23);
    for (int32_t len = 0; len <= 80; ++len) {
        const Bytes base = randomBytes(rng, static_cast<size_t>(len));
        const Bytes ins = randomBytes(rng, rng() % 40);
        const int32_t insLen = static_cast<int32_t>(ins.size());
        for (int32_t at = 0; at <= len; ++at) {
            // Built from base in separate memory, so it does not depend on the order in which an
            // in-place insert moves bytes.
            const Bytes expected = ref::insert(base, ins, at);
            for (int form = 0; form < 2; ++form) {
                // Using the position as offset varies the alignment of the buffer along with the
                // place of the insertion.
                Output buf(expected.size(), static_cast<size_t>(at));
                // At length 0 base.data() may be null, and memcpy must not be given a null pointer
                // even for no bytes.
                if (len) std::memcpy(buf.data(), base.data(), base.size());
                int32_t n = len;
                // Form 1 names the buffer as both source and destination, so the tail has to be
                // moved before the insertion overwrites it. An empty insertion gets kSome, since
                // null would be refused.
                const Status st = form == 0 ? nemsInsert_8u_I(ins.empty() ? kSome : ins.data(), insLen, buf.data(), &n, at)
                                            : nemsInsert_8u(buf.data(), len, ins.empty() ? kSome : ins.data(), insLen,
                                                            buf.data(), at);
                ASSERT_EQ(st, StatusOk);
                // The out-of-place form has no length to update, so n is checked for the in-place
                // form alone.
                if (form == 0) {
                    ASSERT_EQ(n, len + insLen);
                }
                ASSERT_EQ(buf.bytes(expected.size()), expected) << "len " << len << " at " << at;
                ASSERT_TRUE(buf.intactFrom(expected.size()));
            }
            // Runs from removing nothing up to removing the rest: at length 10 and position 7 the
            // cut goes from 0 to 3.
            for (int32_t cut = 0; at + cut <= len; ++cut) {
                const Bytes kept = ref::remove(base, at, cut);
                Output buf(static_cast<size_t>(len), static_cast<size_t>(cut));
                if (len) std::memcpy(buf.data(), base.data(), base.size());
                int32_t n = len;
                ASSERT_EQ(nemsRemove_8u_I(buf.data(), &n, at, cut), StatusOk);
                ASSERT_EQ(n, len - cut);
                ASSERT_EQ(buf.bytes(kept.size()), kept) << "len " << len << " at " << at << " cut " << cut;
                // Whatever the move left between the new and the old length is not checked; beyond
                // the old length nothing may have changed.
                ASSERT_TRUE(buf.intactFrom(static_cast<size_t>(len)));
            }
        }
    }
}

// In-place inserts (and out-of-place ones with dst equal to src) into a
// buffer whose grown string ends flush against an inaccessible page: a store
// one byte past the grown string faults, even one that writes back the byte
// it found there.
TEST(EditInsertRemove, InPlaceInsertEndsAtGuardPage) {
    std::mt19937 rng(47);
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 160; ++n) lengths.push_back(n);
    for (int32_t n : {1000, 4099, 70001}) lengths.push_back(n);
    for (int32_t len : lengths)
        for (int32_t insLen : {1, 2, 3, 7, 8, 15, 16, 17, 31, 33, 64, 65, 100, 129}) {
            const Bytes base = randomBytes(rng, static_cast<size_t>(len));
            const Bytes ins = randomBytes(rng, static_cast<size_t>(insLen));
            // One buffer serves all positions of this pair of lengths. Its size is that of the
            // grown string, so the last byte of the result touches the inaccessible page.
            GuardedBuffer buf(static_cast<size_t>(len + insLen), Flush::After);
            std::vector<int32_t> positions;
            if (len <= 160) {
                for (int32_t at = 0; at <= len; ++at) positions.push_back(at);
            } else {
                // For long strings a few positions stand for the rest: both ends, places close to
                // them and the middle. At length 1000 these are 0, 1, 15, 500, 983, 999 and 1000.
                positions = {0, 1, 15, len / 2, len - 17, len - 1, len};
            }
            for (int32_t at : positions) {
                const Bytes expected = ref::insert(base, ins, at);
                for (int form = 0; form < 2; ++form) {
                    // The previous insertion changed the buffer, so the source is laid down again
                    // for each form.
                    if (len) std::memcpy(buf.data(), base.data(), base.size());
                    int32_t n = len;
                    const Status st = form == 0 ? nemsInsert_8u_I(ins.data(), insLen, buf.data(), &n, at)
                                                : nemsInsert_8u(buf.data(), len, ins.data(), insLen, buf.data(), at);
                    ASSERT_EQ(st, StatusOk);
                    if (form == 0) {
                        ASSERT_EQ(n, len + insLen);
                    }
                    ASSERT_EQ(Bytes(buf.data(), buf.data() + expected.size()), expected)
                        << "len " << len << " insertion " << insLen << " at " << at << " form " << form;
                }
            }
        }
}

// Out of place with guarded source, insertion and destination, all lengths.
TEST(EditInsertRemove, GuardedOutOfPlaceAllLengths) {
    std::mt19937 rng(29);
    for (int32_t len = 0; len <= 300; ++len) {
        const Bytes base = randomBytes(rng, static_cast<size_t>(len));
        const Bytes ins = randomBytes(rng, rng() % 64);
        const int32_t insLen = static_cast<int32_t>(ins.size());
        // The position is at most len, and the cut at most what follows it, so position plus cut
        // stays within the string.
        const int32_t at = static_cast<int32_t>(rng() % (len + 1));
        const int32_t cut = static_cast<int32_t>(rng() % (len - at + 1));
        for (Flush flush : {Flush::Before, Flush::After}) {
            // Source and insertion are guarded on opposite sides, so a stray read in front of one
            // and behind the other is caught in the same call. The second round swaps the sides.
            const Flush other = flush == Flush::Before ? Flush::After : Flush::Before;
            GuardedCopy src(base.data(), base.size(), flush);
            GuardedCopy insertion(ins.data(), ins.size(), other);
            const Bytes grown = ref::insert(base, ins, at);
            // Holds exactly the grown string and shares the insertion's side.
            GuardedBuffer dst(grown.size(), other);
            ASSERT_EQ(nemsInsert_8u(src.data(), len, insertion.data(), insLen, dst.data(), at), StatusOk);
            ASSERT_EQ(Bytes(dst.data(), dst.data() + grown.size()), grown);

            const Bytes kept = ref::remove(base, at, cut);
            // Just as large as what remains, possibly 0 bytes, so even storing the removed part
            // for a moment would leave the buffer.
            GuardedBuffer small(kept.size(), other);
            ASSERT_EQ(nemsRemove_8u(src.data(), len, small.data(), at, cut), StatusOk);
            ASSERT_EQ(Bytes(small.data(), small.data() + kept.size()), kept);
        }
    }
}

TEST(EditInsertRemove, LargeInPlace) {
    std::mt19937 rng(31);
    const size_t size = (size_t{2} << 20) + 5;
    const Bytes base = randomBytes(rng, size), ins = randomBytes(rng, 70001);
    const int32_t at = 1000003;
    // Room for the grown string from the start, as the insert works inside the same area.
    Output buf(size + ins.size(), 7);
    std::memcpy(buf.data(), base.data(), size);
    int32_t len = static_cast<int32_t>(size);
    // Updates len to the grown length, which the removal below takes as its input.
    ASSERT_EQ(nemsInsert_8u_I(ins.data(), static_cast<int32_t>(ins.size()), buf.data(), &len, at), StatusOk);
    ASSERT_EQ(buf.bytes(size + ins.size()), ref::insert(base, ins, at));
    // Takes out exactly what was inserted, so the string must return to base. Both moves of more
    // than a mebibyte are checked this way.
    ASSERT_EQ(nemsRemove_8u_I(buf.data(), &len, at, static_cast<int32_t>(ins.size())), StatusOk);
    ASSERT_EQ(len, static_cast<int32_t>(size));
    ASSERT_EQ(buf.bytes(size), base);
    // The insert was entitled to write the whole grown area, so this last check looks at the bytes
    // around it.
    ASSERT_TRUE(buf.intactFrom(size + ins.size()));
}

// ---- Byte replacement --------------------------------------------------------

TEST(EditReplace, EveryAlignmentAndLengthInAndOutOfPlace) {
    std::mt19937 rng(37);
    for (int32_t len = 0; len <= 300; ++len) {
        // Mostly the old value, so that runs and isolated bytes both occur.
        Bytes srcBytes = randomBytes(rng, static_cast<size_t>(len), 3);
        Bytes expected(srcBytes.size());
        // The old value is 1 and the source holds 0 to 2, so the new value 200 cannot be mistaken
        // for a byte that was there before.
        ref::replaceByte(srcBytes.data(), expected.data(), len, 1, 200);
        for (size_t srcOff = 0; srcOff < 16; ++srcOff) {
            Output src(static_cast<size_t>(len), srcOff);
            if (len) std::memcpy(src.data(), srcBytes.data(), srcBytes.size());
            for (size_t dstOff = 0; dstOff < 16; ++dstOff) {
                // Up to 40 bytes every pair of offsets runs. Beyond that a source offset keeps
                // two: its equal, and one spread by the formula. At length 41 and source offset 2
                // that is (14 + 41) % 16 = 7. As 7 is odd, the 16 source offsets still reach all
                // 16 destination offsets.
                if (len > 40 && dstOff != (srcOff * 7 + static_cast<size_t>(len)) % 16 && dstOff != srcOff) continue;
                Output dst(static_cast<size_t>(len), dstOff);
                ASSERT_EQ(nemsReplaceC_8u(src.data(), dst.data(), len, 1, 200), StatusOk);
                ASSERT_EQ(dst.bytes(expected.size()), expected) << "len " << len << " src+" << srcOff << " dst+" << dstOff;
                ASSERT_TRUE(dst.intactFrom(expected.size()));
            }
            // In place comes last, because it overwrites the source that the destination loop
            // reads.
            ASSERT_EQ(nemsReplaceC_8u(src.data(), src.data(), len, 1, 200), StatusOk);
            ASSERT_EQ(src.bytes(expected.size()), expected) << "in place, len " << len << " +" << srcOff;
            ASSERT_TRUE(src.intactFrom(expected.size()));
        }
    }
}

TEST(EditReplace, GuardedAndLarge) {
    std::mt19937 rng(41);
    for (int32_t len = 0; len <= 300; ++len) {
        const Bytes srcBytes = randomBytes(rng, static_cast<size_t>(len));
        // Taken from the source itself, so there is at least one byte to replace. At length 0
        // there is none to pick, and the test avoids a modulo by zero.
        const uint8_t oldValue = len ? srcBytes[rng() % len] : 0, newValue = static_cast<uint8_t>(rng());
        Bytes expected(srcBytes.size());
        ref::replaceByte(srcBytes.data(), expected.data(), len, oldValue, newValue);
        for (Flush flush : {Flush::Before, Flush::After}) {
            GuardedCopy src(srcBytes.data(), srcBytes.size(), flush);
            GuardedBuffer dst(srcBytes.size(), flush == Flush::Before ? Flush::After : Flush::Before);
            ASSERT_EQ(nemsReplaceC_8u(src.data(), dst.data(), len, oldValue, newValue), StatusOk);
            ASSERT_EQ(Bytes(dst.data(), dst.data() + len), expected);
            // Writes the result over the guarded source, so it must follow the copy into dst,
            // which still needs the original bytes.
            ASSERT_EQ(nemsReplaceC_8u(src.data(), src.mutableData(), len, oldValue, newValue), StatusOk);
            ASSERT_EQ(Bytes(src.data(), src.data() + len), expected);
        }
    }
    // Equal old and new values change nothing.
    const Bytes big = randomBytes(rng, (size_t{1} << 20) + 9);
    const int32_t n = static_cast<int32_t>(big.size());
    Output same(big.size(), 5);
    // A match is replaced by itself, so the output has to equal the input byte for byte.
    ASSERT_EQ(nemsReplaceC_8u(big.data(), same.data(), n, 9, 9), StatusOk);
    ASSERT_EQ(same.bytes(big.size()), big);
    // The second start, 11 bytes into the data, changes the alignment of the source against the
    // unchanged offset of the destination.
    for (size_t off : {size_t{0}, size_t{11}}) {
        Bytes expected(big.size());
        // expected has the full size, so with off = 11 its last 11 bytes are not part of the
        // result and are left out of the comparison below.
        ref::replaceByte(big.data() + off, expected.data(), n - static_cast<int32_t>(off), 0, 255);
        Output out(big.size(), 3);
        ASSERT_EQ(nemsReplaceC_8u(big.data() + off, out.data(), n - static_cast<int32_t>(off), 0, 255), StatusOk);
        ASSERT_EQ(out.bytes(big.size() - off), Bytes(expected.begin(), expected.end() - off));
        // The area is off bytes longer than the result, and those bytes must remain canaries too.
        ASSERT_TRUE(out.intactFrom(big.size() - off));
    }
}

}  // namespace
