// Short text renderings of compiled pattern nodes, so that compile tests read
// as tables of patterns and expected nodes. Reads the state's layout only; it
// calls no export.
//
// Format, one item per node joined by " | ":
//   Byte 'a'            Run "abc"           CodePoint U+263A
//   Shorthand d         Assert ^            AnyByte   Grapheme
//   Greedy 0..inf       Lazy 1..2           Backref 1
//   Class 2 / Class^ 2  Range 'a'-'z'       Category 0x80
//   CodeRange U+0370-U+03FF                 Script 42
//   Alt 0               SetOptions 0x4
//   Capture 1 body=1 slot=1   Group 1 body=2   Atomic -1 body=1
//   Lookahead -1 body=1  NotLookahead ...   Lookbehind -1 body=1 len=1
//   NotLookbehind ...    OptionGroup 1 body=1 opt=0x4   Cond 1 body=3
//   End 1               (" c=1" / " c=-1" when set, " opt=0x.." when nonzero)
// Suffixes: " neg" for a set member negation mask or a negated property;
// " opt=0x.." on Byte, Run and Alt when their option field is nonzero.
// Bytes outside 0x21..0x7e print as hex (Byte 0x0a); runs escape them as \xNN.
#pragma once
#include <cstdint>
#include <string>

#include "regexp/state.h"

namespace testsupport {

std::string dumpNode(const nemch::Node& node);

// Every node of a compiled state.
std::string dumpNodes(const RegExpState* state);

// The nodes [first, first + count) of a node array.
std::string dumpNodes(const nemch::Node* nodes, int32_t count);

}  // namespace testsupport
