// One fuzz target for every byte-string export: the input chooses an export,
// the feature answer, the alignments, the lengths (now and then a negative
// one or a null pointer) and the bytes; the result, the status and every
// output byte are compared with a plain reference model.
//
// Exports are called through their entry-table slots, so an export whose slot
// is still empty is simply skipped: the target builds and runs whatever part
// of the library exists. Inputs live in heap blocks of exactly their size,
// with the bytes before an unaligned start poisoned, so AddressSanitizer
// reports any read or write outside a caller's range.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "fakecore/fakecore.h"
#include "nemch.h"
#include "ref_casemap.h"
#include "ref_compare.h"
#include "ref_edit.h"
#include "ref_find.h"
#include "ref_findany.h"
#include "ref_trim.h"
#include "ref_utf.h"

// The entry table of the library: one implementation address per slot, null
// where the export is not built yet.
extern "C" void* nemchEntryTable[46];

namespace {

// The enumerators come from the include list: both macros expand to the same name = slot form, so
// a reserved slot gets a name as well as a real export. The values are the indexes into
// nemchEntryTable, which is why run can switch on a number taken straight from the input.
enum Slot : int {
#define NEMCH_EXPORT(slot, name) k_##name = slot,
#define NEMCH_RESERVED(slot, name) k_##name = slot,
#include "frame/exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
};

// The function types of the exports.
using FindCFn = Status (*)(const uint8_t*, int32_t, uint8_t, int32_t*);
using FindCZFn = Status (*)(const uint8_t*, uint8_t, int32_t*);
using FindFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
using FindZFn = Status (*)(const uint8_t*, const uint8_t*, int32_t*);
using TrimCFn = Status (*)(const uint8_t*, int32_t, uint8_t, uint8_t*, int32_t*);
using TrimCIFn = Status (*)(uint8_t*, int32_t*, uint8_t);
using TrimSetFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*);
using CompareFn = Status (*)(const uint8_t*, const uint8_t*, int32_t, int32_t*);
using MapFn = Status (*)(const uint8_t*, uint8_t*, int32_t);
using MapIFn = Status (*)(uint8_t*, int32_t);
using ConcatFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*);
using ConcatListFn = Status (*)(const uint8_t* const*, const int32_t*, int32_t, uint8_t*);
using ConcatCListFn = Status (*)(const uint8_t* const*, const int32_t*, int32_t, uint8_t, uint8_t*);
using SplitFn = Status (*)(const uint8_t*, int32_t, uint8_t, uint8_t* const*, int32_t*, int32_t*);
using InsertFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t);
using InsertIFn = Status (*)(const uint8_t*, int32_t, uint8_t*, int32_t*, int32_t);
using RemoveFn = Status (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t);
using RemoveIFn = Status (*)(uint8_t*, int32_t*, int32_t, int32_t);
using ReplaceFn = Status (*)(const uint8_t*, uint8_t*, int32_t, uint8_t, uint8_t);
using Hash8Fn = Status (*)(const uint8_t*, int32_t, uint32_t*);
using Hash16Fn = Status (*)(const uint16_t*, int32_t, uint32_t*);
using Utf8To16Fn = Status (*)(const uint8_t*, int32_t*, uint16_t*, int32_t*, int32_t);
using Utf16To8Fn = Status (*)(const uint16_t*, int32_t*, uint8_t*, int32_t*, int32_t);

// The types above are those of the prototypes (the hashes are checked when
// their prototypes are in the header).
static_assert(std::is_same_v<FindCFn, decltype(&::nemsFindC_8u)>);
static_assert(std::is_same_v<FindCZFn, decltype(&::nemsFindC_Z_8u)>);
static_assert(std::is_same_v<FindFn, decltype(&::nemsFindCAny_8u)>);
static_assert(std::is_same_v<FindFn, decltype(&::nemsFind_8u)>);
static_assert(std::is_same_v<FindZFn, decltype(&::nemsFind_Z_8u)>);
static_assert(std::is_same_v<TrimCFn, decltype(&::nemsTrimC_8u)>);
static_assert(std::is_same_v<TrimCIFn, decltype(&::nemsTrimC_8u_I)>);
static_assert(std::is_same_v<TrimSetFn, decltype(&::nemsTrimCAny_8u)>);
static_assert(std::is_same_v<CompareFn, decltype(&::nemsCompare_8u)>);
// One export stands for a family here. The uppercase mapping is called through MapFn too, so the
// two prototypes must keep the same shape; a new signature needs its own alias and assertion.
static_assert(std::is_same_v<MapFn, decltype(&::nemsLowercaseLatin_8u)>);
static_assert(std::is_same_v<MapIFn, decltype(&::nemsLowercaseLatin_8u_I)>);
static_assert(std::is_same_v<ConcatFn, decltype(&::nemsConcat_8u)>);
static_assert(std::is_same_v<ConcatListFn, decltype(&::nemsConcat_8u_D2L)>);
static_assert(std::is_same_v<ConcatCListFn, decltype(&::nemsConcatC_8u_D2L)>);
static_assert(std::is_same_v<SplitFn, decltype(&::nemsSplitC_8u_D2L)>);
static_assert(std::is_same_v<InsertFn, decltype(&::nemsInsert_8u)>);
static_assert(std::is_same_v<InsertIFn, decltype(&::nemsInsert_8u_I)>);
static_assert(std::is_same_v<RemoveFn, decltype(&::nemsRemove_8u)>);
static_assert(std::is_same_v<RemoveIFn, decltype(&::nemsRemove_8u_I)>);
static_assert(std::is_same_v<ReplaceFn, decltype(&::nemsReplaceC_8u)>);
static_assert(std::is_same_v<Utf8To16Fn, decltype(&::nemsConvertUTF_8u16u)>);
static_assert(std::is_same_v<Utf16To8Fn, decltype(&::nemsConvertUTF_16u8u)>);
#if __has_include("strings/hash.h")
static_assert(std::is_same_v<Hash8Fn, decltype(&::nemsHash_8u32u)>);
static_assert(std::is_same_v<Hash16Fn, decltype(&::nemsHash_16u32u)>);
#endif

// The table holds untyped addresses, so the caller's choice of Fn is the only link between a slot
// and its signature. There is no null check here: LLVMFuzzerTestOneInput has to reject an empty
// slot before run gets to a call.
template <class Fn>
Fn entry(Slot slot) {
    return reinterpret_cast<Fn>(nemchEntryTable[slot]);
}

