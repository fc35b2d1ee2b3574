#pragma once
// Processing entry of the RGB-to-black-and-white step: validates the three
// images of its argument record.

#include <opencv2/core.hpp>

struct RGB2BWArgs {
  cv::Mat images[3];
};

// 0 when all three matrices hold data, 4 otherwise. Nothing is written.
int proc(void* context, RGB2BWArgs*& args);
