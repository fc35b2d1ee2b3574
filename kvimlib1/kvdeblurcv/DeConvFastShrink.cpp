// CDeconvHL: the gradient shrinkage w(v) = argmin |w|^α + (β/2)(w − v)²,
// by the built-in tables or by tables computed with Newton's method.
#include "kvdeblurcv/DeConvFast.h"

#include "kvdeblurcv/DeConvFastTables.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_lut.h"
#include "platform/mkl_vml.h"

#include <algorithm>
#include <cmath>

int CDeconvHL::betaLevel() const {
  const int level = (int)(std::log(m_beta) / std::log(m_betaRate));
  return std::min(std::max(level, 0), m_levels);  // the tables hold levels 0 … m_levels
}

int CDeconvHL::alphaDecile() const { return (int)(10.0 * m_alpha); }

int CDeconvHL::shrink(cv::Mat& w, cv::Mat& v) {
  if (m_fixedTables)
    shrinkFixed(w, v);
  else
    shrinkComputed(w, v);
  return 0;
}

void CDeconvHL::shrinkFixed(cv::Mat& w, cv::Mat& v) const {
  const KvShrinkTable& t = kvShrinkTables[std::min(betaLevel(), 5)][alphaDecile()];
  const int c = m_fixedCount;
  const IppiSize roi = {v.cols, v.rows};
  float* pv = v.ptr<float>();
  const int vs = (int)v.step;
  ippiThreshold_LT_32f_C1IR(pv, vs, roi, t.breakpoints[0]);
  ippiThreshold_GT_32f_C1IR(pv, vs, roi, t.breakpoints[c - 1]);
  ippiLUT_Linear_32f_C1R(pv, vs, w.ptr<float>(), (int)w.step, roi, t.values, t.breakpoints, c);
}

void CDeconvHL::shrinkComputed(cv::Mat& w, const cv::Mat& v) const {
  const std::vector<float>& V = m_tableInputs;
  const std::vector<float>& T = m_tables[betaLevel()];
  const int n = m_tableSize;
  const int rows = v.rows, cols = v.cols;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r) {
    const float* in = v.ptr<float>(r);
    float* out = w.ptr<float>(r);
    for (int c = 0; c < cols; ++c) {
      const float x = in[c];
      // The sample interval [V[k], V[k + 1]) that holds x; past the last
      // sample the interval before it, below −10 the line through entry 0.
      const double q = std::trunc((double)(x + 10.f) / 0.0001);
      int k;
      if (!(q + 2 < n))  // also NaN
        k = n - 2;
      else
        k = q + 1 <= 0 ? 0 : (int)q + 1;
      out[c] = T[k] + (T[k + 1] - T[k]) / (V[k + 1] - V[k]) * (x - V[k]);
    }
  }
}

void CDeconvHL::buildTables() {
  const int len = m_tableSize + 1, n = m_tableSize;
  const float* V = m_tableInputs.data();
  std::vector<float> w(len), t1(len), t2(len), t3(len), t4(len);
  const float a = (float)m_alpha;
  float beta = 1.0f;
  for (int level = 0; level <= m_levels; ++level) {
    ippsCopy_32f(V, w.data(), len);
    // Newton steps on the cost's derivative α|w|^(α−1)·sign(w) + β(w − v).
    for (int it = 0; it < m_newtonIterations; ++it) {
      vsAbs(len, w.data(), t1.data());
      vsPowx(len, t1.data(), (float)(m_alpha - 1.0), t2.data());
      vsPowx(len, t1.data(), (float)(m_alpha - 2.0), t3.data());
      ippsMulC_32f_I(a, t2.data(), len);
      ippsMulC_32f_I((float)(m_alpha * (m_alpha - 1.0)), t3.data(), len);
      ippsAddC_32f_I(beta, t3.data(), len);
      vsSub(len, w.data(), V, t4.data());
      ippsMulC_32f_I(beta, t4.data(), len);
      for (int i = 1; i <= n; ++i) {
        const float g = (w[i] < 0 ? -t2[i] : t2[i]) + t4[i];
        t2[i] = g;
        w[i] = t3[i] == 0.f ? 0.f : w[i] - g / t3[i];
      }
    }
    // The cost of 0 against the cost of the Newton result; 0 where it costs
    // no more (and where either cost is not a number).
    vsPowx(len, V, 2.f, t3.data());
    ippsMulC_32f_I(0.5f * beta, t3.data(), len);
    vsAbs(len, w.data(), t1.data());
    vsPowx(len, t1.data(), a, t4.data());
    vsSub(len, w.data(), V, t2.data());
    vsPowx(len, t2.data(), 2.f, t2.data());
    ippsMulC_32f_I(0.5f * beta, t2.data(), len);
    vsAdd(len, t2.data(), t4.data(), t2.data());
    std::vector<float>& table = m_tables[level];
    for (int i = 1; i <= n; ++i) table[i] = t3[i] > t2[i] ? w[i] : 0.f;
    beta = (float)(beta * m_betaRate);
  }
}
