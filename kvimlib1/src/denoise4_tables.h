#pragma once
// The two 32768-entry tables of a noise normaliser, from the vector
// allocator, owned for one run of the full denoiser or its noise estimate.

#include "kvutils/NoiseNormalize.h"
#include "platform/ipp_core.h"

struct NormalizerTables {
  NoiseNormalizer nn{};
  // Throws 102 when a table cannot be had.
  NormalizerTables() {
    nn.fwdTable = ippsMalloc_16s(32768);
    nn.invTable = ippsMalloc_16s(32768);
    if (!nn.fwdTable || !nn.invTable) {
      release();
      throw 102;
    }
  }
  ~NormalizerTables() { release(); }
  NormalizerTables(const NormalizerTables&) = delete;
  NormalizerTables& operator=(const NormalizerTables&) = delete;
  void release() {
    ippsFree(nn.fwdTable);
    ippsFree(nn.invTable);
    nn.fwdTable = nn.invTable = nullptr;
  }
};
