// The search core shared by nemsRegExpFind_8u and the replacement.
#pragma once

#include <cstdint>

#include "nemch.h"

namespace nemch {

// nemsRegExpFind_8u with one switch more: with keepWholeMatch a global search
// stores every slot of each match, the whole match first, also for a pattern
// with groups (the replacement needs the whole match to know where it ends).
// Same checks, statuses and results otherwise.
Status regExpSearch(const uint8_t* src, int32_t srcLen, RegExpState* state, MatchSpan* spans,
                    int32_t* spanCount, bool keepWholeMatch);

}  // namespace nemch
