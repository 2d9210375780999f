// What the processor offers beyond the build's baseline, looked at once:
// the hot loops that have a wider form pick it here and keep the baseline
// one (the same results) for processors without it.
#pragma once

namespace kelm {

// AVX2 (with POPCNT, which every processor with AVX2 has).
bool Cpu_Has_Avx2();

}  // namespace kelm
