#pragma once
// The numerical LLᵀ factorisation of the sparse direct solver stand-in for
// large blocks, and its solves with a supernodal factor. The factorisation
// is multifrontal over CHOLMOD's supernodal analysis, with the independent
// subtrees of the supernodal elimination tree and the tiles of the large
// fronts' updates on OpenMP tasks. Every front adds its children's updates
// in child order and every tile is one BLAS call of a fixed shape, each on
// one thread, so the factor's bits never depend on the thread count.

#include <cholmod.h>

#include <memory>

// Work of an analysed factor (CHOLMOD's flop count) from which the blocks
// are factorised here rather than by CHOLMOD's own sequential supernodal
// factorisation.
constexpr double kFrontalFlops = 5e7;

// Factorises A + shift·I (A: CHOLMOD's symmetric lower form, the matrix the
// supernodal symbolic factor L was analysed from) into L, in CHOLMOD's
// supernodal LLᵀ layout, on up to `threads` threads; cholmod_solve then
// solves with it. Returns 0; 1 when a pivot is not positive (L is then to
// be factorised another way); -1 when L's supernodes are not numbered in
// postorder (nothing factorised). std::bad_alloc when memory runs out.
int frontalFactorise(const cholmod_sparse* A, double shift, cholmod_factor* L, cholmod_common* common, int threads);

// cholmod_solve(CHOLMOD_A, L, B) for a supernodal LLᵀ factor and one
// right-hand side, within rounding: CHOLMOD's permutation, then the forward
// and the backward solve with the supernodes on OpenMP tasks of up to
// `threads` threads (each supernode of the forward solve waits for its
// children and subtracts its descendants' updates in supernode order; of
// the backward solve, waits for its ancestors and makes CHOLMOD's own
// calls), so the result never depends on the thread count. Any other
// factor goes to cholmod_solve. Null (or std::bad_alloc) when memory runs
// out. The plan, when given, is frontalSolvePlan's of L (else one is made);
// it serves one solve at a time.
struct FrontalSolvePlan;
cholmod_dense* frontalSolve(cholmod_factor* L, cholmod_dense* B, cholmod_common* common, int threads,
                            FrontalSolvePlan* plan = nullptr);

// What every frontalSolve with a numerical factor of L's analysis shares:
// its supernodal tree and the order of the forward solve's updates. Null
// for a factor frontalSolve hands to cholmod_solve; std::bad_alloc when
// memory runs out.
std::shared_ptr<FrontalSolvePlan> frontalSolvePlan(const cholmod_factor* L);
