// Joining, splitting and editing against the same jobs done with glibc's
// memcpy / memmove sequences (joins, insertion, removal) or with a plain
// byte loop (splitting, byte replacement).
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "strings/edit.h"

namespace {

using benchutil::add;
using benchutil::setBytes;

// The smallest size matters to the code below: removal at n / 4 needs n / 4 + kInsertLen <= n,
// which 64 meets with 16 + 16, and concatList needs room for its separators.
constexpr size_t kEditSizes[] = {64, 1024, 16384, 1048576};
constexpr int32_t kInsertLen = 16;
constexpr int kListCount = 8;
const char* const kText = "opensubtitles/en-sampled.txt";

std::vector<uint8_t> textBytes(size_t n) {
    const std::string t = benchutil::textOfSize(kText, n);
    return std::vector<uint8_t>(t.begin(), t.end());
}

// Passing the pointer to DoNotOptimize and then clobbering memory makes the compiler treat the
// output as read, so the stores of an iteration cannot be removed.
inline void done(uint8_t* p) {
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
}

// ---- Joins -------------------------------------------------------------------

void concatTwo(benchmark::State& state, size_t n, bool ours) {
    const std::vector<uint8_t> src = textBytes(n);
    std::vector<uint8_t> dst(n);
    // The second part takes n - half bytes, so the two lengths add up to n even for an odd n.
    const size_t half = n / 2;
    for (auto _ : state) {
        if (ours) {
            nemch::nemsConcat_8u_impl(src.data(), static_cast<int32_t>(half), src.data() + half,
                                      static_cast<int32_t>(n - half), dst.data());
        } else {
            std::memcpy(dst.data(), src.data(), half);
            std::memcpy(dst.data() + half, src.data() + half, n - half);
        }
        done(dst.data());
    }
    setBytes(state, n);
}

// kListCount pieces of the text joined with a blank between them.
void concatList(benchmark::State& state, size_t n, bool ours) {
    const std::vector<uint8_t> src = textBytes(n);
    // The separators are taken off before dividing: for n = 64, (64 - 7) / 8 gives 7 bytes a
    // piece, and 8 * 7 + 7 = 63 bytes are written. The rounding down keeps the result within dst,
    // while setBytes still counts n.
    const size_t piece = (n - (kListCount - 1)) / kListCount;
    const uint8_t* list[kListCount];
    int32_t lens[kListCount];
    for (int k = 0; k < kListCount; ++k) {
        // The pieces lie back to back in the source, so piece 3 of 7 bytes starts at offset 21.
        list[k] = src.data() + static_cast<size_t>(k) * piece;
        lens[k] = static_cast<int32_t>(piece);
    }
    std::vector<uint8_t> dst(n);
    for (auto _ : state) {
        if (ours) {
            nemch::nemsConcatC_8u_D2L_impl(list, lens, kListCount, ' ', dst.data());
        } else {
            uint8_t* out = dst.data();
            for (int k = 0; k < kListCount; ++k) {
                // The blank goes before every piece but the first, which gives seven blanks for
                // eight pieces and none at the end.
                if (k > 0) *out++ = ' ';
                std::memcpy(out, list[k], static_cast<size_t>(lens[k]));
                out += lens[k];
            }
        }
        done(dst.data());
    }
    setBytes(state, n);
}

// ---- Insertion and removal ---------------------------------------------------

// kInsertLen bytes into the middle of n bytes, out of place.
void insertCopy(benchmark::State& state, size_t n, bool ours) {
    const std::vector<uint8_t> src = textBytes(n), ins = textBytes(kInsertLen);
    std::vector<uint8_t> dst(n + kInsertLen);
    // For n = 64 the sixteen bytes land at offset 32, and the 32 bytes after that point go to
    // offset 48, filling the 80 bytes of dst.
    const size_t at = n / 2;
    for (auto _ : state) {
        if (ours) {
            nemch::nemsInsert_8u_impl(src.data(), static_cast<int32_t>(n), ins.data(), kInsertLen, dst.data(),
                                      static_cast<int32_t>(at));
        } else {
            std::memcpy(dst.data(), src.data(), at);
            std::memcpy(dst.data() + at, ins.data(), kInsertLen);
            std::memcpy(dst.data() + at + kInsertLen, src.data() + at, n - at);
        }
        done(dst.data());
    }
    setBytes(state, n);
}

// The same in place: the tail of n bytes moves up; the length is reset after
// each call so every iteration does the same work.
void insertInPlace(benchmark::State& state, size_t n, bool ours) {
    // The buffer has kInsertLen bytes more than the working length, which is the room the tail
    // moves into.
    std::vector<uint8_t> buf = textBytes(n + kInsertLen);
    const std::vector<uint8_t> ins = textBytes(kInsertLen);
    const size_t at = n / 2;
    for (auto _ : state) {
        if (ours) {
            // The length goes in by pointer, so a fresh local is set from n for every call;
            // otherwise a changed length would carry over into the next iteration.
            int32_t len = static_cast<int32_t>(n);
            nemch::nemsInsert_8u_I_impl(ins.data(), kInsertLen, buf.data(), &len, static_cast<int32_t>(at));
            benchmark::DoNotOptimize(len);
        } else {
            // The tail has to move before the new bytes are written, or they would overwrite its
            // start. Its old and new ranges overlap when it is longer than kInsertLen (for n = 64,
            // bytes 32 to 63 go to 48 to 79), hence memmove and not memcpy.
            std::memmove(buf.data() + at + kInsertLen, buf.data() + at, n - at);
            std::memcpy(buf.data() + at, ins.data(), kInsertLen);
        }
        done(buf.data());
    }
    setBytes(state, n);
}

void removeCopy(benchmark::State& state, size_t n, bool ours) {
    const std::vector<uint8_t> src = textBytes(n);
    std::vector<uint8_t> dst(n);
    // For n = 64, bytes 16 to 31 are left out: the first 16 bytes are copied as they are and the
    // last 32 follow them directly.
    const size_t at = n / 4;
    for (auto _ : state) {
        if (ours) {
            nemch::nemsRemove_8u_impl(src.data(), static_cast<int32_t>(n), dst.data(), static_cast<int32_t>(at),
                                      kInsertLen);
        } else {
            std::memcpy(dst.data(), src.data(), at);
            std::memcpy(dst.data() + at, src.data() + at + kInsertLen, n - at - kInsertLen);
        }
        done(dst.data());
    }
    setBytes(state, n);
}

void removeInPlace(benchmark::State& state, size_t n, bool ours) {
    // The vector keeps its n bytes throughout. Each iteration works on what the one before left
    // behind, so the contents drift while the positions and the amount moved stay the same.
    std::vector<uint8_t> buf = textBytes(n);
    const size_t at = n / 4;
    for (auto _ : state) {
        if (ours) {
            int32_t len = static_cast<int32_t>(n);
            nemch::nemsRemove_8u_I_impl(buf.data(), &len, static_cast<int32_t>(at), kInsertLen);
            benchmark::DoNotOptimize(len);
        } else {
            // Source and destination are only kInsertLen bytes apart, so they overlap for a longer
            // tail and memmove is required.
            std::memmove(buf.data() + at, buf.data() + at + kInsertLen, n - at - kInsertLen);
        }
        done(buf.data());
    }
    setBytes(state, n);
}

// ---- Byte loops --------------------------------------------------------------

// The plain loops the peers run; kept out of line so that each is the loop
// as written, compiled once.
__attribute__((noinline)) void replaceLoop(const uint8_t* src, uint8_t* dst, size_t n, uint8_t from, uint8_t to) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i] == from ? to : src[i];
}

