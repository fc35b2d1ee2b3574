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
