#pragma once
// Conjugate-gradient solve of A·x = b for a sparse symmetric positive-definite
// A, given by its upper triangle (diagonal included) in one-based CSR form.
// x holds the starting guess and receives the solution; tmp is 4·n doubles.
// Returns the iterations performed, or -1 when the solver refuses the
// parameters. A solve that stops short of the tolerance is not an error.

// Plain form: at most min(n, maxIter) iterations.
int kvSparseSolveCG(int n, double* a, int* ia, int* ja, double* b, double* x, double* tmp, int maxIter,
                    double tolerance);
// Diagonal (Jacobi) preconditioner, at most maxIter iterations; kicks the
// progress registry once per 21 solver steps (its answer is ignored).
int kvSparseSolveCGJacobi(int n, double* a, int* ia, int* ja, double* b, double* x, double* tmp, int maxIter,
                          double tolerance);