// On entry lens[k] is the capacity of slot k, and on return it is the number of bytes stored
// there. The function returns how many slots were filled. "a  b" split at blanks gives lengths 1,
// 0 and 1: adjacent delimiters produce an empty piece, but a delimiter at the very end does not
// start another one.
__attribute__((noinline)) int32_t splitLoop(const uint8_t* src, size_t n, uint8_t delim, uint8_t* const* slots,
                                            int32_t* lens, int32_t count) {
    int32_t k = 0;
    size_t i = 0;
    while (k < count && i < n) {
        int32_t len = 0;
        // Read before lens[k] is overwritten with the piece's length further down.
        const int32_t capacity = lens[k];
        // The scan goes on to the delimiter even when the slot is full, so the excess bytes of a
        // long piece are dropped and do not spill into the next slot.
        for (; i < n && src[i] != delim; ++i)
            if (len < capacity) slots[k][len++] = src[i];
        lens[k++] = len;
        // Steps over the delimiter. If the text ran out instead, i becomes n + 1, which still
        // fails the i < n test and ends the loop.
        ++i;
    }
    return k;
}

// srcShift moves the source off the destination's alignment.
void replace(benchmark::State& state, size_t n, size_t srcShift, bool ours) {
    // The text is longer by srcShift, so that n bytes remain after the start is moved.
    const std::vector<uint8_t> text = textBytes(n + srcShift);
    const uint8_t* src = text.data() + srcShift;
    std::vector<uint8_t> dst(n);
    for (auto _ : state) {
        if (ours) {
            nemch::nemsReplaceC_8u_impl(src, dst.data(), static_cast<int32_t>(n), ' ', '_');
        } else {
            replaceLoop(src, dst.data(), n, ' ', '_');
        }
        done(dst.data());
    }
    setBytes(state, n);
}