// Aborting is what turns a mismatch into a finding: libFuzzer treats the abort as a crash and
// keeps the input that caused it. The model and the export disagree at this point, so nothing
// after it may run.
[[noreturn]] void fail(const char* what, long long got, long long want) {
    std::fprintf(stderr, "fuzz_strings: %s: got %lld, expected %lld\n", what, got, want);
    std::abort();
}
// A failed condition is reported as got 0, expected 1, so the text in what has to carry the
// meaning.
void expect(bool ok, const char* what) {
    if (!ok) fail(what, 0, 1);
}
// Both values widen to long long, so statuses, int32_t lengths and uint32_t hashes compare without
// a change of sign or lost bits. The label comes last here but first in fail.
void expectEq(long long got, long long want, const char* what) {
    if (got != want) fail(what, got, want);
}

// ---- Input -------------------------------------------------------------------

class Reader {
public:
    // The reader borrows the fuzzer's buffer and never copies it, so it must not outlive the call
    // that received data.
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    // An exhausted reader keeps returning 0 and leaves p_ where it is. The fuzz functions rely on
    // this to read parameters without checking how much input is left, and a short input still
    // gives a complete, repeatable call.
    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint32_t u16() { return byte() | (uint32_t{byte()} << 8); }
    // A length from 0 to max, small ones most often.
    int32_t length(int32_t max) {
        const uint32_t v = u16();
        // The top bit of v opens the full range; without it the length stays at 40 or below. With
        // max 2048, v = 0x8064 gives 100 % 2049 = 100, while v = 0x0064 gives 100 % 41 = 18. A max
        // of 0 makes the divisor 1, so the result is 0 and there is no division by zero.
        const uint32_t cap = (v & 0x8000) ? static_cast<uint32_t>(max) : (max < 40 ? static_cast<uint32_t>(max) : 40u);
        return static_cast<int32_t>((v & 0x7FFF) % (cap + 1));
    }
    // n bytes from the input (zeros once it runs out).
    ref::Bytes bytes(int32_t n) {
        // n must not be negative, since the cast would turn it into a huge size. Callers get it
        // from length, which stays within 0 and max.
        ref::Bytes b(static_cast<size_t>(n));
        for (auto& x : b) x = byte();
        return b;
    }
    // Lets a generator loop stop at the end of the input, where byte alone would go on supplying
    // zeros.
    size_t left() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};

// What a call is asked to get wrong: nothing, a null pointer or a negative
// length (rarely, so that most inputs test results).
enum class Fault { None, Null, Negative };

// A heap block of exactly offset + size bytes whose first offset bytes are
// poisoned: data() is the start of `size` usable bytes at that alignment.
class Block {
public:
    // The allocation ends exactly at the last usable byte, so an overrun lands in
    // AddressSanitizer's own red zone. A size of 0 still yields a non-null pointer, which keeps an
    // empty string distinct from the null-pointer fault.
    Block(size_t size, size_t offset, uint8_t fill)
        : storage_(new uint8_t[size + offset]), offset_(offset), size_(size) {
        // The fill covers the leading offset bytes too and has to come before the poisoning,
        // because a write to poisoned bytes is itself reported.
        std::memset(storage_.get(), fill, size + offset);
        ASAN_POISON_MEMORY_REGION(storage_.get(), offset);
    }
    Block(const ref::Bytes& bytes, size_t offset) : Block(bytes.size(), offset, 0) {
        // An empty vector may return a null data(), and memcpy must not be given a null pointer
        // even for zero bytes.
        if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
    }
    // Needed so that a std::vector of blocks can grow. The heap memory itself does not move, so
    // addresses taken from data() earlier, as the list tests do, stay valid. The source is left
    // with null storage, which makes its destructor skip the unpoisoning.
    Block(Block&& other) noexcept
        : storage_(std::move(other.storage_)), offset_(other.offset_), size_(other.size_) {
        other.offset_ = 0;
        other.size_ = 0;
    }
    ~Block() {
        // This runs before storage_ is released, so the allocator gets its memory back without
        // poison set by this class. A moved-from block has nothing to undo.
        if (storage_) ASAN_UNPOISON_MEMORY_REGION(storage_.get(), offset_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Assignment is ruled out because replacing storage_ would free the old memory without passing
    // through the destructor's unpoisoning.
    Block& operator=(Block&&) = delete;

    // The pointer is writable although the method is const: the tests declare their destination
    // blocks const and still hand them to exports that write.
    uint8_t* data() const { return storage_.get() + offset_; }
    size_t size() const { return size_; }
    ref::Bytes bytes() const { return ref::Bytes(data(), data() + size_); }
    // The sizes must match as well as the bytes, so an expected value has to describe the whole
    // block, including the part that should still hold the fill.
    bool equals(const ref::Bytes& b) const {
        return b.size() == size_ && (size_ == 0 || std::memcmp(data(), b.data(), size_) == 0);
    }

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t offset_;
    size_t size_;
};

// Destinations start out with this byte, and expected outputs are padded with it. A byte written
// beyond the result therefore shows up as a difference, unless it happens to have this same value.
constexpr uint8_t kFill = 0xA5;
constexpr int32_t kMaxLen = 2048;

// One call: its reader, its alignments and its fault.
struct Call {
    // A reference, so the choices a fuzz function makes continue from the bytes the entry point
    // has already consumed. The order of reads is thus part of the input format: moving one
    // changes what an existing corpus input means.
    Reader& in;
    Fault fault;
    size_t align1, align2;

    int32_t length(int32_t max) { return in.length(max); }
    ref::Bytes bytes(int32_t max) { return in.bytes(length(max)); }
    // The given length, or -1 when this call tests negative lengths.
    int32_t passed(int32_t len) const { return fault == Fault::Negative ? -1 : len; }
    // Wraps the one pointer a test wants to see checked. Each fuzz function decides which argument
    // goes through ptr and which through passed, so related exports can have different arguments
    // tested.
    template <class T>
    T* ptr(T* p) const { return fault == Fault::Null ? nullptr : p; }
    // The status a faulty call must return, or StatusOk.
    Status faultStatus() const {
        // At most one fault is active per call, so this mapping needs no precedence between the
        // two errors. It fits only tests that route arguments through both ptr and passed; the
        // others work out their expected status themselves.
        return fault == Fault::Null ? StatusNullPointer : fault == Fault::Negative ? StatusBadLength : StatusOk;
    }
};

// ---- Searches ----------------------------------------------------------------

void fuzzFindC(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen);
    const uint8_t v = c.in.byte();
    const Block src(s, c.align1);
    const int32_t n = static_cast<int32_t>(s.size());
    // -7 cannot be a position, so finding it still there after an error shows that the result was
    // left alone.
    int32_t index = -7;
    const Status st = entry<FindCFn>(slot)(c.ptr(src.data()), c.passed(n), v, &index);
    expectEq(st, c.faultStatus(), "findC status");
    // On a rejected call the model is not consulted. The check on index is the last step, and
    // returning the void call ends the function.
    if (st != StatusOk) return expectEq(index, -7, "findC index written on error");
    expectEq(index, slot == k_nemsFindC_8u ? ref::findByte(s.data(), n, v) : ref::findByteRev(s.data(), n, v),
             "findC index");
}

// A zero-terminated copy of s (which may hold zeros of its own).
Block terminated(const ref::Bytes& s, size_t align) {
    // The block is one byte longer than s and ends right after the terminator, so a scan that
    // reads on past it leaves the allocation.
    ref::Bytes z = s;
    z.push_back(0);
    return Block(z, align);
}
// The length a zero-terminated export should see: for 41 00 42 it is 1, and without a zero in s it
// is s.size(), where terminated placed its own. The empty case is handled apart so that memchr
// never receives a null pointer.
int32_t zeroLength(const ref::Bytes& s) {
    const void* z = s.empty() ? nullptr : std::memchr(s.data(), 0, s.size());
    return z ? static_cast<int32_t>(static_cast<const uint8_t*>(z) - s.data()) : static_cast<int32_t>(s.size());
}

void fuzzFindCZ(Call& c) {
    const ref::Bytes s = c.bytes(kMaxLen);
    const uint8_t v = c.in.byte();
    const Block src = terminated(s, c.align1);
    int32_t index = -7;
    // The null fault goes to the index pointer here. There is no length argument, so a call marked
    // Negative runs as an ordinary one and must succeed.
    const Status st = entry<FindCZFn>(k_nemsFindC_Z_8u)(src.data(), v, c.fault == Fault::Null ? nullptr : &index);
    if (c.fault == Fault::Null) return expectEq(st, StatusNullPointer, "findC_Z status");
    expectEq(st, StatusOk, "findC_Z status");
    const int32_t n = zeroLength(s);
    // A search for the zero byte has to find the terminator itself. The model sees only the n
    // bytes before it, so that answer is supplied here: for "ab" and v = 0 it is 2.
    expectEq(index, v == 0 ? n : ref::findByte(s.data(), n, v), "findC_Z index");
}

void fuzzFindAny(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen);
    // The larger limit lets sets grow beyond 80 bytes, the size at which the expected number of
    // feature queries below changes from one to none.
    const ref::Bytes set = c.bytes(c.in.byte() & 1 ? 300 : 16);
    const Block src(s, c.align1), any(set, c.align2);
    const int32_t n = static_cast<int32_t>(s.size()), m = static_cast<int32_t>(set.size());
    // The count checked below must belong to this one call, so it is cleared immediately before
    // it.
    fakeCoreReset();
    int32_t index = -7;
    // The two faults hit different arguments: a null pointer replaces the set, a negative length
    // replaces that of the source.
    const Status st = entry<FindFn>(slot)(src.data(), c.passed(n), c.ptr(any.data()), m, &index);
    expectEq(st, c.faultStatus(), "findAny status");
    // The feature query comes after the checks, once, and never for a long
    // set.
    expectEq(fakeCoreCalls(), st == StatusOk && m <= 80 ? 1 : 0, "findAny feature queries");
    if (st != StatusOk) return;
    expectEq(index, slot == k_nemsFindCAny_8u ? ref::findAny(s.data(), n, set.data(), m)
                                              : ref::findAnyRev(s.data(), n, set.data(), m),
             "findAny index");
}

