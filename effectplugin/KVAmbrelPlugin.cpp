// The plug-in object, its effect table, the interface operations and the
// mapping of library results to step results.

#include "KVAmbrelPlugin.h"

#include "KVAdapterFrame.h"
#include "KVEffectParamNames.h"
#include "KVImagingLibraryPath.h"
#include "kvimlib.h"
#include "kvimlibScreen.h"

namespace {
// Turns an effect identifier into a call of its adapter and keeps the state that outlives one
// call: the parameter map, the context slots, the image records and the library handles. A caller
// takes the map from libParamsMap, edits it in place and then calls applyEffect, whose adapter
// reads the edited values. The operations here that need the library go through openLibrary and
// look their export up again on each call.
const QString AMBREL = QStringLiteral("m5ambrel");
const QString CURVE = QStringLiteral("m5curve");
const QString VIGNETTE = QStringLiteral("m5vignette");
const QString FINISH = QStringLiteral("m5finish");
const QString BORDER = QStringLiteral("m5border");
const QString MERGE = QStringLiteral("m5merge");
const QString TONE = QStringLiteral("m5tone");
const QString DIFFUSION = QStringLiteral("m5diffusion");
const QString RGB2GRAY = QStringLiteral("m5rgb2gray");
const QString GRAY2RGB = QStringLiteral("m5gray2rgb");
const QString SELDODGE = QStringLiteral("m5seldodge");
const QString SELBURN = QStringLiteral("m5selburn");
const QString SELDETAIL = QStringLiteral("m5seldetail");
const QString SELSMOOTH = QStringLiteral("m5selsmooth");
const QString SELDODGEADJ = QStringLiteral("m5seldodgeadj");
const QString SELBURNADJ = QStringLiteral("m5selburnadj");
const QString SELDETAILADJ = QStringLiteral("m5seldetailadj");
const QString SELSMOOTHADJ = QStringLiteral("m5selsmoothadj");
const QString BRUSHOUT = QStringLiteral("m5brushout");
const QString SIMGRAIN = QStringLiteral("m5simgrain");
const QString TEMPERATURE = QStringLiteral("m5temperature");
// Has parameter names but is neither listed nor served.
const QString KVBLAYERBLEND = QStringLiteral("m5layerblend");
}  // namespace

// One served effect: its identifier and its adapter.
struct KVAmbrelPlugin::EffectRow {
  // Points at one of the strings above, so listing and lookup compare the same text.
  const QString* id;
  int (KVAmbrelPlugin::*adapter)(KVEffectPluginIO*);
};

// In the order of effectNames.
const KVAmbrelPlugin::EffectRow KVAmbrelPlugin::kEffects[] = {
    {&AMBREL, &KVAmbrelPlugin::doAmbrel},
    {&CURVE, &KVAmbrelPlugin::dokvbCurve},
    {&VIGNETTE, &KVAmbrelPlugin::doVignette},
    {&FINISH, &KVAmbrelPlugin::doFinish},
    {&BORDER, &KVAmbrelPlugin::doBorder},
    {&MERGE, &KVAmbrelPlugin::doMerge},
    {&TONE, &KVAmbrelPlugin::doTone},
    {&DIFFUSION, &KVAmbrelPlugin::doDiffusion},
    {&RGB2GRAY, &KVAmbrelPlugin::doRGB2Gray},
    {&GRAY2RGB, &KVAmbrelPlugin::doGray2RGB},
    {&SELDODGE, &KVAmbrelPlugin::doSelectiveDodge},
    {&SELBURN, &KVAmbrelPlugin::doSelectiveBurn},
    {&SELDETAIL, &KVAmbrelPlugin::doSelectiveDetail},
    {&SELSMOOTH, &KVAmbrelPlugin::doSelectiveSmooth},
    {&SELDODGEADJ, &KVAmbrelPlugin::doSelectiveDodgeAdjust},
    {&SELBURNADJ, &KVAmbrelPlugin::doSelectiveBurnAdjust},
    {&SELDETAILADJ, &KVAmbrelPlugin::doSelectiveDetailsAdjust},
    {&SELSMOOTHADJ, &KVAmbrelPlugin::doSelectiveSmoothAdjust},
    {&BRUSHOUT, &KVAmbrelPlugin::doBrushOut},
    {&SIMGRAIN, &KVAmbrelPlugin::doSimGrain},
    {&TEMPERATURE, &KVAmbrelPlugin::doTemperature},
};

// Reads AMBDLL, a global of another source file, so no plug-in object may be built before that
// string has been initialised.
KVAmbrelPlugin::KVAmbrelPlugin() : KVAmbrelPlugin(kvResolveLibraryPath(AMBDLL)) {}

// Naming a file in a QLibrary does not load it; loading waits for openLibrary. The heap record is
// value-initialised so that its memFlags claim no planes when the destructor tests them.
KVAmbrelPlugin::KVAmbrelPlugin(const QString& imagingLibraryPath)
    : QObject(nullptr),
      m_libraryPath(imagingLibraryPath),
      m_residentLibrary(imagingLibraryPath),
      m_heapImage(new KVPImage{}) {}

KVAmbrelPlugin::~KVAmbrelPlugin() {
  // Only records that own planes need the library; the others are released
  // without loading it.
  KVPImage* records[] = {&m_workImage, &m_feedbackImage, &m_eventImage, m_heapImage.get()};
  // This loop must come before the test of m_residentLoaded: deAlloc opens the library and may
  // thereby load the resident handle for the first time.
  for (KVPImage* r : records)
    if (r->memFlags & (KV_MEM_IPP | KV_MEM_MALLOC)) deAlloc(r);
  // The context slots are not released: the library owns the states in them.
  // The plug-in's own hold on the library ends here.
  if (m_residentLoaded) m_residentLibrary.unload();
}

