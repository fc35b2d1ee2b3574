#pragma once
// Steps of the two-tone effect, kept apart so their numbers can be checked.

#include <vector>

// The way from hue1 to hue2 (degrees) the shorter way round: n one-degree
// steps of `step` (+1 or −1).
struct KvHuePath {
  int n;
  int step;
};
KvHuePath twoToneHuePath(int hue1, int hue2);

// For n > 0: the step curve from tone levels to hues, n + 1 points; the
// levels reach `mid` halfway (mid = 32767 × (0.25 × balance + 0.5)).
void twoToneHueCurve(int hue1, int hue2, const KvHuePath& path, double mid, std::vector<short>& levels,
                     std::vector<short>& hues);

// The saturation where the tints meet: the distance from grey to the chord
// between the two tints (saturations a and b, n degrees apart).
float twoToneMiddleSaturation(float a, float b, int n);