void fuzzFind(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen);
    // Patterns are often pieces of the source, so that they are found.
    ref::Bytes p = c.bytes(24);
    if (!s.empty() && (c.in.byte() & 1)) {
        const size_t at = c.in.u16() % s.size();
        // The piece has 1 to 32 bytes and is cut off at the end of the source. With 10 source
        // bytes, at = 7 and a byte of 9, it is min(3, 10) = 3 bytes long. Since at is below
        // s.size(), the piece is never empty.
        const size_t len = std::min<size_t>(s.size() - at, 1 + c.in.byte() % 32);
        p.assign(s.begin() + static_cast<ptrdiff_t>(at), s.begin() + static_cast<ptrdiff_t>(at + len));
    }
    const Block src(s, c.align1), pat(p, c.align2);
    const int32_t n = static_cast<int32_t>(s.size()), m = static_cast<int32_t>(p.size());
    int32_t index = -7;
    // Both faults are aimed at the pattern; the source pointer and its length are always valid
    // here.
    const Status st = entry<FindFn>(slot)(src.data(), n, c.ptr(pat.data()), c.passed(m), &index);
    expectEq(st, c.faultStatus(), "find status");
    if (st != StatusOk) return;
    expectEq(index, slot == k_nemsFind_8u ? ref::find(s.data(), n, p.data(), m) : ref::findRev(s.data(), n, p.data(), m),
             "find index");
}

void fuzzFindZ(Call& c) {
    const ref::Bytes s = c.bytes(kMaxLen), p = c.bytes(12);
    const Block src = terminated(s, c.align1), pat = terminated(p, c.align2);
    int32_t index = -7;
    const Status st = entry<FindZFn>(k_nemsFind_Z_8u)(c.ptr(src.data()), pat.data(), &index);
    // faultStatus does not fit because there is no length to make negative: a Negative call goes
    // through unchanged and must return StatusOk.
    expectEq(st, c.fault == Fault::Null ? StatusNullPointer : StatusOk, "find_Z status");
    if (st != StatusOk) return;
    // Zeros inside s or p end the strings early, so the model gets the shortened lengths, not the
    // vector sizes.
    expectEq(index, ref::find(s.data(), zeroLength(s), p.data(), zeroLength(p)), "find_Z index");
}

// ---- Trimming ----------------------------------------------------------------

// dst must hold the kept range at its start and nothing else written.
void expectKept(const Block& dst, size_t dstSize, const ref::Bytes& s, ref::KeptRange kept, int32_t dstLen,
                const char* what) {
    expectEq(dstLen, kept.length, what);
    // The expected block is all fill with the kept bytes copied to its front. Comparing the whole
    // block proves both that the result starts at offset 0 and that the rest was left as it was.
    // dstSize has to equal the block's size, or equals fails on the sizes alone.
    ref::Bytes want(dstSize, kFill);
    std::copy(s.begin() + kept.begin, s.begin() + kept.begin + kept.length, want.begin());
    expect(dst.equals(want), what);
}

