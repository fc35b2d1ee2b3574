// Template part of the creative-effect frame (included by effecta.h).
#pragma once

namespace effecta {

template <typename Body>
int kvRunCreative(const KvCreativeSpec& spec, KVProgress* progress, Body&& body) noexcept {
  KVProgress* record = spec.span ? progress : nullptr;
  KvFrameSpec frame{spec.name, spec.guarded, spec.guarded ? KvBusyMode::TestAndSet : KvBusyMode::Preserve, true,
                    spec.handlers};
  frame.closingLineOnCancel = spec.cancel == KvCancelExit::Full;
  return kvRunExport(frame, record, [&]() -> int {
    KvCreativeRun run{CProgMsg(record)};
    run.progress.openRange();
    const int rc = body(run);
    if (rc == 0) {
      if (spec.cancel == KvCancelExit::Full) run.progress.done();
      return 0;
    }
    if (run.doneOnExit) run.progress.done();
    return rc;
  });
}

}  // namespace effecta
