/*
 * Receives the calls by which a filter script declares its panel and reads back values, image size
 * and centre points. Declarations and value reads first note their name through enter(), then do
 * nothing once m_status holds a failure, so one error silences the rest until clear() resets it.
 * Groups and parameters live in m_model, and findParam() is the shared way to reach a parameter.
 * Image size and the current centre come from the engine, while translations, special values and
 * past centre points are kept here.
 */
#include "KVEffect.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "KVFiltersAndEffectsModule.h"

namespace {

constexpr int kStatusOk = KVFE_RESULT_OK;
// In per cent, so the middle of the image whatever its size.
constexpr int kCentreDefault = 50;

}  // namespace

// The object has no Qt parent, so its creator must see to its deletion. The engine may be null,
// and the methods that use it check for that.
KVEffect::KVEffect(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

// The step records this object made are given back with it.
KVEffect::~KVEffect() { freeStepOutputs(); }

// ---- life cycle ------------------------------------------------------------------

void KVEffect::clear() {
  // Resetting m_status is what lets the declaring calls work again after a failure. The
  // assignments here do not touch the translations, the special values or the recorded centre
  // points.
  clearCashedImages();
  m_model.clear();
  m_currentEffect.clear();
  m_paramMap = nullptr;
  m_usedPlugins.clear();
  m_status = kStatusOk;
  m_statusReason.clear();
  m_specialCase = 0;
  m_phase = QLatin1String(kPhaseSetup);
  m_lastCall.clear();
}

// The descriptive fields are copied into m_info at the time of the call and a copy is returned, so
// a later change to a field shows up only after calling this again.
KVFilterInfo KVEffect::filterInfo() {
  m_info.filtername = m_filtername;
  m_info.provider = m_provider;
  m_info.url = m_url;
  m_info.email = m_email;
  m_info.about = m_about;
  m_info.genres = m_genres;
  m_info.effectsused = m_effectsused;
  m_info.allowtuning = m_allowtuning;
  m_info.formatsupport = m_formatsupport;
  m_info.needsInputMask = m_needsInputMask;
  m_info.zoomsupport = m_zoomsupport;
  m_info.priority = m_priority;
  return m_info;
}

// ---- entry and errors --------------------------------------------------------------

void KVEffect::enter(const char* slot) {
  // Callers do this before they test the status, so the last call named in an error text is
  // current even when the call itself is then refused. The phase moves to the run phase at
  // prepareEffect and stays there until clear().
  m_lastCall = QLatin1String(slot);
  if (m_lastCall == QLatin1String("prepareEffect")) m_phase = QLatin1String(kPhaseRun);
}

QString KVEffect::scriptErrorText(const QString& item) const {
  return QStringLiteral("Filter Parameter Mismatch For Effect: ") + m_currentEffect + QStringLiteral("\n") +
         QStringLiteral("In filter function:") + m_phase + QStringLiteral("() ") + QStringLiteral("Last call: ") +
         m_lastCall + QStringLiteral("\n") + item + QStringLiteral(" not found !");
}

// Keeps the first failure and its reason and drops later ones. Unlike reportScriptError() it shows
// no message box.
void KVEffect::fail(int code, const QString& reason) {
  if (m_status != kStatusOk) return;
  m_status = code;
  m_statusReason = reason;
}

void KVEffect::reportScriptError(int code, const QString& item) {
  // The first failure is what the run reports; a later one only adds its box.
  if (m_status == kStatusOk) m_status = code;
  KVFiltersAndEffectsModule::message(QMessageBox::Information, m_filtername, scriptErrorText(item));
}

// ---- panel description ---------------------------------------------------------------

void KVEffect::addUICategory(const QString& aCatName, const QString& aCatTooltip) {
  enter("addUICategory");
  if (m_status != kStatusOk) return;
  if (aCatName.isEmpty()) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, aCatName);
    return;
  }
  m_model.addCategory(aCatName, aCatTooltip);
}

void KVEffect::addUIGroup(const QString& aGroupName, const QString& aGroupTooltip, bool aSavePreset,
                          bool aNeedsUndo) {
  enter("addUIGroup");
  if (m_status != kStatusOk) return;
  if (aGroupName.isEmpty()) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, aGroupName);
    return;
  }
  m_model.addGroup(aGroupName, aGroupTooltip, aSavePreset, aNeedsUndo);
}

void KVEffect::addUIGroup(const QString& aCategory, const QString& aGroupName, const QString& aGroupTooltip,
                          bool aSavePreset, bool aNeedsUndo) {
  enter("addUIGroup");
  if (m_status != kStatusOk) return;
  KVFilterParamCategory* category = m_model.category(aCategory);
  // A group that names its category needs that category declared beforehand; an unknown name is a
  // script error.
  if (!category) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, aCategory);
    return;
  }
  m_model.addGroup(aGroupName, aGroupTooltip, aSavePreset, aNeedsUndo, category);
}

