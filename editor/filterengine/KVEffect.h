#pragma once
// The script-visible effect object, published to every effect script as the
// global `KV`. This file holds the part the filter engine relies on: the
// effect's twelve properties, its run status, the final-apply flag, the
// parameter model and the plug-ins its steps used. The description slots,
// value reads, translations, centre points and effect steps are added on top
// of it; they report through setStatus and record each plug-in they apply
// with addUsedPlugin.

#include <QMap>
#include <QObject>
#include <QScriptable>
#include <QString>
#include <QStringList>

#include "KVFilterParams.h"

class KVEffectInterface;
class KVFiltersAndEffectsModule;

class KVEffect : public QObject, public QScriptable {
  Q_OBJECT
  Q_PROPERTY(QString filtername READ getFiltName WRITE setFiltName)
  Q_PROPERTY(QString provider READ getFiltProvider WRITE setFiltProvider)
  Q_PROPERTY(QString about READ getAboutFilt WRITE setAboutFilt)
  Q_PROPERTY(int formatsupport READ getFormatSupport WRITE setFormatSupport)
  Q_PROPERTY(QStringList effectsused READ getEffectsUsed WRITE setEffectsUsed)
  Q_PROPERTY(QStringList genres READ getGenres WRITE setGenres)
  Q_PROPERTY(bool allowtuning READ getAllowTuning WRITE setAllowTuning)
  Q_PROPERTY(QString url READ getProviderURL WRITE setProviderURL)
  Q_PROPERTY(QString email READ getProviderEmailAddr WRITE setProviderEmailAddr)
  Q_PROPERTY(bool needsInputMask READ getNeedsInputMask WRITE setNeedsInputMask)
  Q_PROPERTY(int zoomsupport READ getZoomSupport WRITE setZoomSupport)
  Q_PROPERTY(int priority READ getPriority WRITE setPriority)

 public:
  explicit KVEffect(KVFiltersAndEffectsModule* engine);
  ~KVEffect() override;

  KVFiltersAndEffectsModule* engine() const { return m_engine; }

  // Properties.
  QString getFiltName() const { return m_filtername; }
  void setFiltName(const QString& v) { m_filtername = v; }
  QString getFiltProvider() const { return m_provider; }
  void setFiltProvider(const QString& v) { m_provider = v; }
  QString getAboutFilt() const { return m_about; }
  void setAboutFilt(const QString& v) { m_about = v; }
  int getFormatSupport() const { return m_formatsupport; }
  void setFormatSupport(int v) { m_formatsupport = v; }
  QStringList getEffectsUsed() const { return m_effectsused; }
  void setEffectsUsed(const QStringList& v) { m_effectsused = v; }
  QStringList getGenres() const { return m_genres; }
  void setGenres(const QStringList& v) { m_genres = v; }
  bool getAllowTuning() const { return m_allowtuning; }
  void setAllowTuning(bool v) { m_allowtuning = v; }
  QString getProviderURL() const { return m_url; }
  void setProviderURL(const QString& v) { m_url = v; }
  QString getProviderEmailAddr() const { return m_email; }
  void setProviderEmailAddr(const QString& v) { m_email = v; }
  bool getNeedsInputMask() const { return m_needsInputMask; }
  void setNeedsInputMask(bool v) { m_needsInputMask = v; }
  int getZoomSupport() const { return m_zoomsupport; }
  void setZoomSupport(int v) { m_zoomsupport = v; }
  int getPriority() const { return m_priority; }
  void setPriority(int v) { m_priority = v; }

  // 1 while no error happened, else the code of the first failure; the
  // engine returns it as the result of a run.
  int status() const { return m_status; }
  void setStatus(int status) { m_status = status; }

  // The engine's final full-size apply; nothing sets it back.
  bool isFinal() const { return m_final; }
  void setFinal(bool on) { m_final = on; }

  // Plug-ins the steps applied since the last clear, by effect name.
  QMap<QString, KVEffectInterface*> plugins() const { return m_usedPlugins; }
  void addUsedPlugin(const QString& effect, KVEffectInterface* plugin) { m_usedPlugins.insert(effect, plugin); }

  // Resets the object for a new "setupFilter()": step state and cached step
  // images, the parameter model, the used plug-ins, status 1. Properties and
  // the final flag are kept.
  void clear();
  // Frees the cached step outputs and resets the step state.
  void clearCashedImages();

  // The parameter model.
  KVFilterParamModel& model() { return m_model; }
  const KVFilterParamModel& model() const { return m_model; }
  KVFilterParamGroupMap groups() const { return m_model.groups(); }
  KVFilterParamCategoryMap categories() const { return m_model.categories(); }
  KVFilterParamGroupMap groupsSnapshot() { return m_model.groupsSnapshot(); }
  QString getKeyForGroup(const QString& name) const { return m_model.getKeyForGroup(name); }
  QString getKeyForParam(const QString& name) const { return m_model.getKeyForParam(name); }

  // Copies the properties into the effect's description and returns it.
  KVFilterInfo filterInfo();

 private:
  KVFiltersAndEffectsModule* m_engine;

  QString m_filtername;
  QString m_provider;
  QString m_about;
  int m_formatsupport = 0;
  QStringList m_effectsused;
  QStringList m_genres;
  bool m_allowtuning = true;
  QString m_url;
  QString m_email;
  bool m_needsInputMask = false;
  int m_zoomsupport = 0;
  int m_priority = 0;

  int m_status = 1;
  bool m_final = false;
  QMap<QString, KVEffectInterface*> m_usedPlugins;
  KVFilterParamModel m_model;
  KVFilterInfo m_info;
};
