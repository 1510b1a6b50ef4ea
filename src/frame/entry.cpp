// The entry table and the exported forwarding stubs.
//
// Every exported name is a stub of exactly one instruction: an indirect jump
// through its slot of nemchEntryTable. Arguments, stack and return address are
// untouched, so the implementation returns straight to the caller. The table
// is writable static data initialised before any code runs; nothing in the
// library reads a slot except its stub, and nothing writes it.
#include <cstddef>

#include "nemch.h"

namespace nemch {
// Each implementation has exactly the type of its export.
#define NEMCH_EXPORT(slot, name) decltype(::name) name##_impl;
#define NEMCH_RESERVED(slot, name)
#include "exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
}  // namespace nemch

namespace {
// One typed slot per export, in slot order; a reserved slot stays empty until
// its family lands.
struct EntryTable {
#define NEMCH_EXPORT(slot, name) decltype(&::name) name;
#define NEMCH_RESERVED(slot, name) void* reserved##slot;
#include "exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
};

#define NEMCH_EXPORT(slot, name) \
    static_assert(offsetof(EntryTable, name) == 8 * (slot), "slot " #slot " out of place");
#define NEMCH_RESERVED(slot, name)
#include "exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
static_assert(sizeof(EntryTable) == 46 * 8, "the table has 46 slots");
}  // namespace

// Hidden (the library is built with hidden visibility and the table is not in
// the export list), so the stubs can address it RIP-relative. constinit: it
// is filled in by the loader, before any code of the library runs.
extern "C" {
constinit EntryTable nemchEntryTable = {
#define NEMCH_EXPORT(slot, name) &nemch::name##_impl,
#define NEMCH_RESERVED(slot, name) nullptr,
#include "exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
};
}

#if defined(_WIN32)
#define NEMCH_STUB_BEGIN(name) ".def " #name "; .scl 2; .type 32; .endef\n"
#define NEMCH_STUB_END(name) ""
#else
#define NEMCH_STUB_BEGIN(name) ".type " #name ", @function\n"
#define NEMCH_STUB_END(name) ".size " #name ", . - " #name "\n"
#endif

#define NEMCH_STR2(x) #x
#define NEMCH_STR(x) NEMCH_STR2(x)

#define NEMCH_EXPORT(slot, name)                                          \
    __asm__(".text\n"                                                     \
            ".globl " #name "\n" NEMCH_STUB_BEGIN(name) ".p2align 4\n"    \
            #name ":\n"                                                   \
            "\tjmp *nemchEntryTable+8*" NEMCH_STR(slot) "(%rip)\n"        \
            NEMCH_STUB_END(name));
#define NEMCH_RESERVED(slot, name)
#include "exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
