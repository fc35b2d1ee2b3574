#pragma once
// The simulated grain effect's strips, kept apart so they can be checked.

#include <vector>

// Row counts of the strips an image of rows x cols is grained in: strips of
// 256 rows (the last one the rest) when the longer side exceeds 2048, else
// the whole image.
std::vector<int> simGrainStrips(int rows, int cols);