void fuzzTrim(Call& c, Slot slot) {
    const uint8_t v = c.in.byte();
    // Runs of the trimmed byte at both ends, around arbitrary bytes.
    ref::Bytes s(static_cast<size_t>(c.length(40)), v);
    const ref::Bytes mid = c.bytes(kMaxLen);
    s.insert(s.end(), mid.begin(), mid.end());
    s.insert(s.end(), static_cast<size_t>(c.length(40)), v);
    const int32_t n = static_cast<int32_t>(s.size());
    // Computed from s, not from the block, so the in-place branch can overwrite its buffer without
    // affecting the expectation.
    const ref::KeptRange kept = ref::trimValue(s.data(), n, v);
    if (slot == k_nemsTrimC_8u) {
        const Block src(s, c.align1), dst(s.size(), c.align2, kFill);
        int32_t dstLen = -7;
        const Status st = entry<TrimCFn>(slot)(src.data(), c.passed(n), v, c.ptr(dst.data()), &dstLen);
        expectEq(st, c.faultStatus(), "trimC status");
        // A rejected call may touch neither the output bytes nor the length.
        if (st != StatusOk) return expect(dst.equals(ref::Bytes(s.size(), kFill)) && dstLen == -7, "trimC wrote on error");
        expectKept(dst, s.size(), s, kept, dstLen, "trimC");
    } else {
        const Block buf(s, c.align1);
        // The in-place export reads its length through the same pointer it writes the result to,
        // so the negative fault is planted in the variable. After an error it must still hold that
        // planted value.
        int32_t len = c.passed(n);
        const Status st = entry<TrimCIFn>(slot)(c.ptr(buf.data()), &len, v);
        expectEq(st, c.faultStatus(), "trimC_I status");
        if (st != StatusOk) return expect(buf.equals(s) && len == c.passed(n), "trimC_I wrote on error");
        expectEq(len, kept.length, "trimC_I length");
        // After an in-place trim the bytes behind the result keep their old values. For two
        // spaces, "ab" and one space, trimming spaces moves "ab" to the front, and the buffer must
        // read "abab" followed by the space.
        ref::Bytes want = s;
        std::copy(s.begin() + kept.begin, s.begin() + kept.begin + kept.length, want.begin());
        expect(buf.equals(want), "trimC_I bytes");
    }
}

void fuzzTrimSet(Call& c, Slot slot) {
    const ref::Bytes set = c.bytes(c.in.byte() & 1 ? 120 : 6);
    ref::Bytes s;
    // Edges made of set bytes, so that something is trimmed.
    for (int32_t i = c.length(30); i > 0 && !set.empty(); --i) s.push_back(set[c.in.byte() % set.size()]);
    const ref::Bytes mid = c.bytes(kMaxLen);
    s.insert(s.end(), mid.begin(), mid.end());
    // The loop also stops for an empty set, which would otherwise mean a remainder by zero; the
    // source is then just the middle part.
    for (int32_t i = c.length(30); i > 0 && !set.empty(); --i) s.push_back(set[c.in.byte() % set.size()]);
    const int32_t n = static_cast<int32_t>(s.size()), m = static_cast<int32_t>(set.size());
    // The last case covers whatever is neither of the first two slots, so run must send only the
    // three set-trimming slots here.
    const ref::TrimEnds ends = slot == k_nemsTrimCAny_8u        ? ref::TrimEnds::Both
                               : slot == k_nemsTrimStartCAny_8u ? ref::TrimEnds::Start
                                                                : ref::TrimEnds::End;
    // Both alignments are below 16, and so is their exclusive or. This gives the destination an
    // alignment that depends on both without reading another input byte.
    const Block src(s, c.align1), trimSet(set, c.align2), dst(s.size(), c.align1 ^ c.align2, kFill);
    int32_t dstLen = -7;
    fakeCoreReset();
    // The faults go to the set, not to the source. Nothing may be written on an error, even though
    // the destination pointer is valid.
    const Status st = entry<TrimSetFn>(slot)(src.data(), n, c.ptr(trimSet.data()), c.passed(m), dst.data(), &dstLen);
    expectEq(st, c.faultStatus(), "trimSet status");
    // The feature query comes after the checks, once per call.
    expectEq(fakeCoreCalls(), st == StatusOk ? 1 : 0, "trimSet feature queries");
    if (st != StatusOk) {
        return expect(dst.equals(ref::Bytes(s.size(), kFill)) && dstLen == -7, "trimSet wrote on error");
    }
    expectKept(dst, s.size(), s, ref::trimSet(s.data(), n, set.data(), m, ends), dstLen, "trimSet");
}

// ---- Comparison and case mapping ---------------------------------------------

void fuzzCompare(Call& c, Slot slot) {
    const ref::Bytes a = c.bytes(kMaxLen);
    // b is a copy of a with a few changes (case changes among them).
    ref::Bytes b = a;
    // At most three positions change, so long equal stretches remain and a difference can sit
    // anywhere in them. With no change the two strings are equal.
    for (int k = c.in.byte() % 4; k > 0 && !b.empty(); --k) {
        const size_t at = c.in.u16() % b.size();
        const uint8_t how = c.in.byte();
        // An odd byte flips bit 0x20, which turns 0x41 'A' into 0x61 'a' and back, so that an
        // ordinary and a case-ignoring comparison can disagree. An even byte is stored as it is.
        b[at] = how & 1 ? static_cast<uint8_t>(b[at] ^ 0x20) : how;
    }
    const int32_t n = static_cast<int32_t>(a.size());
    const Block x(a, c.align1), y(b, c.align2);
    int32_t result = -7;
    const Status st = entry<CompareFn>(slot)(x.data(), c.ptr(y.data()), c.passed(n), &result);
    expectEq(st, c.faultStatus(), "compare status");
    if (st != StatusOk) return expectEq(result, -7, "compare result written on error");
    // The three exports share one signature and one result variable; only the model differs. The
    // last branch is for the case-ignoring slot, the only other one run passes in.
    const int32_t want = slot == k_nemsCompare_8u ? ref::compare(a.data(), b.data(), n)
                         : slot == k_nemsEqual_8u ? ref::equal(a.data(), b.data(), n)
                                                  : ref::compareIgnoreCaseLatin(a.data(), b.data(), n);
    expectEq(result, want, "compare result");
}

