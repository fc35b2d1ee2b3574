#pragma once
// Chroma levellers of the auto-level component views: stretch chroma planes
// around 128 so their mean deviation reaches the strength.

#include <cstdint>

void chromaPlaneAutoLevel(uint8_t* plane, int step, int width, int height, int strength);
void chromaPairAutoLevel(uint8_t* planeA, uint8_t* planeB, int step, int width, int height, int strength);
