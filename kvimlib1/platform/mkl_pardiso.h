#pragma once
// Sparse direct solver stand-in for real symmetric systems (matrix type -2)
// given by their upper triangle in one-based CSR form (columns ascending
// within each row, diagonal included), over SuiteSparse CHOLMOD in double:
// a supernodal LLᵀ on the BLAS (LDLᵀ when a system proves indefinite), with
// a minimum-degree ordering. The connected parts of a system's graph are
// factorised and solved as separate blocks on the math library's threads; a
// large positive definite block is factorised multifrontal on their tasks
// (mkl_pardiso_frontal.h), to the same bits on any thread count, and a
// supernodal factor's backward solves run on them too, to CHOLMOD's bits.
//
// pt[0] holds the solver state between calls; clear the 64 handle words
// before the first call and end with phase -1, which releases the state.
// Phases: 11 analysis, 22 numerical factorisation, 33 solve with iterative
// refinement; 12, 13 and 23 run the phases they span; -1 release.
//
// iparm (zero-based): [4] 1 at an analysis: perm gives the elimination
// order in place of the minimum-degree one, perm[i] the one-based place of
// row i (not a permutation of 1..n: -1); [5] 1 writes the solution over b,
// else into x; [6] receives the refinement steps done; [7] the most refinement steps;
// [9] p: pivot perturbation, the factorised matrix is A + 10^-p·max|diag(A)|·I
// (p 0 means 8), refinement measures the residual against A itself, in
// double; [27] 1: values, b and x are floats, else doubles. Other ordering,
// scaling, matching, out-of-core and thread fields are accepted and ignored.
//
// error: 0 done; -1 inconsistent input (matrix type, sizes, a column outside
// 1..n or below its row, columns not ascending, phases out of order, a
// non-finite right-hand side); -2 out of memory (also an allocation failure
// injected through kvPlatformFailNextAllocs, taken at the start of a phase);
// -4 a zero or non-finite pivot.

void pardiso(void* pt[64], const int* maxfct, const int* mnum, const int* mtype, const int* phase, const int* n,
             const void* a, const int* ia, const int* ja, int* perm, const int* nrhs, int iparm[64], const int* msglvl,
             void* b, void* x, int* error);
