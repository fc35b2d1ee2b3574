// The mask entries report through the process-wide progress registry and
// empty it when they return: the next call that only kicks the registry
// reaches neither the caller's callback (whose data may be gone by then)
// nor the stop it answered.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvimlibMask.h"
#include "kvutils/kvlibutils.h"
#include "mask_engine_fixture.h"
#include "src/maskv3_KDTree_Pyramid.h"
#include "src/maskv3_if.h"

namespace {

struct Calls {
  int n = 0;
  int answer = 1;
  static int callback(int, int, void* user) {
    auto* c = static_cast<Calls*>(user);
    ++c->n;
    return c->answer;
  }
};

// A painted photograph composite, ready for either solve.
bool paintedScene(mask_test::MaskScene& s) {
  if (!s.load(160, 120, 20, 5)) return false;
  std::memcpy(s.stroke.data(), s.alpha.data(), s.alpha.size());
  return true;
}

// kvMaskAlpha's buffers over the scene's colours and a constraint map of
// its strokes (255 keep, 0 cut, 128 between).
struct AlphaInput {
  std::vector<unsigned char> planes[3], map;
  const unsigned char* planePtrs[3];
  MaskAlphaBuffers rec{};
  explicit AlphaInput(const mask_test::MaskScene& s) : map(s.alpha.size()) {
    for (int k = 0; k < 3; ++k) {
      planes[k].resize(s.alpha.size());
      for (size_t i = 0; i < s.alpha.size(); ++i) planes[k][i] = s.image[i * 4 + k];
      planePtrs[k] = planes[k].data();
    }
    for (size_t i = 0; i < s.alpha.size(); ++i) map[i] = s.alpha[i] == 255 ? 255 : s.alpha[i] == 1 ? 0 : 128;
    rec.planes = planePtrs;
    rec.planePitch = rec.mapPitch = s.W;
    rec.map = map.data();
    rec.width = s.W;
    rec.height = s.H;
  }
};

TEST(MaskProgress, EveryEntryLeavesTheRegistryEmpty) {
  const struct {
    const char* name;
    std::function<void(mask_test::MaskScene&, Calls&)> run;
  } entries[] = {
      {"kvSmartPaintAlphaSmooth",
       [](mask_test::MaskScene& s, Calls& c) {
         // Of the two solvers only the k-d one reports, and only regions of
         // 1500 × 1500 and more take it: here it solves the small region.
         const SmartPaintSolvers saved = smartPaintSolvers;
         smartPaintSolvers.pyramid = computeAlphaKDTreeHiRes;
         s.rec.progressCallback = Calls::callback;
         s.rec.progressUserData = &c;
         kvSmartPaintAlphaSmooth(&s.rec, 1, 1.0f);
         smartPaintSolvers = saved;
       }},
      {"kvKeepCutToAlpha",
       [](mask_test::MaskScene& s, Calls& c) {
         s.rec.progressCallback = Calls::callback;
         s.rec.progressUserData = &c;
         s.rec.border = 0;
         kvKeepCutToAlpha(&s.rec, 0);
       }},
      {"kvMaskAlpha",
       [](mask_test::MaskScene& s, Calls& c) {
         AlphaInput in(s);
         in.rec.progress = Calls::callback;
         in.rec.userData = &c;
         kvMaskAlpha(&in.rec, 0, 0.0f, 255, 0, 255, 0);
       }},
  };
  for (const auto& e : entries) {
    for (const int answer : {1, 0}) {  // carry on, stop
      SCOPED_TRACE(std::string(e.name) + (answer ? " carrying on" : " stopped"));
      mask_test::MaskScene s;
      ASSERT_TRUE(paintedScene(s)) << "missing photographs in " << mask_test::kPhotoDir;
      Calls calls;
      const KvProgressRegistryScope afterTheChecks;  // no stale callback for later tests should this one fail
      calls.answer = answer;
      e.run(s, calls);
      EXPECT_GT(calls.n, 0);  // the entry did report to the callback
      // The next call's kicks, as a solver that opens no registry of its
      // own makes them: nothing reached, no stop.
      const int reported = calls.n;
      EXPECT_EQ(progressKick(), 1);
      EXPECT_EQ(progressKick(), 1);
      EXPECT_EQ(calls.n, reported);
      EXPECT_EQ(progressCurrent(), 0);
    }
  }
}

}  // namespace
