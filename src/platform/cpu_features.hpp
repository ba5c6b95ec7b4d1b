#pragma once

namespace talquin {

// Whether this processor and the system run the vector instructions of the
// table scans. Each answer asks the processor anew with the few cpuid
// leaves it needs: the compiler's own feature test asks for every leaf it
// knows at start-up, and in a virtual machine each cpuid leaves to the host
// for microseconds, a fair share of a run on a small table.
bool cpu_runs_sse2();
// AVX2 and POPCNT, with the system saving the YMM registers.
bool cpu_runs_avx2();

}  // namespace talquin
