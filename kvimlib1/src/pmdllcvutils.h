#pragma once
// Host image type codes and conversions from host layouts: luminance into
// OpenCV matrices, and the single-channel 8-bit <-> 15-bit depth conversions
// (exported, declared in kvimlibScreen.h).

#include <opencv2/core.hpp>

#include "KVPSImage.h"

int kvPSChannels(int type);
int kvPSBytesPerChannel(int type);
int kvPSTypeToCvType(int type);

void PSRGB2Y16S(int type, const void* data, int rowBytes, int width, int height, cv::Mat& out);
void PSRGB2Y8U(int type, const void* data, int rowBytes, int width, int height, cv::Mat& out);
void planarPSRGB2Y8U(int type, void* const* planes, int rowBytes, int width, int height, int x0, int y0,
                     cv::Mat& out);