void fuzzCaseMap(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen);
    const int32_t n = static_cast<int32_t>(s.size());
    const bool upper = slot == k_nemsUppercaseLatin_8u || slot == k_nemsUppercaseLatin_8u_I;
    // The expected text is built from s before any export runs. The in-place branch needs that,
    // because there src is both input and output.
    ref::Bytes want(s.size());
    if (upper) ref::uppercase(s.data(), want.data(), n);
    else ref::lowercase(s.data(), want.data(), n);
    const Block src(s, c.align1);
    if (slot == k_nemsUppercaseLatin_8u || slot == k_nemsLowercaseLatin_8u) {
        const Block dst(s.size(), c.align2, kFill);
        const Status st = entry<MapFn>(slot)(src.data(), c.ptr(dst.data()), c.passed(n));
        expectEq(st, c.faultStatus(), "case map status");
        expect(dst.equals(st == StatusOk ? want : ref::Bytes(s.size(), kFill)), "case map bytes");
    } else {
        const Status st = entry<MapIFn>(slot)(c.ptr(src.data()), c.passed(n));
        expectEq(st, c.faultStatus(), "case map in place status");
        // The source block is the output here. After an error it has to equal the original text,
        // not the fill byte.
        expect(src.equals(st == StatusOk ? want : s), "case map in place bytes");
    }
}

// ---- Joining, splitting and editing ------------------------------------------

void fuzzConcat(Call& c) {
    const ref::Bytes a = c.bytes(kMaxLen), b = c.bytes(kMaxLen);
    const Block x(a, c.align1), y(b, c.align2), dst(a.size() + b.size(), c.align1 ^ c.align2, kFill);
    // The faults are applied to the second string. The first is valid at that point, yet the
    // destination must still be untouched after an error.
    const Status st = entry<ConcatFn>(k_nemsConcat_8u)(x.data(), static_cast<int32_t>(a.size()), c.ptr(y.data()),
                                                        c.passed(static_cast<int32_t>(b.size())), dst.data());
    expectEq(st, c.faultStatus(), "concat status");
    expect(dst.equals(st == StatusOk ? ref::concat(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                   static_cast<int32_t>(b.size()))
                                     : ref::Bytes(a.size() + b.size(), kFill)),
           "concat bytes");
}

void fuzzConcatList(Call& c, Slot slot) {
    const int32_t count = c.in.byte() % 9;  // 0 tests the count check
    std::vector<Block> elements;
    // Never-null arrays, also for a count of 0.
    std::vector<const uint8_t*> list;
    std::vector<int32_t> lens;
    list.reserve(9);
    lens.reserve(9);
    size_t total = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Each element gets its own alignment: with align1 = 3 and align2 = 5 the offsets run 3,
        // 8, 13, 2. The vector may reallocate as it grows, but the addresses already put in list
        // point to heap memory that stays in place.
        elements.emplace_back(c.bytes(kMaxLen / 4), (c.align1 + static_cast<size_t>(k) * c.align2) % 16);
        const int32_t len = static_cast<int32_t>(elements.back().size());
        list.push_back(elements.back().data());
        lens.push_back(len);
        // One byte per element is added for a delimiter. That is more than the plain concatenation
        // needs, and the surplus must still hold the fill byte afterwards.
        total += static_cast<size_t>(len) + 1;
    }
    // A fault hits one element; the elements before it must be written.
    if (count > 0 && c.fault != Fault::None) {
        const size_t bad = c.in.byte() % static_cast<size_t>(count);
        if (c.fault == Fault::Null) list[bad] = nullptr;
        else lens[bad] = -1 - c.in.byte();
    }
    const bool delimited = slot == k_nemsConcatC_8u_D2L;
    const uint8_t delim = c.in.byte();
    ref::Bytes want;
    // The model receives the same damaged arrays as the export, so it also predicts the status and
    // the elements written ahead of the bad one. The total was summed from the real lengths, so
    // the destination stays large enough.
    const Status wantStatus = ref::join(list.data(), lens.data(), count, delimited, delim, &want);
    want.resize(total, kFill);
    const Block dst(total, c.align2, kFill);
    const Status st = delimited ? entry<ConcatCListFn>(slot)(list.data(), lens.data(), count, delim, dst.data())
                                : entry<ConcatListFn>(slot)(list.data(), lens.data(), count, dst.data());
    expectEq(st, wantStatus, "concat list status");
    expect(dst.equals(want), "concat list bytes");
}

void fuzzSplit(Call& c) {
    const uint8_t delim = c.in.byte();
    // A source where the delimiter is common.
    ref::Bytes s = c.bytes(kMaxLen);
    // The divisor lies between 2 and 17. Bytes divisible by it become delimiters: with 4, the
    // bytes 0, 4 and 8 are all replaced. A small divisor gives many short pieces, a large one few
    // long ones.
    const uint8_t every = static_cast<uint8_t>(2 + c.in.byte() % 16);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] % every == 0) s[i] = delim;
    const int32_t slots = 1 + c.in.byte() % 24;
    std::vector<int32_t> caps(static_cast<size_t>(slots));
    // Capacities run from 0 to 47, so some pieces fit and others exceed their slot.
    for (auto& cap : caps) cap = c.in.byte() % 48;
    std::vector<Block> areas;
    std::vector<uint8_t*> list;
    for (int32_t k = 0; k < slots; ++k) {
        areas.emplace_back(static_cast<size_t>(caps[static_cast<size_t>(k)]), (c.align2 + static_cast<size_t>(k)) % 16, kFill);
        list.push_back(areas.back().data());
    }
    const int32_t n = static_cast<int32_t>(s.size());
    // Worked out from the undamaged capacities; a fault is applied to the prediction afterwards.
    ref::SplitResult want = ref::split(s.data(), n, delim, caps);
    // A fault hits one slot: a slot that is reached fails the call with the
    // pieces before it stored and the count unchanged.
    std::vector<int32_t> lens = caps;
    int32_t bad = -1;
    if (c.fault != Fault::None) {
        bad = c.in.byte() % slots;
        if (c.fault == Fault::Null) list[static_cast<size_t>(bad)] = nullptr;
        else lens[static_cast<size_t>(bad)] = -1;
        // A damaged slot matters only if a piece would be stored in it. With three pieces, damage
        // at slot 1 leaves one expected piece and the fault's status, while damage at slot 5
        // changes nothing.
        if (bad < static_cast<int32_t>(want.pieces.size())) {
            want.status = c.faultStatus();
            want.pieces.resize(static_cast<size_t>(bad));
        }
    }
    const Block src(s, c.align1);
    int32_t count = slots;
    const Status st = entry<SplitFn>(k_nemsSplitC_8u_D2L)(src.data(), n, delim, list.data(), lens.data(), &count);
    expectEq(st, want.status, "split status");
    // Only negative statuses count as failures. With any other status the count must have been
    // replaced by the number of pieces stored; after a failure it must still be the number of
    // slots passed in.
    const bool failed = st < 0;
    expectEq(count, failed ? slots : static_cast<int32_t>(want.pieces.size()), "split count");
    for (int32_t k = 0; k < slots; ++k) {
        const size_t uk = static_cast<size_t>(k);
        // The damaged slot had its pointer or its length replaced, so the checks below, which
        // compare with the original capacity and area, do not apply to it.
        if (k == bad) continue;
        // Each area is compared in full: the piece, then fill up to the slot's capacity. A slot
        // without a piece must be all fill and keep its capacity as its length.
        ref::Bytes area(static_cast<size_t>(caps[uk]), kFill);
        if (uk < want.pieces.size()) {
            expectEq(lens[uk], static_cast<int32_t>(want.pieces[uk].size()), "split piece length");
            std::copy(want.pieces[uk].begin(), want.pieces[uk].end(), area.begin());
        } else {
            expectEq(lens[uk], caps[uk], "split untouched slot length");
        }
        expect(areas[uk].equals(area), "split piece bytes");
    }
}