void KVEffect::addParameter(const QString& aParentGp, const QString& aParamName, const QString& aType,
                            const QString& aParamTooltip) {
  enter("addParameter");
  if (m_status != kStatusOk) return;
  if (!m_model.addParameter(aParentGp, aParamName, aType, aParamTooltip))
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, aParentGp);
}

// Finds the group, then turns the parameter's name into its key in that group. A missing group, an
// empty key and an unknown key are reported here, so callers just return on null. The pointer
// leads into the group's own container, so use it at once and do not keep it across later
// declarations.
KVFilterParamDetails* KVEffect::findParam(const QString& group, const QString& param) {
  KVFilterParamGroup* record = m_model.group(group);
  if (!record) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, group);
    return nullptr;
  }
  const QString key = m_model.getKeyForParam(param);
  auto it = key.isEmpty() ? record->params.end() : record->params.find(key);
  if (it == record->params.end()) {
    reportScriptError(KVFE_RESULT_SCRIPT_ERROR, param);
    return nullptr;
  }
  return &it.value();
}

void KVEffect::setParameter(const QString& aParentGp, const QString& aParamName, float aMin, float aMax,
                            float aDefault, const QString& aFormat) {
  enter("setParameter");
  if (m_status != kStatusOk) return;
  KVFilterParamDetails* param = findParam(aParentGp, aParamName);
  if (!param) return;
  param->min = aMin;
  param->max = aMax;
  param->value = aDefault;
  param->defaultValue = aDefault;
  param->format = aFormat;
  // The numeric form wipes any special type, so a script must call setSpecial() after
  // setParameter(), not before it.
  param->specialType.clear();
}

void KVEffect::setParameter(const QString& aParentGp, const QString& aParamName, const QStringList& aChoiceList,
                            const QString& aDefaultChoice, const QString& aFormat) {
  enter("setParameter");
  if (m_status != kStatusOk) return;
  KVFilterParamDetails* param = findParam(aParentGp, aParamName);
  if (!param) return;
  // The list form leaves the numeric fields and the special type as they were, and it does not
  // check that the default is one of the choices.
  param->choiceList = aChoiceList;
  param->choice = aDefaultChoice;
  param->defaultChoice = aDefaultChoice;
  param->format = aFormat;
}

void KVEffect::setSpecial(const QString& aParentGp, const QString& aParamName, const QString& aSpecialType) {
  enter("setSpecial");
  if (m_status != kStatusOk) return;
  KVFilterParamDetails* param = findParam(aParentGp, aParamName);
  if (param) param->specialType = aSpecialType;
}

// ---- values ------------------------------------------------------------------------------

float KVEffect::value(const QString& aGroup, const QString& aParam) {
  enter("value");
  if (m_status != kStatusOk) return 0.0f;
  const KVFilterParamDetails* param = findParam(aGroup, aParam);
  // A failed lookup gives 0 just like a real value of 0; the status tells them apart.
  return param ? param->value : 0.0f;
}

float KVEffect::specialValue(const QString& aSpecialCase) const { return m_specialValues.value(aSpecialCase, 0.0f); }

void KVEffect::setSpecialValue(const QString& aGroup, const QString& aSpecialParam, float aValue) {
  // Stored whatever happens next: the declaration may still fail.
  m_specialValues.insert(aSpecialParam, aValue);
  // Because this goes through addParameter(), an error text names that as the last call.
  addParameter(aGroup, aSpecialParam, QLatin1String(KVParamKind::kSpecial), QString());
}

// A colour parameter keeps its three components in the numeric fields: min holds red or hue, max
// holds green or saturation, and value holds blue or value. After setParameter() with 0.2, 0.4 and
// 0.6, asking for "Green" gives 0.4, as case is ignored. An unknown word gives 0 without an error.
float KVEffect::colorValue(const QString& aGroup, const QString& aColor, const QString& aParam) {
  enter("colorValue");
  if (m_status != kStatusOk) return 0.0f;
  const KVFilterParamDetails* param = findParam(aGroup, aParam);
  if (!param) return 0.0f;
  const QString word = aColor.toLower();
  if (word == QLatin1String("red") || word == QLatin1String("hue")) return param->min;
  if (word == QLatin1String("green") || word == QLatin1String("saturation")) return param->max;
  if (word == QLatin1String("blue") || word == QLatin1String("value")) return param->value;
  return 0.0f;
}

QString KVEffect::choice(const QString& aGroup, const QString& aParam) {
  enter("choice");
  if (m_status != kStatusOk) return QString();
  const KVFilterParamDetails* param = findParam(aGroup, aParam);
  // Asking for the choice of a parameter that is not a list gives an empty string and leaves the
  // status alone.
  if (!param || !kvIsParamKind(param->type, KVParamKind::kList)) return QString();
  return param->choice;
}

