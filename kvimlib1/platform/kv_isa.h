#pragma once
// The name of the instruction set a translation unit is compiled for, as a
// namespace: inline kernels included by units built for different sets
// (the default, and -mavx2 for a unit that the caller picks at run time
// when the processor has it) then get symbols of their own instead of
// sharing one, which the linker could take from the wrong unit.

#if defined(__AVX2__)
#define KV_ISA avx2
#else
#define KV_ISA base
#endif

// Whether the processor running this has AVX2: the test a caller makes
// before it takes a unit's AVX2 build. Asked once. In the set's namespace
// too, so a unit built with -mavx2 does not lend its copy to the others.
inline namespace KV_ISA {
inline bool kvCpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
}  // namespace KV_ISA