// Positions are mostly inside the string, sometimes just outside or far off.
int32_t position(Call& c, int32_t len) {
    const uint8_t how = c.in.byte();
    // The range includes len itself, the position just behind the last byte. Adding 1 also keeps
    // the divisor above zero for an empty string.
    const int32_t inside = static_cast<int32_t>(c.in.u16() % static_cast<uint32_t>(len + 1));
    switch (how & 15) {
        case 0: return len + 1;
        case 1: return -1;
        // Adding anything positive to this overflows 32 bits, so it exercises a range check that
        // forms a sum.
        case 2: return INT32_MAX;
        default: return inside;
    }
}

void fuzzInsert(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen), ins = c.bytes(kMaxLen / 4);
    const int32_t n = static_cast<int32_t>(s.size()), m = static_cast<int32_t>(ins.size());
    const int32_t at = position(c, n);
    // Inserting at n is allowed and appends; n + 1 is the first position that is rejected.
    const bool valid = c.fault == Fault::None && at >= 0 && at <= n;
    // The null pointer comes first: a call with both a null insertion and a bad position must
    // report StatusNullPointer. A negative length makes valid false and so ends in
    // StatusBadLength.
    const Status wantStatus = c.fault == Fault::Null ? StatusNullPointer : valid ? StatusOk : StatusBadLength;
    const ref::Bytes grown = valid ? ref::insert(s, ins, at) : ref::Bytes();
    const Block insertion(ins, c.align2);
    if (slot == k_nemsInsert_8u) {
        const bool same = c.in.byte() & 1;  // dst equal to src, with room
        ref::Bytes room = s;
        room.resize(s.size() + ins.size(), kFill);
        // When the two buffers are one, the source block is enlarged to hold the result and its
        // tail is filled. Otherwise the source keeps its exact size, so reading past it leaves the
        // allocation. Alignment ^ 5 stays below 16 and always differs from the source's.
        const Block src(same ? room : s, c.align1), other(room.size(), c.align1 ^ 5, kFill);
        const Block& dst = same ? src : other;
        const Status st = entry<InsertFn>(slot)(src.data(), n, c.ptr(insertion.data()), c.passed(m), dst.data(), at);
        expectEq(st, wantStatus, "insert status");
        expect(dst.equals(st == StatusOk ? grown : same ? room : ref::Bytes(room.size(), kFill)), "insert bytes");
    } else {
        ref::Bytes room = s;
        room.resize(s.size() + ins.size(), kFill);
        const Block buf(room, c.align1);
        int32_t len = n;
        const Status st = entry<InsertIFn>(slot)(c.ptr(insertion.data()), c.passed(m), buf.data(), &len, at);
        expectEq(st, wantStatus, "insert_I status");
        // The length is updated in place on success only; a rejected call must leave it at n.
        expectEq(len, st == StatusOk ? n + m : n, "insert_I length");
        expect(buf.equals(st == StatusOk ? grown : room), "insert_I bytes");
    }
}

void fuzzRemove(Call& c, Slot slot) {
    const ref::Bytes s = c.bytes(kMaxLen);
    const int32_t n = static_cast<int32_t>(s.size());
    const int32_t at = position(c, n);
    // The cut is chosen relative to what follows at: with n = 10 and at = 4 the inside values run
    // from 0 to 6. If at is itself invalid, 0 stands in for the rest, which keeps the argument of
    // position from going negative.
    const int32_t cut = c.fault == Fault::Negative ? -1 - c.in.byte() : position(c, at >= 0 && at <= n ? n - at : 0);
    // The sum is formed in 64 bits because position can return INT32_MAX for both values, and
    // adding them as int32_t would overflow.
    const bool valid = c.fault == Fault::None && at >= 0 && cut >= 0 && int64_t{at} + cut <= n;
    const Status wantStatus = c.fault == Fault::Null ? StatusNullPointer : valid ? StatusOk : StatusBadLength;
    const ref::Bytes kept = valid ? ref::remove(s, at, cut) : ref::Bytes();
    const Block src(s, c.align1);
    if (slot == k_nemsRemove_8u) {
        const Block dst(s.size(), c.align2, kFill);
        const Status st = entry<RemoveFn>(slot)(src.data(), n, c.ptr(dst.data()), at, cut);
        expectEq(st, wantStatus, "remove status");
        ref::Bytes want = kept;
        want.resize(s.size(), kFill);
        expect(dst.equals(st == StatusOk ? want : ref::Bytes(s.size(), kFill)), "remove bytes");
    } else {
        int32_t len = n;
        const Status st = entry<RemoveIFn>(slot)(c.ptr(src.data()), &len, at, cut);
        expectEq(st, wantStatus, "remove_I status");
        expectEq(len, st == StatusOk ? n - cut : n, "remove_I length");
        // An in-place removal leaves the old bytes behind the shortened text. Cutting 2 bytes at 1
        // from "abcdef" keeps "adef", and the whole buffer must read "adefef".
        ref::Bytes want = s;
        std::copy(kept.begin(), kept.end(), want.begin());
        expect(src.equals(st == StatusOk ? want : s), "remove_I bytes");
    }
}

