// String hashes against plain one-unit-at-a-time loops of the same formulas.
#include <string>
#include <vector>

#include "bench_util.h"
#include "strings/hash.h"

namespace {

using benchutil::add;
using benchutil::setBytes;

// Each step shifts the running value left one bit, so a unit with 32 or more units after it has
// been shifted out of the 32-bit result. The units 1, 2, 3 give 1, then 2 ^ 2 = 0, then 0 ^ 3 = 3.
template <class Unit>
__attribute__((noinline)) uint32_t plainShiftXor(const Unit* p, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = (h << 1) ^ p[i];
    return h;
}

template <class Unit>
__attribute__((noinline)) uint32_t plainSj2(const Unit* p, size_t n) {
    // Unsigned arithmetic wraps modulo 2^32, which the formula relies on for long inputs. "ab"
    // gives 97 * 31 + 98 = 3105.
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = h * 31u + p[i];
    return h;
}

template <class Unit>
__attribute__((noinline)) uint32_t plainMscs(const Unit* p, size_t n) {
    uint32_t h = 5381;
    // A zero unit ends the hash early, so text with a zero in it would be timed over fewer units
    // than n. For "a" the result is 5381 * 33 = 177573, xor 97 = 177604.
    for (size_t i = 0; i < n && p[i] != 0; ++i) h = (h * 33u) ^ p[i];
    return h;
}

constexpr size_t kHashSizes[] = {64, 1024, 16384, 1048576};

template <class Unit>
std::vector<Unit> unitsOfSize(size_t bytes) {
    // Dividing by the unit size keeps the byte count equal for both widths: 64 bytes ask for 64
    // 8-bit units or 32 16-bit ones.
    const std::string text = benchutil::textOfSize("opensubtitles/en-sampled.txt", bytes / sizeof(Unit));
    return std::vector<Unit>(text.begin(), text.end());
}

template <class Unit>
void registerPair(const char* group, Status (*ours)(const Unit*, int32_t, uint32_t*),
                  uint32_t (*plain)(const Unit*, size_t)) {
    for (size_t bytes : kHashSizes) {
        // The lambda captures by value because it may run after registerPair has returned.
        add(group, "nemch", bytes, [=](benchmark::State& state) {
            const std::vector<Unit> units = unitsOfSize<Unit>(bytes);
            uint32_t h = 0;
            for (auto _ : state) {
                // The narrowing to int32_t holds for the sizes listed, the largest being 1048576
                // bytes.
                ours(units.data(), static_cast<int32_t>(units.size()), &h);
                benchmark::DoNotOptimize(h);
            }
            setBytes(state, bytes);
        });
        add(group, "plain-loop", bytes, [=](benchmark::State& state) {
            const std::vector<Unit> units = unitsOfSize<Unit>(bytes);
            for (auto _ : state) {
                uint32_t h = plain(units.data(), units.size());
                benchmark::DoNotOptimize(h);
            }
            setBytes(state, bytes);
        });
    }
}

void registerAll() {
    registerPair<uint8_t>("nemsHash_8u32u", nemch::nemsHash_8u32u_impl, plainShiftXor<uint8_t>);
    registerPair<uint16_t>("nemsHash_16u32u", nemch::nemsHash_16u32u_impl, plainShiftXor<uint16_t>);
    registerPair<uint8_t>("nemsHashSJ2_8u32u", nemch::nemsHashSJ2_8u32u_impl, plainSj2<uint8_t>);
    registerPair<uint16_t>("nemsHashSJ2_16u32u", nemch::nemsHashSJ2_16u32u_impl, plainSj2<uint16_t>);
    registerPair<uint8_t>("nemsHashMSCS_8u32u", nemch::nemsHashMSCS_8u32u_impl, plainMscs<uint8_t>);
    registerPair<uint16_t>("nemsHashMSCS_16u32u", nemch::nemsHashMSCS_16u32u_impl, plainMscs<uint16_t>);
}

const bool registered = (registerAll(), true);

}  // namespace
