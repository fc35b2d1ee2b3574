#pragma once
// Brute-force area opening for the tests and the benchmark: for every grey
// level t present above the minimum, flood-fill the 4-connected components
// of the pixels >= t; a pixel ends at the highest such t whose component
// holds at least `threshold` pixels, or at the image minimum when none does.

#include <algorithm>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> referenceAreaOpening(const std::vector<uint8_t>& img, int w, int h, uint32_t threshold) {
  const int n = w * h;
  std::vector<uint8_t> out(img.size());
  if (n == 0) return out;
  const uint8_t lo = *std::min_element(img.begin(), img.end());
  std::fill(out.begin(), out.end(), lo);
  bool present[256] = {false};
  for (uint8_t v : img) present[v] = true;
  std::vector<int> label(n), stack, members;
  for (int t = lo + 1; t < 256; ++t) {
    if (!present[t]) continue;
    std::fill(label.begin(), label.end(), 0);
    for (int s = 0; s < n; ++s) {
      if (img[s] < t || label[s]) continue;
      members.clear();
      stack.assign(1, s);
      label[s] = 1;
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        members.push_back(p);
        const int x = p % w, y = p / w;
        const int nb[4][2] = {{x + 1, y}, {x, y - 1}, {x - 1, y}, {x, y + 1}};
        for (const auto& q : nb) {
          if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) continue;
          const int i = q[1] * w + q[0];
          if (img[i] >= t && !label[i]) {
            label[i] = 1;
            stack.push_back(i);
          }
        }
      }
      if (members.size() >= threshold)
        for (int p : members) out[p] = (uint8_t)t;
    }
  }
  return out;
}
