// Parameter updates from outside the effect script: panel tool signals,
// picked points, presets, the host's parameter block and undo. Each update
// marks the cached results stale first, finds the record in the current
// effect's groups, writes a changed copy back under the same key and tells
// the panel. Values that are not one number travel as texts that begin with
// a prefix word ("RGB", "HSV", "POS", "FOCUS", "CURVE").

#include <QPolygon>
#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "KVEffect.h"
#include "KVFiltersAndEffectsModule.h"

namespace {

const QString kColorBtn = QStringLiteral("colorbtn");

// Truncation toward zero that stays defined for every double: NaN gives 0,
// values beyond the int range give its ends.
int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

KVFilterParamGroup* findGroup(KVFiltersAndEffectsModule& engine, const QString& group) {
  const KVFilterParamGroupMap groups = engine.uiGroups();
  const auto it = groups.constFind(group);
  return it == groups.constEnd() ? nullptr : it.value();
}

// The key of param's record, the text as passed first, then its key; empty
// when neither names a record.
QString findTextFirst(KVFiltersAndEffectsModule& engine, const KVFilterParamGroup& g, const QString& param) {
  if (g.params.contains(param)) return param;
  const QString key = engine.effect()->getKeyForParam(param);
  return !key.isEmpty() && g.params.contains(key) ? key : QString();
}

// The key of the display name param, when the group holds it; else empty.
QString findNameOnly(KVFiltersAndEffectsModule& engine, const KVFilterParamGroup& g, const QString& param) {
  const QString key = engine.effect()->getKeyForParam(param);
  return !key.isEmpty() && g.params.contains(key) ? key : QString();
}

// The key of the display name first, then the text as passed.
QString findNameFirst(KVFiltersAndEffectsModule& engine, const KVFilterParamGroup& g, const QString& param) {
  const QString key = findNameOnly(engine, g, param);
  if (!key.isEmpty()) return key;
  return g.params.contains(param) ? param : QString();
}

bool panelTold(KVFiltersAndEffectsModule& engine) { return !engine.isThumbnailMode() && engine.filterUI(); }

// The text up to the first ch (all of it when there is none); rest keeps
// what follows ch.
QString takeUntil(QString& rest, QChar ch) {
  const int at = rest.indexOf(ch);
  QString part;
  if (at < 0) {
    part = rest;
    rest.clear();
  } else {
    part = rest.left(at);
    rest = rest.mid(at + 1);
  }
  return part;
}

// The inside of a value text after its four-character prefix ("RGB(",
// "HSV(", "POS("): an optional second "(" dropped, blanks trimmed, the
// closing bracket dropped. False when it holds no ",".
bool valueTextBody(const QString& text, QString& body) {
  body = text.mid(4);
  if (body.startsWith(QLatin1Char('('))) body.remove(0, 1);
  body = body.trimmed();
  body.chop(1);
  return body.contains(QLatin1Char(','));
}

// The three parts of a three-number text; with one "," the second part
// also stands for the third.
bool splitThree(const QString& text, QString parts[3]) {
  QString rest;
  if (!valueTextBody(text, rest)) return false;
  parts[0] = takeUntil(rest, QLatin1Char(','));
  if (rest.contains(QLatin1Char(','))) {
    parts[1] = takeUntil(rest, QLatin1Char(','));
    parts[2] = rest;
  } else {
    parts[1] = rest;
    parts[2] = rest;
  }
  return true;
}

int readInt(const QString& text) { return text.trimmed().toInt(); }
double readDouble(const QString& text) { return text.trimmed().toDouble(); }
float readFloat(const QString& text) { return text.trimmed().toFloat(); }

// A colour's three numbers go into min, max and value; the panel is told.
void storeColour(KVFiltersAndEffectsModule& engine, KVFilterParamGroup& g, const QString& group, const QString& key,
                 double a, double b, double c) {
  KVFilterParamDetails d = g.params.value(key);
  d.min = static_cast<float>(a);
  d.max = static_cast<float>(b);
  d.value = static_cast<float>(c);
  g.params.insert(key, d);
  if (panelTold(engine)) engine.filterUI()->updateWidget(group, key, kColorBtn, a, b, c);
}

// "RGB(r, g, b)": min, max, value = red, green, blue.
void updateColorValues(KVFiltersAndEffectsModule& engine, const QString& group, const QString& param,
                       const QString& text) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g) return;
  const QString key = findNameFirst(engine, *g, param);
  if (key.isEmpty()) return;
  QString parts[3];
  if (!splitThree(text, parts)) return;
  storeColour(engine, *g, group, key, readInt(parts[0]), readInt(parts[1]), readInt(parts[2]));
}