QStringList KVAmbrelPlugin::effectNames() {
  QStringList names;
  for (const EffectRow& row : kEffects) names << *row.id;
  return names;
}

// Returns the address of the one shared map, valid as long as the plug-in lives. Asking for
// another effect resets the names both share: an "opacity" of 0.5 set for m5merge is 0 again after
// a request for m5brushout. An unknown identifier still gets the map, unchanged.
QMap<QString, float>* KVAmbrelPlugin::libParamsMap(const QString& effect) {
  kvResetEffectParams(m_params, effect.toLower());
  return &m_params;
}

// Ignores its arguments; values reach the adapters through the map that libParamsMap returns.
void KVAmbrelPlugin::updateParamValue(const QString&, double) {}

int KVAmbrelPlugin::applyEffect(const QString& effect, KVEffectPluginIO* io) {
  for (const EffectRow& row : kEffects) {
    // The comparison is exact and case-sensitive, whereas libParamsMap lowers the case first.
    if (*row.id == effect) return (this->*row.adapter)(io);
  }
  return KVSTEP_NOT_SERVED;
}

std::unique_ptr<QLibrary> KVAmbrelPlugin::openLibrary() {
  if (m_libraryPath.isEmpty()) return nullptr;
  std::unique_ptr<QLibrary> library(new QLibrary(m_libraryPath));
  if (!library->load()) return nullptr;
  // Tried again on each successful open until it works, since a failed load leaves the flag false.
  if (!m_residentLoaded) m_residentLoaded = m_residentLibrary.load();
  return library;
}

int KVAmbrelPlugin::handleImProcReturnCode(int result, QLibrary* library) {
  if (result == 1) return KVSTEP_OK;
  // QLibrary counts unload requests per object, so this gives up only the hold of the handle that
  // made the call.
  if (library) library->unload();
  return result == 0 ? KVSTEP_CANCELLED : KVSTEP_LIB_ERROR;
}

QString KVAmbrelPlugin::errorString() {
  auto library = openLibrary();
  if (!library) return QString();
  auto getErr = reinterpret_cast<getErrMsg_t>(library->resolve("getErrMsg"));
  if (!getErr) return QString();
  const char* text = getErr();
  // fromLatin1 copies the text and maps each byte to one character, so the result does not depend
  // on the library's buffer afterwards.
  return text ? QString::fromLatin1(text) : QString();
}

void KVAmbrelPlugin::deAlloc(KVPImage* image) {
  auto library = openLibrary();
  if (!library) return;
  auto reAlloc = reinterpret_cast<kvKVPImageReAlloc_t>(library->resolve("kvKVPImageReAlloc"));
  // A reallocation to zero size and zero planes is the release request, which leaves freeing to
  // the library that manages the planes.
  if (reAlloc) reAlloc(image, IMTYPE_16S, 0, 0, 0);
}

int KVAmbrelPlugin::uiFeedbackImage(KVQtImage* view, KVUIFeedbackImageType kind) {
  if (kind != KVUI_FEEDBACK_MAIN) return KVSTEP_OK;
  auto library = openLibrary();
  if (!library) return KVSTEP_OK;
  auto toScreen = reinterpret_cast<kvKVPImage2QImage_t>(library->resolve("kvKVPImage2QImage"));
  if (!toScreen) return KVSTEP_OK;
  // The caller's width and height are the capacity of its pixel buffer: an
  // image that does not fit is refused before anything is written.
  if (!view || m_feedbackImage.width > view->width || m_feedbackImage.height > view->height)
    return KVSTEP_LIB_ERROR;
  // Capacity becomes image size here, before the conversion runs. A view of 800 by 600 comes back
  // as 640 by 480 for an image of that size, so a caller reusing it must restore the capacity
  // first, or a later 800 by 600 image is refused.
  view->width = m_feedbackImage.width;
  view->height = m_feedbackImage.height;
  return handleImProcReturnCode(toScreen(nullptr, &m_feedbackImage, view), library.get());
}

bool KVAmbrelPlugin::hasAdjustableMaskOutput(const QString&) { return false; }

void KVAmbrelPlugin::setMaskFilename(const QString&) {}

void KVAmbrelPlugin::updateEvent(KVQPluginUpdateEventType type) {
  switch (type) {
    case KVQPLUGIN_EVENT_FILTER_DONE:
      // Clears only the two ownership bits, after which the destructor's test passes over this
      // record.
      m_eventImage.memFlags &= ~(KV_MEM_IPP | KV_MEM_MALLOC);
      break;
    case KVQPLUGIN_EVENT_FLAG_ON:
      m_firstFlag = true;
      break;
    case KVQPLUGIN_EVENT_FLAG_OFF:
      m_firstFlag = false;
      break;
    case KVQPLUGIN_EVENT_FINAL_STEP:
      m_secondFlag = true;
      break;
  }
}

void KVAmbrelPlugin::setCurve(const QPolygon& points, KVCurveMode mode) {
  m_curve = points;
  m_curveMode = mode;
}

void KVAmbrelPlugin::setPath(const QString& path, KVQPluginPathType kind) {
  // Other kinds of path are ignored and leave the stored one as it was.
  if (kind == KVQPLUGIN_PATH_GRAIN) m_path = path;
}

int KVAmbrelPlugin::requirements() { return 1; }