void fuzzReplace(Call& c) {
    const ref::Bytes s = c.bytes(kMaxLen);
    const int32_t n = static_cast<int32_t>(s.size());
    // The byte to replace is picked from the source, so it occurs at least once unless the source
    // is empty.
    const uint8_t from = s.empty() ? c.in.byte() : s[c.in.u16() % s.size()], to = c.in.byte();
    ref::Bytes want(s.size());
    ref::replaceByte(s.data(), want.data(), n, from, to);
    const bool inPlace = c.in.byte() & 1;
    const Block src(s, c.align1), other(s.size(), c.align2, kFill);
    // For an in-place call both pointers name the same block. The expected text was computed from
    // s beforehand, and after an error that block must still equal s.
    const Block& dst = inPlace ? src : other;
    const Status st = entry<ReplaceFn>(k_nemsReplaceC_8u)(src.data(), c.ptr(dst.data()), c.passed(n), from, to);
    expectEq(st, c.faultStatus(), "replace status");
    expect(dst.equals(st == StatusOk ? want : inPlace ? s : ref::Bytes(s.size(), kFill)), "replace bytes");
}

// ---- Hashes ------------------------------------------------------------------

template <class Unit>
uint32_t hashModel(Slot slot, const std::vector<Unit>& s) {
    uint32_t h = 0;
    if (slot == k_nemsHash_8u32u || slot == k_nemsHash_16u32u) {
        // For 'a', 'b' (97, 98) this gives 97, then 194 ^ 98 = 160. Unsigned arithmetic wraps, so
        // long inputs simply drop the high bits.
        for (Unit u : s) h = (h << 1) ^ u;
    } else if (slot == k_nemsHashSJ2_8u32u || slot == k_nemsHashSJ2_16u32u) {
        // The same two units give 97 * 31 + 98 = 3105. As in the branch above, a zero unit does
        // not end the loop.
        for (Unit u : s) h = h * 31u + u;
    } else {
        h = 5381;
        for (Unit u : s) {
            // This variant stops at the first zero unit even if the length reaches further; what
            // follows must not affect the result. A single 'a' gives 5381 * 33 ^ 97 = 177604, and
            // an empty input gives 5381.
            if (u == 0) break;
            h = (h * 33u) ^ u;
        }
    }
    return h;
}

void fuzzHash(Call& c, Slot slot) {
    const bool wide = slot == k_nemsHash_16u32u || slot == k_nemsHashSJ2_16u32u || slot == k_nemsHashMSCS_16u32u;
    const ref::Bytes raw = c.bytes(kMaxLen);
    uint32_t result = 7;
    Status st;
    uint32_t want;
    if (wide) {
        // An odd last byte is dropped: 5 raw bytes make 2 units, and the block is built from those
        // 4 bytes only.
        std::vector<uint16_t> units(raw.size() / 2);
        if (!units.empty()) std::memcpy(units.data(), raw.data(), units.size() * 2);
        ref::Bytes unitBytes(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(units.size() * 2));
        // Clearing the lowest bit keeps the start even, as a uint16_t pointer requires.
        const Block src(unitBytes, (c.align1 & ~size_t{1}));
        st = entry<Hash16Fn>(slot)(reinterpret_cast<const uint16_t*>(src.data()),
                                   c.passed(static_cast<int32_t>(units.size())), c.ptr(&result));
        want = hashModel(slot, units);
    } else {
        const Block src(raw, c.align1);
        st = entry<Hash8Fn>(slot)(src.data(), c.passed(static_cast<int32_t>(raw.size())), c.ptr(&result));
        want = hashModel(slot, raw);
    }
    expectEq(st, c.faultStatus(), "hash status");
    // The null fault is applied to the result pointer. On a negative length the pointer is valid,
    // so the unchanged 7 shows that nothing was written.
    expectEq(result, st == StatusOk ? want : 7, "hash result");
}

// ---- UTF conversion ----------------------------------------------------------