// "HSV(h, s, v)" in thousandths: min, max, value = h, s, v / 1000.
void updateHSVColorValues(KVFiltersAndEffectsModule& engine, const QString& group, const QString& param,
                          const QString& text) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g) return;
  const QString key = findNameOnly(engine, *g, param);
  if (key.isEmpty()) return;
  QString parts[3];
  if (!splitThree(text, parts)) return;
  storeColour(engine, *g, group, key, readDouble(parts[0]) / 1000.0, readDouble(parts[1]) / 1000.0,
              readDouble(parts[2]) / 1000.0);
}

// "POS(x, y)" as fractions of the image; outside (0, 1] the centre is used.
void updateCenterPoint(KVFiltersAndEffectsModule& engine, const QString& group, const QString& param,
                       const QString& text) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g) return;
  const QString key = findNameOnly(engine, *g, param);
  if (key.isEmpty()) return;
  QString rest;
  if (!valueTextBody(text, rest)) return;
  float x = readFloat(takeUntil(rest, QLatin1Char(',')));
  float y = readFloat(rest);
  // Written so that NaN falls back too.
  if (!(x > 0.0f && x <= 1.0f && y > 0.0f && y <= 1.0f)) {
    x = 0.5f;
    y = 0.5f;
  }
  KVFilterParamDetails d = g->params.value(key);
  d.min = x;
  d.max = y;
  d.value = 0.0f;
  g->params.insert(key, d);
  // The pixel point needs the image it lies on; without one the engine's
  // point and the effect's list of points stay as they are.
  const KVPImageList inputs = engine.inputImages();
  const KVPImage* first = inputs.isEmpty() ? nullptr : inputs.first();
  if (first) {
    engine.centerPointY = truncToInt(static_cast<float>(first->origImInfo.height) * y);
    engine.centerPointX = truncToInt(static_cast<float>(first->origImInfo.width) * x);
    engine.effect()->recordCenterPoint(engine.centerPointX, engine.centerPointY);
  }
  if (panelTold(engine)) engine.filterUI()->updateWidget(group, key, d.type, 0.0);
}

// "FOCUS(v)": the engine's focal plane and the group's "Focal Plane
// Position"; the parameter carrying the text must exist.
void updateFocalPlane(KVFiltersAndEffectsModule& engine, const QString& group, const QString& param,
                      const QString& text) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g || findNameOnly(engine, *g, param).isEmpty()) return;
  QString rest = text.mid(6).trimmed();
  const float v = readFloat(takeUntil(rest, QLatin1Char(')')));
  engine.focalPlanePosition = truncToInt(v);
  KVFilterModuleInterace& fe = engine;
  fe.updateParamValue(group, QStringLiteral("Focal Plane Position"), static_cast<double>(v));
}

// The points of a curve text "CURVE((x,y),...)": at least two, on the
// 0..255 graph, x rising. Anything else is no curve (empty): a damaged
// preset then changes nothing instead of handing a made-up curve.
QPolygon curvePointsOf(const QString& text) {
  static const QRegularExpression whole(QStringLiteral(
      R"(^\s*CURVE\(\s*\(\s*\d+\s*,\s*\d+\s*\)(?:\s*,\s*\(\s*\d+\s*,\s*\d+\s*\))+\s*\)\s*$)"));
  static const QRegularExpression point(QStringLiteral(R"(\(\s*(\d+)\s*,\s*(\d+)\s*\))"));
  if (!whole.match(text).hasMatch()) return QPolygon();
  QPolygon points;
  for (auto it = point.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool okX = false, okY = false;
    const int x = m.captured(1).toInt(&okX), y = m.captured(2).toInt(&okY);
    if (!okX || !okY || x > 255 || y > 255 || (!points.isEmpty() && x <= points.last().x())) return QPolygon();
    points << QPoint(x, y);
  }
  return points;
}

// "CURVE((x,y),...)": the points go to the panel's curve, also in thumbnail
// mode, since that is how a curve reaches the effect's plug-in.
void updateCurve(KVFiltersAndEffectsModule& engine, const QString& group, const QString& param,
                 const QString& text) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g) return;
  const QString key = engine.effect()->getKeyForParam(param);
  const QPolygon points = curvePointsOf(text);
  if (points.isEmpty()) return;
  const QString name = !key.isEmpty() && g->params.contains(key) ? key : param;
  // The record keeps the text, so the block, presets and history taken
  // from the parameters carry the curve that runs.
  auto it = g->params.find(name);
  if (it != g->params.end()) it->choice = text.trimmed();
  if (engine.filterUI()) engine.filterUI()->updateCurve(group, name, QStringLiteral("curvetool"), points);
}

