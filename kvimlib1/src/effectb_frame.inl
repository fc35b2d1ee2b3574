// Template part of the effect frame (included by effectb.h).
#pragma once

#include <type_traits>
#include <utility>

namespace kv_detail {
// Invalidates the state's geometry unless disarmed (decimation 0 matches no
// input).
class StateInvalidator {
 public:
  void arm(EffectState* s) { state_ = s; }
  void disarm() { state_ = nullptr; }
  ~StateInvalidator() {
    if (state_) state_->decimation = 0;
  }

 private:
  EffectState* state_ = nullptr;
};

// Owns a state made for a call without a slot.
struct LocalState {
  EffectState* state = nullptr;
  ~LocalState() { effectStateFree(state); }
};
}  // namespace kv_detail

template <typename Checks, typename Work>
int kvRunEffect(const KvEffectSpec& spec, void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                const void* params, Checks&& checks, Work&& work) noexcept {
  return kvRunEffect(spec, KvEffectCall{}, slot, progress, in, out, params, std::forward<Checks>(checks),
                     std::forward<Work>(work));
}

template <typename Checks, typename Work>
int kvRunEffect(const KvEffectSpec& spec, const KvEffectCall& call, void** slot, KVProgress* progress, KVPImage* in,
                KVPImage* out, const void* params, Checks&& checks, Work&& work) noexcept {
  KvFrameSpec frame = kvEffectFrame(spec.name);
  frame.entryText = spec.entryText;
  return kvRunExport(frame, progress, [&]() -> int {
    CProgMsg pm(progress);
    pm.openRange();
    if (!in || !out) throw spec.nullText;
    // The cache compares the record byte for byte: a missing record is refused.
    if (!params && spec.recordSize > 0) throw "!params_p";
    if constexpr (std::is_same_v<decltype(checks(in, out)), KvChecked>) {
      if (checks(in, out) == KvChecked::Done) {
        pm.done();
        return 1;
      }
    } else {
      checks(in, out);
    }
    const int planes = call.expectedPlanes >= 0 ? call.expectedPlanes : spec.expectedPlanes;
    if (slot && *slot && !call.otherInputChanged &&
        effectNeedsUpdate(slot, in, out, params, spec.recordSize, planes, !call.inputChangedIgnored) == 0) {
      out->memFlags &= ~KV_MEM_CHANGED;
      pm.done();
      return 1;
    }
    kv_detail::LocalState local;
    EffectState* state = slot ? static_cast<EffectState*>(*slot) : nullptr;
    const bool firstCall = state == nullptr;
    if (firstCall) {
      state = effectStateAlloc(spec.recordSize, spec.dataSize, spec.destroy);
      if (slot)
        *slot = state;
      else
        local.state = state;
    }
    kv_detail::StateInvalidator invalidate;
    invalidate.arm(state);
    effectStoreGeometry(&state->decimation, in);
    if (params && spec.recordSize > 0) std::memcpy(state->record(), params, (size_t)spec.recordSize);
    KvEffectRun run{state, firstCall, pm};
    const int rc = work(run);
    if (rc != 1) return rc;
    invalidate.disarm();
    out->memFlags |= KV_MEM_CHANGED;
    pm.done();
    return 1;
  });
}
