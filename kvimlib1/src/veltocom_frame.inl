// Template part of the entry frame (included by veltocom.h).
#pragma once

namespace kv_detail {
// Advances the caller's bar by exactly its range on every exit. The end is
// fixed at entry: the body may hand parts of the range on through the record.
class ProgressSpan {
 public:
  explicit ProgressSpan(KVProgress* p) : p_(p) {
    if (p_) {
      end_ = (int32_t)((int64_t)p_->current + p_->range);
      if (p_->max < end_) p_->max = end_;
    }
  }
  ~ProgressSpan() {
    if (p_) p_->current = end_;
  }
  ProgressSpan(const ProgressSpan&) = delete;
  ProgressSpan& operator=(const ProgressSpan&) = delete;

 private:
  KVProgress* p_;
  int32_t end_ = 0;
};
}  // namespace kv_detail

template <typename Body>
int kvRunExport(const KvFrameSpec& spec, KVProgress* progress, Body&& body) noexcept {
  if (spec.entryLine) kvAppendErrMsg(spec.entryText ? spec.entryText : spec.name);
  unsigned char busyAtEntry = kvBusyFlag.load();
  if (spec.busy == KvBusyMode::TestAndSet) {
    if (kvBusyFlag.exchange(1) != 0) {
      kvTimerStart();
      return 1;
    }
    kvTimerStart();
  }
  int rc;
  bool cancelled = false;
  {
    kv_detail::ProgressSpan span(progress);
    try {
      rc = body();
      cancelled = rc == 0;
    } catch (...) {
      rc = kvHandleCurrentException(spec);
    }
  }
  if (spec.busy == KvBusyMode::TestAndSet)
    kvBusyFlag.store(0);
  else if (spec.busy == KvBusyMode::Preserve)
    kvBusyFlag.store(busyAtEntry);
  if (spec.closingLine && (spec.closingLineOnCancel || !cancelled))
    kvAppendErrMsgf("TIME END: %f\n", kvTimerElapsed());
  return rc;
}
