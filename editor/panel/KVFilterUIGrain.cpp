// Film-stock presets of the list "Grain" and the preview images (a grain
// sample or a mask) the engine hands in for the "maskpreview" frame.

#include <QImage>

#include "KVFilterUI.h"
#include "KVVisualFeedbackFrame.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

struct FilmStock {
  const char* name;  // compared exactly, never translated
  float size;
  float contrast;
};

constexpr FilmStock kFilmStocks[] = {
    {"Efke KB 25", 22.0f, 1.0f},
    {"Efke KB 50", 28.0f, 1.0f},
    {"Efke KB 100", 32.5f, 1.25f},
    {"Fomapan Profiline 100", 32.5f, 1.25f},
    {"Fuji Neopan Acros 100", 32.5f, 1.25f},
    {"Fuji Neopan Presto 400", 40.0f, 1.5f},
    {"Ilford Delta 3200", 45.0f, 1.75f},
    {"Ilford PanF Plus 50", 28.0f, 1.0f},
    {"Kentmere 100", 32.5f, 1.25f},
    {"Kodak TMaxPro 100", 32.5f, 1.25f},
    {"Kodak TMaxPro 3200", 45.0f, 1.75f},
    {"Rollei Pan 25", 22.0f, 1.0f},
    {"Kodak TriX 400", 40.0f, 1.5f},
    {"Kodak Pro PlusX 125", 32.5f, 1.25f},
    {"Kodak Pro BW400CN 400", 40.0f, 1.5f},
    {"Kodak TMax Pro 400", 40.0f, 1.5f},
    {"Ilford XP2 Super 400", 40.0f, 1.5f},
    {"Ilford HP5 Plus 400", 40.0f, 1.5f},
    {"Ilford FP4 Plus 125", 32.5f, 1.25f},
    {"Kentmere 400", 40.0f, 1.5f},
    {"Ilford Delta Pro 400", 40.0f, 1.5f},
};

// Any other text.
constexpr FilmStock kOtherStock = {"", 40.0f, 1.5f};

const FilmStock& filmStock(const QString& choice) {
  for (const FilmStock& stock : kFilmStocks)
    if (choice == QLatin1String(stock.name)) return stock;
  return kOtherStock;
}

}  // namespace

void KVFilterUI::checkForGrain(const QString& group, const QString& param, const QString& choice) {
  if (param != QLatin1String("Grain")) return;
  const FilmStock& stock = filmStock(choice);
  const struct {
    const char* name;
    float value;
  } sliders[] = {{"Grain Contrast", stock.contrast}, {"Grain Size", stock.size}};
  for (const auto& slider : sliders) {
    const QString key = engine->effect()->getKeyForParam(QLatin1String(slider.name));
    updateWidget(group, key, QLatin1String(KVParamKind::kSlider), double(slider.value));
    if (KVFilterParamDetails* d = paramRecord(groupRecord(group), QLatin1String(slider.name))) d->value = slider.value;
  }
}

namespace {

KVVisualFeedbackFrame* previewFrame(const KVFilterUI& panel) {
  if (!panel.hasMaskPreview) return nullptr;
  return qobject_cast<KVVisualFeedbackFrame*>(panel.widgetMap.value(QStringLiteral("maskpreview")).data());
}

}  // namespace

void KVFilterUI::doGrainPreview(QImage* image, const QString& /*name*/) {
  KVVisualFeedbackFrame* frame = previewFrame(*this);
  if (!frame) return;
  frame->setImage(image, false);  // the middle third, unscaled
  frame->update();
}

void KVFilterUI::doMaskPreviews(QImage* image, const QString& name) {
  // The mask preview of the group named (the tool group whose mask it is),
  // else the panel's last one.
  KVVisualFeedbackFrame* frame = nullptr;
  if (const KVFilterParamGroup* group = engine->uiGroups().value(name, nullptr))
    for (auto p = group->params.constBegin(); p != group->params.constEnd() && !frame; ++p)
      if (kvIsParamKind(p.value().type, "maskpreview"))
        frame = qobject_cast<KVVisualFeedbackFrame*>(widgetMap.value(name + p.key()).data());
  if (!frame) frame = previewFrame(*this);
  if (!frame) return;
  // The whole picture, fitted; a whole-image mask is made small once here.
  if (image && (image->width() > frame->width() || image->height() > frame->height())) {
    QImage small = image->scaled(frame->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    frame->setImage(&small, true);
  } else {
    frame->setImage(image, true);
  }
  frame->update();
}