// ---- image size and centre points -------------------------------------------------------------

QPoint KVEffect::inputRegion(bool* present) const {
  // The point carries width in x and height in y. No engine, an empty list and a null first image
  // all count as no input and give (0, 0).
  const KVPImageList inputs = m_engine ? m_engine->inputImages() : KVPImageList();
  const KVPImage* first = inputs.isEmpty() ? nullptr : inputs.first();
  if (present) *present = first != nullptr;
  return first ? QPoint(first->origImInfo.width, first->origImInfo.height) : QPoint(0, 0);
}

int KVEffect::perCent(int position, int extent) {
  if (extent <= 0) return kCentreDefault;
  // Multiplying in 64 bits before dividing avoids overflow for large positions. The result is cut,
  // not rounded: 1999 of 6000 gives 33.
  return static_cast<int>(static_cast<qint64>(position) * 100 / extent);
}

int KVEffect::width() {
  enter("width");
  bool present = false;
  const QPoint region = inputRegion(&present);
  // Without an input image the size reads as 1 rather than 0, so a script may still divide by it.
  return present ? region.x() : 1;
}

int KVEffect::height() {
  enter("height");
  bool present = false;
  const QPoint region = inputRegion(&present);
  return present ? region.y() : 1;
}

int KVEffect::centerPtX() {
  enter("centerPtX");
  const int x = perCent(m_engine ? m_engine->centerPointX : 0, inputRegion().x());
  // Zero per cent counts as no point set and becomes the middle. On a width of 6000, position 59
  // therefore reads as 50 and position 60 as 1.
  return x == 0 ? kCentreDefault : x;
}

int KVEffect::centerPtY() {
  enter("centerPtY");
  const int y = perCent(m_engine ? m_engine->centerPointY : 0, inputRegion().y());
  return y == 0 ? kCentreDefault : y;
}

int KVEffect::previousCenterPtX(int aPosition) const {
  // Index 0 is the newest point; an index outside the list gives the middle.
  return aPosition >= 0 && aPosition < m_centrePoints.size() ? m_centrePoints.at(aPosition).x() : kCentreDefault;
}

int KVEffect::previousCenterPtY(int aPosition) const {
  return aPosition >= 0 && aPosition < m_centrePoints.size() ? m_centrePoints.at(aPosition).y() : kCentreDefault;
}

void KVEffect::recordCenterPoint(int aPtX, int aPtY) {
  const QPoint region = inputRegion();
  // Kept in per cent, so the points do not depend on the pixel size of a later image. Prepending
  // moves older points up by one index. A 0 is stored as it is here, unlike in centerPtX().
  m_centrePoints.prepend(QPoint(perCent(aPtX, region.x()), perCent(aPtY, region.y())));
}

void KVEffect::setCenterPoint(int aPtX, int aPtY) {
  if (!m_engine) return;
  // The engine holds pixels, which centerPtX() and centerPtY() convert on reading. This does not
  // add to the recorded points.
  m_engine->centerPointX = aPtX;
  m_engine->centerPointY = aPtY;
}

int KVEffect::focalPlane() {
  enter("focalPlane");
  return m_engine ? m_engine->focalPlanePosition : 0;
}

// ---- translations ----------------------------------------------------------------------------------

void KVEffect::setName(const QString& aText, const QString& aTrText) { m_translations.insert(aText, aTrText); }

void KVEffect::setName(const QString& /*aCatName*/, const QString& aText, const QString& aTrText) {
  // The category is ignored, so a text has one translation for the whole filter and the latest one
  // set wins.
  m_translations.insert(aText, aTrText);
}

void KVEffect::setName(const QString& /*aGrpName*/, const QStringList& aTextList, const QStringList& aTrTextList) {
  // Entries are paired by index, so the lengths are checked before anything is stored; unequal
  // lists add no translation at all.
  if (aTextList.size() != aTrTextList.size()) {
    reportScriptError(KVFE_RESULT_TRANSLATION_LISTS, QStringLiteral("Unequal translation list in script"));
    return;
  }
  for (int i = 0; i < aTextList.size(); ++i) m_translations.insert(aTextList.at(i), aTrTextList.at(i));
}

QString KVEffect::getTranslationFor(const QString& text) const {
  // The script's own translation is used while the run has no failure. An entry equal to its
  // source text counts as untranslated and falls through to Qt's translator, which returns the
  // source text when it has none either.
  if (m_status == kStatusOk) {
    const auto it = m_translations.constFind(text);
    if (it != m_translations.constEnd() && *it != text) return *it;
  }
  return QCoreApplication::translate(kTranslationContext, text.toUtf8().constData());
}
