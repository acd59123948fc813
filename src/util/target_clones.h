#pragma once
// RPT_TARGET_CLONES on a hot loop's function compiles it once per instruction
// set, the variant chosen at load time through an ifunc resolver. No variant
// has fused multiply-add, and each performs the same operations in the same
// order, only more lanes at a time, so every variant gives the same bits.
// Thread-sanitizer builds run before those resolvers can work, so they get
// the default variant only.

#if defined(__SANITIZE_THREAD__)
#define RPT_TARGET_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RPT_TARGET_CLONES
#endif
#endif
#ifndef RPT_TARGET_CLONES
#define RPT_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif
