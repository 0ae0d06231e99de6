// Processor features the renderer's batched column path and the synthesis's
// vector forms can use.
#pragma once

namespace qn {

// Whether the batched column path and the synthesis use AVX2: where the
// processor has it, unless turned off, so that tests and benchmarks can run
// both forms (which make the same bytes).
bool UseAvx2();
void AllowAvx2(bool allowed);

} // namespace qn