// Input that is mostly well-formed UTF-8 (or UTF-16) with damage mixed in.
ref::Bytes utf8Text(Call& c) {
    ref::Bytes s;
    const int32_t chars = c.length(600);
    // Without the check on the remaining input, an exhausted reader would supply kind 0 again and
    // again and pad the text with zero bytes.
    for (int32_t i = 0; i < chars && c.in.left(); ++i) {
        const uint8_t kind = c.in.byte();
        uint32_t cp = c.in.u16() | (uint32_t{c.in.byte()} << 16);
        switch (kind & 7) {
            // The continue belongs to the for loop: a raw byte skips the encoder below. This is
            // where stray continuation bytes and cut-off sequences come from.
            case 0: s.push_back(static_cast<uint8_t>(cp)); continue;  // any byte
            case 1: cp &= 0x7F; break;
            case 2: cp = 0x80 + cp % 0x780; break;
            // Covers 0x800 to 0xFFFF, including the surrogates 0xD800 to 0xDFFF. Their three-byte
            // form is not valid UTF-8, so this case adds damage of its own.
            case 3: cp = 0x800 + cp % 0xF800; break;
            default: cp = 0x10000 + cp % 0x100000; break;
        }
        if (cp < 0x80) {
            s.push_back(static_cast<uint8_t>(cp));
        } else if (cp < 0x800) {
            // The leading byte takes the bits above the lowest six: 0xE9 becomes C3 A9.
            s.push_back(static_cast<uint8_t>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            s.push_back(static_cast<uint8_t>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80. The 0x10000 added
            // above keeps the value within 0x10FFFF.
            s.push_back(static_cast<uint8_t>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

void fuzzUtf8To16(Call& c) {
    const ref::Bytes s = utf8Text(c);
    const int32_t n = static_cast<int32_t>(s.size());
    // One unit per source byte is enough for well-formed text, as four bytes become two units at
    // the most. The other choice often makes the output too short, so that the conversion has to
    // stop early.
    const int32_t capacity = c.in.byte() & 1 ? n : c.length(n);
    const int32_t bigEndian = c.in.byte() & 1;
    const Block src(s, c.align1), dst(static_cast<size_t>(capacity) * 2, c.align2 & ~size_t{1}, kFill);
    // Both lengths go in and out: the source length and the capacity in units on entry, the units
    // consumed and written on return.
    int32_t srcLen = c.passed(n), dstLen = capacity;
    const Status st = entry<Utf8To16Fn>(k_nemsConvertUTF_8u16u)(c.ptr(src.data()), &srcLen,
                                                                 reinterpret_cast<uint16_t*>(dst.data()), &dstLen, bigEndian);
    expectEq(st, c.faultStatus(), "utf8to16 status");
    if (st != StatusOk) return expect(dst.equals(ref::Bytes(static_cast<size_t>(capacity) * 2, kFill)), "utf8to16 wrote on error");
    const ref::Utf16Result want = ref::utf8ToUtf16(s.data(), n, capacity, bigEndian != 0);
    expectEq(srcLen, want.consumed, "utf8to16 consumed");
    expectEq(dstLen, static_cast<int32_t>(want.units.size()), "utf8to16 written");
    ref::Bytes area(static_cast<size_t>(capacity) * 2, kFill);
    // The units are compared as raw memory, so the byte order asked for with bigEndian is checked
    // along with the values.
    if (!want.units.empty()) std::memcpy(area.data(), want.units.data(), want.units.size() * 2);
    expect(dst.equals(area), "utf8to16 units");
}

void fuzzUtf16To8(Call& c) {
    std::vector<uint16_t> units(static_cast<size_t>(c.length(600)));
    for (auto& u : units) {
        const uint8_t kind = c.in.byte();
        const uint16_t v = static_cast<uint16_t>(c.in.u16());
        // Gives 0xD800 to 0xDFFF, which mixes high and low halves. Neighbouring units form valid
        // pairs at times and lone halves at others.
        u = kind & 1 ? static_cast<uint16_t>(0xD800 | (v & 0x7FF)) : v;  // surrogates often
    }
    const int32_t n = static_cast<int32_t>(units.size());
    // No UTF-16 unit needs more than three bytes of UTF-8, so four per unit always leaves room.
    // The other choice tests an output that fills up.
    const int32_t capacity = c.in.byte() & 1 ? 4 * n : c.length(4 * n);
    const int32_t bigEndian = c.in.byte() & 1;
    ref::Bytes unitBytes(units.size() * 2);
    if (!units.empty()) std::memcpy(unitBytes.data(), units.data(), unitBytes.size());
    const Block src(unitBytes, c.align1 & ~size_t{1}), dst(static_cast<size_t>(capacity), c.align2, kFill);
    int32_t srcLen = c.passed(n), dstLen = capacity;
    // The null fault hits the destination here, while the opposite conversion gets it on the
    // source.
    const Status st = entry<Utf16To8Fn>(k_nemsConvertUTF_16u8u)(reinterpret_cast<const uint16_t*>(src.data()), &srcLen,
                                                                 c.ptr(dst.data()), &dstLen, bigEndian);
    expectEq(st, c.faultStatus(), "utf16to8 status");
    if (st != StatusOk) return expect(dst.equals(ref::Bytes(static_cast<size_t>(capacity), kFill)), "utf16to8 wrote on error");
    const ref::Utf8Result want = ref::utf16ToUtf8(units.data(), n, capacity, bigEndian != 0);
    expectEq(srcLen, want.consumed, "utf16to8 consumed");
    expectEq(dstLen, static_cast<int32_t>(want.bytes.size()), "utf16to8 written");
    ref::Bytes area = want.bytes;
    area.resize(static_cast<size_t>(capacity), kFill);
    expect(dst.equals(area), "utf16to8 bytes");
}

// ---- Dispatch ----------------------------------------------------------------

void run(Call& c, Slot slot) {
    // Exports with a common signature share a function and are told apart by slot. An export that
    // is built but not listed here is silently not tested, so a new byte-string export needs its
    // own case.
    switch (slot) {
        case k_nemsFindC_8u:
        case k_nemsFindRevC_8u: return fuzzFindC(c, slot);
        case k_nemsFindC_Z_8u: return fuzzFindCZ(c);
        case k_nemsFindCAny_8u:
        case k_nemsFindRevCAny_8u: return fuzzFindAny(c, slot);
        case k_nemsFind_8u:
        case k_nemsFindRev_8u: return fuzzFind(c, slot);
        case k_nemsFind_Z_8u: return fuzzFindZ(c);
        case k_nemsTrimC_8u:
        case k_nemsTrimC_8u_I: return fuzzTrim(c, slot);
        case k_nemsTrimCAny_8u:
        case k_nemsTrimStartCAny_8u:
        case k_nemsTrimEndCAny_8u: return fuzzTrimSet(c, slot);
        case k_nemsCompare_8u:
        case k_nemsEqual_8u:
        case k_nemsCompareIgnoreCaseLatin_8u: return fuzzCompare(c, slot);
        case k_nemsLowercaseLatin_8u:
        case k_nemsUppercaseLatin_8u:
        case k_nemsLowercaseLatin_8u_I:
        case k_nemsUppercaseLatin_8u_I: return fuzzCaseMap(c, slot);
        case k_nemsConcat_8u: return fuzzConcat(c);
        case k_nemsConcat_8u_D2L:
        case k_nemsConcatC_8u_D2L: return fuzzConcatList(c, slot);
        case k_nemsSplitC_8u_D2L: return fuzzSplit(c);
        case k_nemsInsert_8u:
        case k_nemsInsert_8u_I: return fuzzInsert(c, slot);
        case k_nemsRemove_8u:
        case k_nemsRemove_8u_I: return fuzzRemove(c, slot);
        case k_nemsReplaceC_8u: return fuzzReplace(c);
        case k_nemsHash_8u32u:
        case k_nemsHash_16u32u:
        case k_nemsHashSJ2_8u32u:
        case k_nemsHashSJ2_16u32u:
        case k_nemsHashMSCS_8u32u:
        case k_nemsHashMSCS_16u32u: return fuzzHash(c, slot);
        case k_nemsConvertUTF_8u16u: return fuzzUtf8To16(c);
        case k_nemsConvertUTF_16u8u: return fuzzUtf16To8(c);
        default: return;  // not a byte-string export
    }
}

}  // namespace

// Input layout: export slot, feature answer, fault and the two alignments,
// then whatever the chosen export reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    // The remainder keeps the index inside the 46-entry table; the two numbers have to change
    // together.
    const Slot slot = static_cast<Slot>(in.byte() % 46);
    // This check has to come before run, since entry casts the address without looking at it.
    if (nemchEntryTable[slot] == nullptr) return 0;
    fakeCoreSetAnswer(in.byte() & 1);
    const uint8_t shape = in.byte();
    // The high four bits select the fault, so one value in sixteen gives each kind. A shape of
    // 0xE3 means a negative length with the first alignment set to 3, and 0x23 means no fault with
    // the same alignment.
    const Fault fault = (shape & 0xF0) == 0xF0 ? Fault::Null : (shape & 0xF0) == 0xE0 ? Fault::Negative : Fault::None;
    // Both alignments stay within 0 to 15, the range the tests assume when they combine them. The
    // call keeps a reference to in, so what run reads starts right after these four header bytes.
    Call call{in, fault, static_cast<size_t>(shape & 15), static_cast<size_t>(in.byte() & 15)};
    run(call, slot);
    return 0;
}
