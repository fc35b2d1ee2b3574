#pragma once
// The shrinkage rule of the hyper-Laplacian deconvolution, evaluated
// exactly, and the rule that lays out the built-in tables' breakpoints.
// The tests check the stored tables against it; printBuiltInTables writes
// the constant table of kvdeblurcv/DeConvFastTables.cpp from it.
//
// w(v) minimises |w|^α + (β/2)(w − v)², and is 0 wherever 0 costs no more.
// A table for (α, β) holds c breakpoints from −10 to 10: for α < 1 the jump
// pair ±t (the largest four-decimal number whose w is 0) with the value 0
// and ±(t + 0.0001) beside it; for α = 1 the pair ±t, t = 1/β to four
// decimals (truncated), and ±(t + 10)/2 between it and ±10. The remaining
// (c − 6)/2 breakpoints of each side split [t + 0.0001, 10] so that the
// linear interpolation's largest error is the same on every piece.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace shrink_rule {

inline const int kCounts[11] = {6, 6, 8, 8, 10, 12, 14, 16, 18, 22, 6};

// β = (2√2)^level, exactly a power of two where it is one (β 8 and 64).
inline double levelBeta(int level) { return std::exp2(1.5 * level); }

inline double shrinkExact(double v, double alpha, double beta) {
  const double x = std::fabs(v), sign = v < 0 ? -1.0 : 1.0;
  if (x == 0) return 0.0;
  if (alpha == 0) return beta / 2 * x * x > 1 ? v : 0.0;
  if (alpha == 1) return x > 1 / beta ? sign * (x - 1 / beta) : 0.0;
  // The non-zero stationary point lies where the cost is convex, above w0.
  const auto slope = [&](double w) { return alpha * std::pow(w, alpha - 1) + beta * (w - x); };
  const double w0 = std::pow(alpha * (1 - alpha) / beta, 1 / (2 - alpha));
  if (w0 >= x || slope(w0) >= 0) return 0.0;
  double lo = w0, hi = x;
  for (int i = 0; i < 100; ++i) {
    const double m = 0.5 * (lo + hi);
    (slope(m) < 0 ? lo : hi) = m;
  }
  const double w = 0.5 * (lo + hi);
  const double cost0 = beta / 2 * x * x, costW = std::pow(w, alpha) + beta / 2 * (w - x) * (w - x);
  return cost0 > costW ? sign * w : 0.0;
}

inline double round4(double v) { return std::round(v * 1e4) / 1e4; }

// The largest four-decimal t >= 0 with w(t) = 0.
inline double zeroEdge(double alpha, double beta) {
  double lo = 0, hi = 10;  // w(lo) = 0, w(hi) != 0
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (shrinkExact(m, alpha, beta) == 0 ? lo : hi) = m;
  }
  double t = std::floor(lo * 1e4 + 1e-6) / 1e4;
  while (shrinkExact(t, alpha, beta) != 0) t = round4(t - 1e-4);
  while (shrinkExact(round4(t + 1e-4), alpha, beta) == 0) t = round4(t + 1e-4);
  return t;
}

// Largest error of the chord of w over [a, b].
inline double chordError(double a, double b, double alpha, double beta) {
  const double wa = shrinkExact(a, alpha, beta), wb = shrinkExact(b, alpha, beta);
  double worst = 0;
  for (int i = 1; i < 32; ++i) {
    const double v = a + (b - a) * i / 32.0;
    worst = std::max(worst, std::fabs(wa + (wb - wa) * (v - a) / (b - a) - shrinkExact(v, alpha, beta)));
  }
  return worst;
}

// k points strictly inside (a, b) with equal chord errors on the k + 1 pieces.
inline std::vector<double> splitEvenly(double a, double b, int k, double alpha, double beta) {
  if (k == 0) return {};
  const auto pieces = [&](double eps, std::vector<double>* cuts) {
    int n = 0;
    for (double x = a; x < b; ++n) {
      double lo = x, hi = b;
      if (chordError(x, b, alpha, beta) > eps) {
        for (int i = 0; i < 40; ++i) {
          const double m = 0.5 * (lo + hi);
          (chordError(x, m, alpha, beta) <= eps ? lo : hi) = m;
        }
        x = lo;
        if (cuts) cuts->push_back(x);
      } else {
        x = b;
      }
    }
    return n;
  };
  double lo = 0, hi = chordError(a, b, alpha, beta);
  for (int i = 0; i < 60; ++i) {
    const double m = 0.5 * (lo + hi);
    (pieces(m, nullptr) > k + 1 ? lo : hi) = m;
  }
  std::vector<double> cuts;
  pieces(hi, &cuts);
  cuts.resize(std::min<size_t>(cuts.size(), (size_t)k));
  for (double& c : cuts) c = round4(c);
  return cuts;
}

struct Row {
  std::vector<double> breakpoints, values;
};

inline Row generateRow(int level, int decile) {
  const double beta = levelBeta(level), alpha = decile / 10.0;
  std::vector<double> side;  // the positive breakpoints, ascending
  if (decile == 10) {
    const double t = std::floor(1e4 / beta + 1e-6) / 1e4;
    side = {t, round4((t + 10) / 2), 10};
  } else {
    const double t = zeroEdge(alpha, beta), a = round4(t + 1e-4);
    side = {t, a};
    for (double c : splitEvenly(a, 10, (kCounts[decile] - 6) / 2, alpha, beta)) side.push_back(c);
    side.push_back(10);
  }
  Row r;
  for (auto it = side.rbegin(); it != side.rend(); ++it) r.breakpoints.push_back(-*it);
  r.breakpoints.insert(r.breakpoints.end(), side.begin(), side.end());
  for (double b : r.breakpoints) r.values.push_back(shrinkExact(b, alpha, beta));
  return r;
}

// The two rows of the table whose inner breakpoints are given, not laid out
// by the rule above (level 0 and level 5 at α 0.5).
inline Row givenRow(int level) {
  Row r;
  if (level == 0)
    r.breakpoints = {-10, -2.2374, -1.7233, -1.5306, -1.5001, -1.5, 1.5, 1.5001, 1.6601, 2.0427, 4.1799, 10};
  else
    r.breakpoints = {-10, -0.0725, -0.0546, -0.0482, -0.0469, -0.0468, 0.0468, 0.0469, 0.052, 0.0643, 0.1368, 10};
  for (double b : r.breakpoints) r.values.push_back(shrinkExact(b, 0.5, levelBeta(level)));
  return r;
}

inline Row tableRow(int level, int decile) {
  return decile == 5 && (level == 0 || level == 5) ? givenRow(level) : generateRow(level, decile);
}

// A float literal of v with `digits` significant digits.
inline std::string floatLiteral(double v, int digits) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s + "f";
}

// The C++ initialiser of the built-in tables.
inline std::string printBuiltInTables() {
  std::string out;
  char buf[64];
  for (int l = 0; l < 6; ++l) {
    out += "    {\n";
    for (int d = 0; d < 11; ++d) {
      const Row r = tableRow(l, d);
      out += "        {{";
      for (size_t i = 0; i < r.breakpoints.size(); ++i) {
        out += (i ? ", " : "") + floatLiteral(r.breakpoints[i], 10);
      }
      out += "},\n         {";
      for (size_t i = 0; i < r.values.size(); ++i) {
        out += (i ? ", " : "") + floatLiteral(r.values[i], 6);
      }
      std::snprintf(buf, sizeof buf, "}},  // alpha %.1f\n", d / 10.0);
      out += buf;
    }
    out += "    },\n";
  }
  return out;
}

}  // namespace shrink_rule
