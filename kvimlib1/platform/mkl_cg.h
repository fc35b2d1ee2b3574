#pragma once
// Math-library stand-ins: the reverse-communication conjugate-gradient
// solver and the two CSR kernels its callers use. Matrices are in one-based
// three-array CSR form.
//
// Parameters (one-based as documented for the interface): ipar(1) n, ipar(4)
// iterations done, ipar(5) iteration limit, ipar(8) limit test (default on),
// ipar(9) residual test, ipar(10) caller's test (default on), ipar(11)
// preconditioner; dpar(1) relative tolerance (default 1e-6), dpar(2) absolute
// tolerance (default 0). tmp holds 4·n doubles in four quarters: p, A·p, r,
// M⁻¹·r. The residual test stops when ‖r‖² ≤ dpar(1)·‖r₀‖² + dpar(2).
//
// Requests returned in rci by dcg: 1 put A·(quarter 1) into quarter 2; 3 put
// M⁻¹·(quarter 3) into quarter 4 (only with the preconditioner); 2 the
// caller's stopping test (only with ipar(10) on); 0 converged; -1 iteration
// limit; -2 breakdown. x holds the current iterate at every return.

void dcg_init(const int* n, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp);
void dcg_check(const int* n, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp);
void dcg(const int* n, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp);
void dcg_get(const int* n, double* x, const double* b, int* rci, int ipar[128], double dpar[128], double* tmp,
             int* iterations);

// y = A·x, A symmetric, given by its upper ("U") or lower ("L") triangle.
void mkl_dcsrsymv(const char* uplo, const int* n, const double* a, const int* ia, const int* ja, const double* x,
                  double* y);
// y = alpha·x ./ diag(A) for a diagonal descriptor ("D.N"): the diagonal is
// the entry of each row whose column equals the row.
void mkl_dcsrsv(const char* transa, const int* n, const double* alpha, const char* descr, const double* a,
                const int* ja, const int* pntrb, const int* pntre, const double* x, double* y);
