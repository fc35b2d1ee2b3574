#pragma once
// A test fixture over PanelHarness for the control handler tests: builds a
// panel from a script body, ran once so the effect object names the
// stand-in plug-in's effect, and reaches records, controls, runs and the
// plug-in's recorded calls by name.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <QString>
#include <QVariant>

#include <memory>

#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "panel_test_support.h"

namespace paneltest {

class PanelTest : public ::testing::Test {
 protected:
  // Builds the panel and runs the effect once; runs() counts from there.
  void start(const QString& setup) {
    h = std::make_unique<PanelHarness>(true, setup);
    h->build();
    h->panel().doFilter(false);
    h->panel().throttleTimer->stop();
    h->steps().log.clear();
    signaled = std::make_unique<QSignalSpy>(&h->engine(), &KVFiltersAndEffectsModule::filterUISignaled);
    announced = std::make_unique<QSignalSpy>(&h->engine(), &KVFiltersAndEffectsModule::filterUIUpdated);
  }

  KVFilterUI& p() { return h->panel(); }
  KVEffect* effect() { return h->engine().effect(); }
  QString pkey(const char* name) { return effect()->getKeyForParam(QLatin1String(name)); }
  KVFilterParamDetails& record(const char* group, const char* name) {
    return h->engine().uiGroups().value(QLatin1String(group))->params[pkey(name)];
  }
  template <class T>
  T* at(const char* group, const char* name) {
    return qobject_cast<T*>(p().widgetMap.value(QLatin1String(group) + pkey(name)).data());
  }
  // Effect runs since start().
  int runs() const { return h->steps().log.size(); }
  QVariant plugin(const char* property) { return fakePlugin()->property(property); }
  int pluginCount(const char* property) { return plugin(property).toInt(); }

  std::unique_ptr<PanelHarness> h;
  std::unique_ptr<QSignalSpy> signaled;   // the engine's filterUISignaled
  std::unique_ptr<QSignalSpy> announced;  // the engine's filterUIUpdated
};

}  // namespace paneltest
