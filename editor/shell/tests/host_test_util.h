#pragma once
// The host's side of host mode in one process: the channels of one exchange
// made and filled under names of their own.

#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "IPCParams2.h"
#include "ipc_test_util.h"
#include "shell/KvHostExchange.h"
#include "shell/ipc/CKVIPC.h"

namespace hosttest {

// The bytes of an sRGB ICC profile: what a host hands over for a photo in
// sRGB.
inline std::string srgbProfile() {
  std::string bytes;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(srgb, &bytes[0], &size)) bytes.clear();
  }
  if (srgb) cmsCloseProfile(srgb);
  return bytes;
}

// The host's side of one exchange under unique channel names.
class Host {
 public:
  struct Setup {
    int width = 8, height = 5, rowBytes = 0;
    int imageType = KV_IPC_IMAGE_16BIT, grey = 0, runMode = 0;
    std::string preset;       // empty: no preset channel
    bool presetTerminated = true;
    std::string profile;      // bytes of the profile channel
    int iccSize = -1;         // -1: the profile's length
    uint64_t planeBytes = 0;  // 0: rowBytes x height
  };

  // The channels under names of their own, or under those of another Host
  // (which this one then makes anew, as a second host program would).
  explicit Host(const Setup& s, const std::string& base = ipctest::uniqueName("kvhostrun")) : base_(base) {
    const int rowBytes = s.rowBytes ? s.rowBytes : 2 * s.width;
    const uint64_t planeBytes = s.planeBytes ? s.planeBytes : uint64_t(rowBytes) * uint64_t(std::max(s.height, 1));
    name_[0] = base_ + "_param";
    for (int c = 0; c < 3; ++c) name_[1 + c] = base_ + "_plane" + std::to_string(c);
    name_[4] = base_ + "_icc";
    name_[5] = base_ + "_preset";
    lockName_ = base_ + "_lock";
    names.param = name_[0].c_str();
    for (int c = 0; c < 3; ++c) names.plane[c] = name_[1 + c].c_str();
    names.profile = name_[4].c_str();
    names.preset = name_[5].c_str();
    names.lock = lockName_.c_str();

    param = std::make_unique<CKVIPC<IPCParams2>>(names.param, 1);
    for (int c = 0; c < 3; ++c) planes[c] = std::make_unique<CKVIPC<unsigned char>>(names.plane[c], planeBytes);
    profile = std::make_unique<CKVIPC<unsigned char>>(names.profile, s.profile.empty() ? 1 : s.profile.size());
    if (!s.profile.empty()) std::memcpy(profile->getDataPtr(), s.profile.data(), s.profile.size());
    if (!s.preset.empty()) {
      preset = std::make_unique<CKVIPC<char>>(names.preset, s.preset.size() + (s.presetTerminated ? 1 : 0));
      std::memcpy(preset->getDataPtr(), s.preset.c_str(), s.preset.size() + (s.presetTerminated ? 1 : 0));
    }
    IPCParams2& r = rec();
    std::memset(&r, 0, sizeof r);
    r.result = 77;  // never written by the editor when it must not write
    r.runMode = uint8_t(s.runMode);
    r.width = s.width;
    r.height = s.height;
    r.rowBytes = rowBytes;
    r.imageType = s.imageType;
    r.isGrey = s.grey;
    r.iccSize = s.iccSize >= 0 ? s.iccSize : int(s.profile.size());
    r.hasPreset = s.preset.empty() ? 0 : 1;
    r.params.regions = 3.5;
    for (int c = 0; c < 3; ++c)
      for (uint64_t i = 0; i < planeBytes; ++i) planes[c]->getDataPtr()[i] = uint8_t(i * 7 + c);
  }

  // The exchange's lock file goes with the host (the claims end first).
  ~Host() { ::unlink(ipctest::segmentPath(lockName_).c_str()); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IPCParams2& rec() { return *param->getDataPtr(); }
  const std::string& base() const { return base_; }
  std::string text() { return std::string(rec().errText, strnlen(rec().errText, sizeof rec().errText)); }
  void damageGuard(int plane) { planes[plane]->getDataPtr()[planes[plane]->getCount() + KV_IPC_GUARD_BYTES - 1] = 0; }
  bool segmentsLeft() const {
    for (const std::string& n : name_)
      if (ipctest::exists(ipctest::segmentPath(n)) || ipctest::exists(ipctest::infoPath(n))) return true;
    return false;
  }

  kvhost::ChannelNames names;
  std::unique_ptr<CKVIPC<IPCParams2>> param;
  std::unique_ptr<CKVIPC<unsigned char>> planes[3], profile;
  std::unique_ptr<CKVIPC<char>> preset;

 private:
  std::string base_;
  std::string name_[6];
  std::string lockName_;
};

}  // namespace hosttest
