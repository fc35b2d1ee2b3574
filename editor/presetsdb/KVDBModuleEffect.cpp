/*
 * Sets the plain numbers and the flag of a new record, which would otherwise be indeterminate;
 * Qt's text, image and byte members start empty by themselves.
 */
#include "presetsdb/KVDBModuleEffect.h"

KVDBModuleEffect::KVDBModuleEffect()
    : effectID(0),
      creatorID(0),
      price(0.0f),
      isDemo(false),
      avgrating(0.0f),
      numRatings(0),
      numApplied(0),
      forAppID(0),
      packID(0),
      lumVariance(0.0f),
      colorVariance(0.0f),
      dominantColorR1(0),
      dominantColorG1(0),
      dominantColorB1(0),
      dominantColorR2(0),
      dominantColorG2(0),
      dominantColorB2(0) {}
