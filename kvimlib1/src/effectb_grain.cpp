// The grain effects: film grain from the stock's texture added to a grey
// image by its tone response, with the grain kept for later calls.

#include "src/effectb_grain.h"

#include <vector>

#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// Also the offset of the kept grain's pointer in the state's data, so the spec and keptGrain must
// use the same value.
constexpr int kAddGrainRecord = (int)sizeof(AddGrainParams);

// Returns a reference to the pointer inside the state, so assigning to it changes what later calls
// find. A null there means that no grain is kept.
KvKeptGrain*& keptGrain(EffectState* state) { return *static_cast<KvKeptGrain**>(state->data(kAddGrainRecord)); }

// Serves both as the state's release function and as the step before a new generation. Setting the
// pointer to null makes a second call harmless.
void releaseKeptGrain(EffectState* state) {
  delete keptGrain(state);
  keptGrain(state) = nullptr;
}

// The grey effects read and write plane 0 of 16-bit records; the grain's
// window divides offsets by the decimation.
void checkGreyInput(const KVPImage* in, const char* planesText, const char* decimationText) {
  if (in->type != IMTYPE_16S) throw "in_p->type != 16S";
  if (in->numPlane < 1) throw planesText;
  if (in->origImInfo.dec < 1) throw decimationText;
}

// The returned matrix shares the record's pixels, so writing to it writes the record, and it must
// not outlive the record's planes. The record needs at least one plane, which the callers' checks
// ensure.
cv::Mat plane0(const KVPImage* img) {
  std::vector<cv::Mat> planes;
  wrapPlanesAsMats(img, planes);
  return planes[0];
}

// The grain's window over the input, offsets in the input's pixels.
struct GrainOffset {
  int x, y;
};
// With the input at x 400, the grain at 100 and decimation 4, the window starts at column 75. The
// division truncates towards zero, so a difference of -3 gives 0 while -4 gives -1.
GrainOffset grainOffset(const KVROI& input, const KVROI& grain) {
  return {(input.x - grain.x) / input.dec, (input.y - grain.y) / input.dec};
}

}  // namespace

// The state keeps ownership: the pointer is valid until the grain is released or generated anew.
// Null is returned without a state or before a grain exists.
KvKeptGrain* kvgAddGrainKept(void* state) { return state ? keptGrain(static_cast<EffectState*>(state)) : nullptr; }

KV_EXPORT int kvgAddGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const char* textureFolder,
                          const AddGrainParams* params) {
  // Reserves room for one pointer behind the parameters and names the function that frees what it
  // points to.
  static constexpr KvEffectSpec spec{"kvgAddGrain",     "!in_p || !out_p ", kAddGrainRecord, 1,
                                     sizeof(KvKeptGrain*), &releaseKeptGrain};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        checkGreyInput(i, "kvgAddGrain - in_p->numPlane < 1", "kvgAddGrain - in_p->origImInfo.dec < 1");
      },
      [&](KvEffectRun& run) -> int {
        const AddGrainParams& p = *params;
        const KVROI& at = in->origImInfo;
        KvKeptGrain*& kept = keptGrain(run.state);
        // A kept grain serves again when decimation, type and grain size match and it is at least
        // as large as the input. A changed strength needs no new grain, because it is applied
        // later, and a changed position is settled by the window below.
        const bool reuse = kept && kept->origin.dec == at.dec && kept->grain.rows >= in->height &&
                           kept->grain.cols >= in->width && kept->grainType == p.grainType &&
                           kept->grainSize == p.grainSize;
        if (!reuse) {
          // Dropped first: a generation that fails or is stopped leaves no
          // grain, so the next call generates again.
          releaseKeptGrain(run.state);
          // Generation starts from zeros and works in place, so the matrix holds grain without any
          // of the image in it.
          cv::Mat grain(in->height, in->width, CV_16SC1, cv::Scalar(0));
          if (generateGrain(grain, grain, at.dec, (float)p.grainSize, p.grainType, textureFolder, progress) ==
              KV_GRAIN_STOPPED)
            return 0;
          // The new record shares the matrix's counted memory, so the pixels survive the local
          // variable. The state owns the record until releaseKeptGrain deletes it.
          kept = new KvKeptGrain{grain, at, p.grainType, p.grainSize};
        }
        // Copied after the grain is ready, so a stopped generation returns before this copy
        // touches the output.
        KVPImClone(in, out, 0);
        // The input's place inside the grain; an input elsewhere takes the
        // grain's top-left part, and the grain is re-placed there.
        const GrainOffset o = grainOffset(at, kept->origin);
        cv::Rect window(o.x, o.y, in->width, in->height);
        // Must be tested before the window is used, as OpenCV throws for a rectangle outside the
        // matrix. The window at 0, 0 fits in any case, because the grain is at least as large as
        // the input, whether reused or new.
        if (o.x < 0 || o.y < 0 || o.y + in->height > kept->grain.rows || o.x + in->width > kept->grain.cols) {
          // Later calls measure their offsets from this new origin, so a repeated call at the same
          // place gets the same grain.
          kept->origin = at;
          window = cv::Rect(0, 0, in->width, in->height);
        }
        cv::Mat result = plane0(out);
        // The window is a view into the kept grain, not a copy; image and grain are read here and
        // the result goes to the output's plane.
        applyGrain16S(plane0(in), kept->grain(window), result, p.strength, p.grainType);
        return 1;
      });
}

