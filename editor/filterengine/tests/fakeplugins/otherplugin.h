#pragma once
// A Qt plug-in that serves some other interface: the engine must skip it.

#include <QObject>

class KVFakeOtherInterface {
 public:
  virtual ~KVFakeOtherInterface() {}
  virtual int answer() = 0;
};

#define KVFakeOtherInterface_iid "com.veltolabs.test.KVFakeOtherInterface/1.0"
Q_DECLARE_INTERFACE(KVFakeOtherInterface, KVFakeOtherInterface_iid)

class KVFakeOtherPlugin : public QObject, public KVFakeOtherInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID KVFakeOtherInterface_iid)
  Q_INTERFACES(KVFakeOtherInterface)

 public:
  int answer() override { return 42; }
};