// The record takes the stored fields as they are: the texts the updates
// above go through round colours to whole numbers, and a point outside the
// image stands for the centre.
void restoreStoredFields(KVFiltersAndEffectsModule& engine, const QString& group, const QString& key,
                         const KVFilterParamDetails& stored) {
  KVFilterParamGroup* g = findGroup(engine, group);
  if (!g) return;
  auto it = g->params.find(key);
  if (it == g->params.end() || it->type.compare(stored.type, Qt::CaseInsensitive) != 0) return;
  it->value = stored.value;
  it->choice = stored.choice;
  if (kvIsParamKind(stored.type, KVParamKind::kColorPicker) || kvIsParamKind(stored.type, KVParamKind::kColorBtn) ||
      kvIsParamKind(stored.type, KVParamKind::kCenterSelect)) {
    it->min = stored.min;
    it->max = stored.max;
  }
}

}  // namespace

// ---- number updates ------------------------------------------------------------------------

void KVFiltersAndEffectsModule::updateParamValue(const QString& group, const QString& param, double value) {
  clearCache();
  KVFilterParamGroup* g = findGroup(*this, group);
  if (!g) return;
  const QString key = findTextFirst(*this, *g, param);
  if (key.isEmpty()) return;
  KVFilterParamDetails d = g->params.value(key);
  d.value = static_cast<float>(value);
  g->params.insert(key, d);
  if (panelTold(*this)) m_filterUI->updateWidget(group, key, d.type, value);
}

void KVFiltersAndEffectsModule::updateParamValue(const QString& group, const QString& param, int element,
                                                 double value) {
  clearCache();
  KVFilterParamGroup* g = findGroup(*this, group);
  if (!g) return;
  const QString key = findTextFirst(*this, *g, param);
  if (key.isEmpty()) return;
  KVFilterParamDetails d = g->params.value(key);
  d.value = static_cast<float>(value);
  g->params.insert(key, d);
  if (panelTold(*this)) m_filterUI->updateWidget(group, key, d.type, value, element);
}

// ---- text update -----------------------------------------------------------------------------

void KVFiltersAndEffectsModule::updateParamValue(const QString& group, const QString& param, const QString& text) {
  clearCache();
  using Parser = void (*)(KVFiltersAndEffectsModule&, const QString&, const QString&, const QString&);
  static const struct {
    const char* word;
    Parser parse;
  } kParsers[] = {{"RGB", updateColorValues},
                  {"HSV", updateHSVColorValues},
                  {"POS", updateCenterPoint},
                  {"FOCUS", updateFocalPlane},
                  {"CURVE", updateCurve}};
  for (const auto& p : kParsers) {
    if (text.contains(QLatin1String(p.word), Qt::CaseSensitive)) {
      p.parse(*this, group, param, text);
      return;
    }
  }
  KVFilterParamGroup* g = findGroup(*this, group);
  if (!g) return;
  const QString key = findTextFirst(*this, *g, param);
  if (key.isEmpty()) return;
  KVFilterParamDetails d = g->params.value(key);
  d.choice = text;
  g->params.insert(key, d);
  if (panelTold(*this)) m_filterUI->updateWidget(group, key, d.type, d.format, text);
}

// ---- group maps and kinds ----------------------------------------------------------------------

void KVFiltersAndEffectsModule::updateUIGroups(const KVFilterParamGroupMap& groups) {
  KVFilterModuleInterace& fe = *this;
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
    if (!g.value()) continue;
    const QString& group = g.key();
    for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p) {
      const KVFilterParamDetails& d = p.value();
      const QString& key = p.key();
      if (kvIsParamKind(d.type, KVParamKind::kList) || kvIsParamKind(d.type, KVParamKind::kCurveTool)) {
        fe.updateParamValue(group, key, d.choice);
      } else if (kvIsParamKind(d.type, KVParamKind::kColorPicker) ||
                 kvIsParamKind(d.type, KVParamKind::kColorBtn)) {
        fe.updateParamValue(group, key,
                            QStringLiteral("RGB(%1, %2, %3)")
                                .arg(truncToInt(d.min))
                                .arg(truncToInt(d.max))
                                .arg(truncToInt(d.value)));
      } else if (kvIsParamKind(d.type, KVParamKind::kCenterSelect)) {
        // Points are found by name (the pixel point follows them); nine
        // digits give the float back unchanged.
        fe.updateParamValue(group, d.name.isEmpty() ? key : d.name,
                            QStringLiteral("POS(%1, %2)")
                                .arg(QString::number(d.min, 'g', 9), QString::number(d.max, 'g', 9)));
      } else {
        // Sliders, specials, check boxes and every other kind carry a number.
        fe.updateParamValue(group, key, static_cast<double>(d.value));
      }
      restoreStoredFields(*this, group, key, d);
    }
  }
}

QString KVFiltersAndEffectsModule::getParamType(const QString& group, const QString& param) {
  KVFilterParamGroup* g = findGroup(*this, group);
  if (!g) return QStringLiteral("mismatch");
  const QString key = findNameOnly(*this, *g, param);
  return key.isEmpty() ? QStringLiteral("mismatch") : g->params.value(key).type;
}