// Text split at a delimiter (blanks: words; line feeds: lines) into enough
// slots of kCapacity bytes each.
void split(benchmark::State& state, size_t n, uint8_t delim, bool ours) {
    std::vector<uint8_t> src = textBytes(n);
    // For lines, the text's own line breaks become blanks and every eighth
    // blank a line feed: lines of about 45 bytes.
    if (delim == '\n') {
        int blanks = 0;
        // A line break is first made a blank and then counted like the others. Blanks number 8,
        // 16, 24 and so on become line feeds; the counter moves only on blanks, because && skips
        // the increment for other bytes.
        for (auto& b : src) {
            if (b == '\n') b = ' ';
            if (b == ' ' && ++blanks % 8 == 0) b = '\n';
        }
    }
    constexpr int32_t kCapacity = 256;
    // For n = 64 this gives 33 slots, enough when pieces average at least one byte besides their
    // delimiter. For n = 1048576 it gives 524289 slots, and at 256 bytes each the area takes about
    // 128 MiB.
    const int32_t slots = static_cast<int32_t>(n / 2 + 1);
    std::vector<uint8_t> area(static_cast<size_t>(slots) * kCapacity);
    std::vector<uint8_t*> list(static_cast<size_t>(slots));
    for (int32_t k = 0; k < slots; ++k) list[static_cast<size_t>(k)] = area.data() + static_cast<size_t>(k) * kCapacity;
    std::vector<int32_t> lens(static_cast<size_t>(slots));
    for (auto _ : state) {
        // A split replaces the capacities with piece lengths, so they are restored before each
        // call. Without this, a slot that held a 3-byte word would accept only 3 bytes the next
        // time. The refill is inside the timed loop for both implementations, and so part of both
        // results.
        std::fill(lens.begin(), lens.end(), kCapacity);
        // The count is passed by pointer as well, and starts each iteration at the number of
        // slots.
        int32_t count = slots;
        if (ours) {
            nemch::nemsSplitC_8u_D2L_impl(src.data(), static_cast<int32_t>(n), delim, list.data(), lens.data(), &count);
        } else {
            count = splitLoop(src.data(), n, delim, list.data(), lens.data(), slots);
        }
        benchmark::DoNotOptimize(count);
        done(area.data());
    }
    setBytes(state, n);
}

void registerAll() {
    using Body = void (*)(benchmark::State&, size_t, bool);
    // The table holds plain function pointers, so the lambdas in it capture nothing; each one just
    // fixes the extra argument (source shift or delimiter) that the Body signature has no place
    // for.
    const struct {
        const char* group;
        const char* peer;
        Body body;
    } groups[] = {
        {"nemsConcat_8u", "glibc:memcpy-seq", concatTwo},
        {"nemsConcatC_8u_D2L 8 pieces", "glibc:memcpy-seq", concatList},
        {"nemsInsert_8u 16 B in the middle", "glibc:memcpy-seq", insertCopy},
        {"nemsInsert_8u_I 16 B in the middle", "glibc:memmove-seq", insertInPlace},
        {"nemsRemove_8u 16 B at a quarter", "glibc:memcpy-seq", removeCopy},
        {"nemsRemove_8u_I 16 B at a quarter", "glibc:memmove-seq", removeInPlace},
        {"nemsReplaceC_8u", "byte-loop", [](benchmark::State& s, size_t n, bool o) { replace(s, n, 0, o); }},
        {"nemsReplaceC_8u src+1", "byte-loop", [](benchmark::State& s, size_t n, bool o) { replace(s, n, 1, o); }},
        {"nemsSplitC_8u_D2L words", "byte-loop", [](benchmark::State& s, size_t n, bool o) { split(s, n, ' ', o); }},
        {"nemsSplitC_8u_D2L lines", "byte-loop", [](benchmark::State& s, size_t n, bool o) { split(s, n, '\n', o); }},
    };
    for (const auto& g : groups) {
        for (size_t n : kEditSizes) {
            // The lambdas take a copy of the pointer and of n, since the table is a local that is
            // gone by the time this function returns.
            const Body body = g.body;
            add(g.group, "nemch", n, [n, body](benchmark::State& s) { body(s, n, true); });
            add(g.group, g.peer, n, [n, body](benchmark::State& s) { body(s, n, false); });
        }
    }
}

// Only names and sizes are registered at static initialization; the texts and buffers are built
// when a body runs.
const bool registered = (registerAll(), true);

}  // namespace
