// AVX2: asked of the processor once, and a switch that turns its use off.
#include "engine/cpu.h"

namespace qn {

namespace {

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool Allowed = true;

} // namespace

bool UseAvx2() {
    static const bool has = ProcessorHasAvx2();
    return has && Allowed;
}

void AllowAvx2(bool allowed) { Allowed = allowed; }

} // namespace qn