// Writes the generated grain to plane 0 of the output, from which a caller can pass it on to
// kvgApplyGrain. Nothing is kept in the state.
int kvgGrainGen(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const GrainGenParams* params) {
  static constexpr KvEffectSpec spec{"kvgGrainGen", "!in_p || !out_p ", (int)sizeof(GrainGenParams), 1, 0, nullptr};
  KvEffectCall call;
  call.inputChangedIgnored = true;
  return kvRunEffect(
      spec, call, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        checkGreyInput(i, "kvgGrainGen - in_p->numPlane < 1", "kvgGrainGen - in_p->origImInfo.dec < 1");
      },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 1);
        cv::Mat grain = plane0(out);
        // No folder: the loader refuses before any tile is generated.
        const int rc = generateGrain(plane0(in), grain, in->origImInfo.dec, (float)params->grainSize,
                                     params->grainType, nullptr, progress);
        // Just a stopped generation reports 0; other codes report 1.
        return rc == KV_GRAIN_STOPPED ? 0 : 1;
      });
}

int kvgApplyGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* grain, KVPImage* out,
                  const ApplyGrainParams* params) {
  static constexpr KvEffectSpec spec{"kvgApplyGrain", "!in_p || !out_p ", (int)sizeof(ApplyGrainParams), 1, 0,
                                     nullptr};
  KvEffectCall call;
  // The grain is a second input that kvRunEffect isn't given, so a change to it has to be reported
  // here. The null test is needed because the check that refuses a missing grain runs later.
  call.otherInputChanged = grain && (grain->memFlags & KV_MEM_CHANGED);
  return kvRunEffect(
      spec, call, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        checkGreyInput(i, "kvgApplyGrain - in_p->numPlane < 1", "kvgApplyGrain - in_p->origImInfo.dec < 1");
        if (!grain) throw "kvgApplyGrain - !grain_p";
        if (grain->type != IMTYPE_16S || grain->numPlane < 1)
          throw "kvgApplyGrain - grain_p->type != 16S || grain_p->numPlane < 1";
      },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 0);
        // The difference is divided by the input's decimation, so the grain is expected at the
        // same scale as the input.
        const GrainOffset o = grainOffset(in->origImInfo, grain->origImInfo);
        // A negative offset would ask for grain left of or above what the record holds, and it has
        // no pixels there.
        if (o.x < 0 || o.y < 0) throw "kvgApplyGrain - grain origin right of or below the input";
        const cv::Mat whole = plane0(grain);
        // Tested before the rectangle is taken, since OpenCV throws for one that leaves the
        // matrix. A grain 800 wide covers an input 400 wide up to offset 400.
        const bool inside = o.y + in->height <= whole.rows && o.x + in->width <= whole.cols;
        const cv::Mat window = inside ? whole(cv::Rect(o.x, o.y, in->width, in->height)) : whole;
        cv::Mat result = plane0(out);
        applyGrain16S(plane0(in), window, result, params->strength, params->grainType);
        return 1;
      });
}
