// Caseless literal search of the regular-expression engine against a plain
// scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "guarded.h"
#include "regexp/literal_search.h"

namespace {

// Only ASCII a to z move, by 0x20. Bytes that differ from another in that bit alone keep their
// value, so '{' (0x7B) does not match '[' (0x5B), nor 0xE1 match 0xC1.
uint8_t fold(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 0x20) : b; }

// There is no bounds check: the caller must make sure that at + lit.size() does not pass the end
// of s.
bool equalAt(const std::string& s, size_t at, const std::string& lit) {
    for (size_t i = 0; i < lit.size(); ++i)
        if (fold(static_cast<uint8_t>(s[at + i])) != fold(static_cast<uint8_t>(lit[i]))) return false;
    return true;
}

TEST(FoldedLiteral, AgreesWithAPlainScan) {
    // Letters in both cases and the bytes that differ from letters in bit 0x20.
    const std::string alphabet = "aAbBzZ@`[{^~\xC1\xE1";
    std::mt19937 rng(11);
    testsupport::Placer placer(200);
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 120, ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        std::string lit(1 + rng() % 6, ' ');
        for (char& c : lit) c = alphabet[rng() % alphabet.size()];
        // About half of the rounds plant the literal, since long ones would seldom turn up by
        // chance. The size test comes before the subtraction, which is unsigned and would wrap.
        // With 10 bytes and a literal of 4, the offset is 0 to 6.
        if (!s.empty() && rng() % 2 && lit.size() <= s.size()) s.replace(rng() % (s.size() - lit.size() + 1), lit.size(), lit);
        int32_t first = -1;
        int32_t last = -1;
        // Adding on the left, rather than subtracting from s.size(), gives no iterations when the
        // text is shorter than the literal.
        for (size_t i = 0; i + lit.size() <= s.size(); ++i) {
            if (!equalAt(s, i, lit)) continue;
            if (first < 0) first = static_cast<int32_t>(i);
            last = static_cast<int32_t>(i);
        }
        const auto side = round % 2 ? testsupport::Flush::Before : testsupport::Flush::After;
        const uint8_t* at = placer.place(reinterpret_cast<const uint8_t*>(s.data()), s.size(), rng() % 16, side, 'a');
        const auto* l = reinterpret_cast<const uint8_t*>(lit.data());
        const int32_t n = static_cast<int32_t>(lit.size());
        ASSERT_EQ(nemch::findFoldedLiteral(at, static_cast<int32_t>(s.size()), l, n), first) << s << " / " << lit;
        ASSERT_EQ(nemch::findFoldedLiteralLast(at, static_cast<int32_t>(s.size()), l, n), last) << s << " / " << lit;
    }
}

}  // namespace
