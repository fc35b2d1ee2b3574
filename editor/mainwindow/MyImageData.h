#pragma once
// The editor's image data. Between the image the editor was started on and
// the pictures on the screen it owns: the planar records handed to the
// filter engine for each kind of run (preview, selective adjustment,
// thumbnail, loupe, final), the screen images made from the engine's
// outputs, the copy of the final result back into the caller's planes, and
// the mask side (the mask the user paints, its history, brush and files).
//
// Every run takes one road: set up the input, mask and output lists, hand
// them to the engine (setupImageIO), let the engine run the current effect,
// then convert the first output into a 32-bit screen image in the monitor
// profile. The engine fills the output records; this object never
// allocates their planes itself.
//
// View modes: 0 the source image, 1 the source with the mask drawn over
// it, 3 the processed preview, 5 the mask alone.
//
// Signal and slot names are wired by name by the main window: keep them.
// Everything runs on the GUI thread; m_busy guards against re-entry from
// the event loop that the progress callback pumps.
//
// Only setup throws (KvImageDataError, whose what() is the failure text).
// Slots and the runs they start catch conversion failures, trace and report
// them, and keep the picture shown before.

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>
#include <stdexcept>

#include "KVPImage.h"
#include "KvImageData.h"

class KVFilterModuleInterace;
class KvTrimapHist;
class PresetItem;
typedef struct PaintDotState PaintDotState;
struct MaskBuffers;

// What setup throws; what() carries the text the start-up reports.
class KvImageDataError : public std::runtime_error {
 public:
  explicit KvImageDataError(const std::string& text) : std::runtime_error(text) {}
};

class MyImageData : public KvImageData {
  Q_OBJECT

 public:
  // Number of mask inputs every run receives (entries may be null).
  static constexpr int kMaskCount = 7;
  // Side of the loupe rectangle in source pixels.
  static constexpr int kLoupeWidth = 240;
  static constexpr int kLoupeHeight = 180;
  // What a run refused by the busy guard answers where the caller must tell
  // it from the engine's results.
  static constexpr int kRunRefused = -1;
  // Brush timer period while painting, in milliseconds.
  static constexpr int kBrushTimerMs = 66;

  // The window is not owned.
  explicit MyImageData(KvMainWindowInterface* mainWindow);
  ~MyImageData() override;
  MyImageData(const MyImageData&) = delete;
  MyImageData& operator=(const MyImageData&) = delete;

  // ---- the one busy guard ------------------------------------------------
  // busy() while a run is under way: one of this object's (preview,
  // selective, thumbnail, loupe, final, a mask solve) or one the engine
  // started from its panel. Their progress pumps events, and a run started
  // then would put its own records (or parameters) under the running effect.
  bool runUnderWay() const override;

  // Holds the image data busy for one run, from its set-up until its
  // records are back; not held (false) while a run is under way. The flag
  // comes down however the scope is left, a throw included, and a preview
  // refused meanwhile is rendered then.
  class BusyScope {
   public:
    explicit BusyScope(MyImageData& data);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    explicit operator bool() const { return m_held; }

   private:
    MyImageData& m_data;
    bool m_held;
  };

  // ---- construction and set-up -----------------------------------------
  // Wraps the caller's three 16-bit planes (borrowed, never freed here),
  // converts them into the source screen image, uses the window's view
  // image (not owned) and creates the parameter and mask histories.
  // Returns 0. Throws KvImageDataError "Memory allocation failure - Image
  // size too big" when the screen image cannot be had, or the library's
  // text when the first conversion fails.
  int setup(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int imageType, int width, int height,
            QImage* viewImage);

  // ---- record set-up: each leaves exactly one input and one output -------
  // ROI copy of in (rect at dec) into the preview input; outputs = [out].
  // The copy is skipped when the preview input already holds that region
  // of in at that decimation and the source has not changed since.
  void setupIOImages(KVPImage* in, KVPImage* out, QRect& rect, int dec);
  // The preview set-up: the visible region at the preview decimation.
  void setupIOImages();
  // As the preview, plus the brushed rectangle as the engine's region.
  void setupIOImagesForSelAdj(QRect& rect);
  // The preview's records back in the engine after a run on other records
  // (a preset's thumbnail, the loupe). An effect keeps one result per slot
  // and tells results apart only by the input's place and the parameters:
  // a thumbnail rendered at the preview's size with the next preset's
  // parameters would stand for that preset's preview. So the preview input
  // counts as changed until a preview run has seen it.
  void restorePreviewRecords();
  // Whole source image at dec into fresh thumbnail records (the two sizes
  // are not used).
  void setupIOImagesThumb(int unusedWidth, int unusedHeight, int dec);
  // rect of the source image at dec into fresh thumbnail records.
  void setupIOImagesLoupe(QRect rect, int dec);
  // The full-size run: the source record in, a new empty final output out.
  // releaseViews (the OK paths) also drops the stroke map and the processed
  // image; otherwise (Apply) the mask history is cleared first. The mask
  // history is deleted in both cases.
  void setupIOImagesForFinalApply(bool releaseViews);
  // The engine's region of interest: the whole image at decimation 1.
  void resetIOImageROI();

  // ---- runs ----------------------------------------------------------------
  // Preview run: the engine's result, 0 when suppressed or on re-entry.
  int doFilter(const QFileInfo& effectFile) override;
  // The full-size run on the records setupIOImagesForFinalApply set up.
  // The image data counts as busy meanwhile: the run lets events through
  // (its progress), and a preview, thumbnail or loupe run started then
  // would put its own records under the running effect.
  int doFinalFilter(const QFileInfo& effectFile);
  // Thumbnail and loupe runs on the records last set up; out receives the
  // picture on success (1). A cancelled or failed run, or an output that
  // cannot be converted, leaves out unchanged and returns the engine's
  // result (0 for an unusable output after a successful run).
  int doFilterForThumb(const QFileInfo& effectFile, PresetItem* item, QPixmap* out, bool reloadPreset);
  int doFilterForLoupe(const QFileInfo& effectFile, PresetItem* item, QPixmap* out, bool reloadPreset);
  // The loupe: window (inclusive corners, source pixels) rendered at full
  // size into out, then the preview's records back. Refused (kRunRefused,
  // out as it was) while a run is under way; else doFilterForLoupe's result.
  int renderLoupe(const QRect& window, const QFileInfo& effectFile, PresetItem* item, QPixmap* out);
  // The preset's thumbnail on the whole image, decimated to about twice the
  // window's preview size; null when busy or when no picture came out.
  QImage procPresetThumbView(PresetItem* item);
  // Decimation of a preset thumbnail for an image of width x height.
  static int thumbDecimation(int width, int height, int previewSize);
  // After a successful final run: the result into the caller's planes
  // (only when it has the source's shape; else 2008 and the planes stay
  // as they were), then the final output is released and the source
  // screen image refreshed. True when the planes received the result.
  bool copyKVPImageOutToIn();
  // The screen image of out into result when out has a size inside the
  // image: into result itself when it has out's size, else into a new
  // image that replaces it. False when nothing was made: traced, and a
  // failed conversion is reported (code 1; result may then hold part of
  // it); nothing is thrown.
  bool getOutputImage(KVPImage* out, QImage*& result);
  // rec into image through the window's colour profiles; the library's
  // result (1 success).
  int kvpImage2QImage(KVPImage* rec, QImage* image);
  // Size of the current preview region in source pixels, at 0, 0.
  QRect getOrigImageInfo();
  void prophotoToDeviceOrSRGB(uchar* src, uchar* dst);
  bool isPlanarProcessingMode() override;
  int doPreProc() override;

  // ---- view ----------------------------------------------------------------
  // Redraws rect of the view image by view mode.
  void makeViewImage(QRect& rect);
  // A null image shows nothing. Else the image is scaled into rect of the
  // window's current view image, the view mode becomes 3 and the active
  // canvas repaints rect.
  void showImageInPreview(QImage* image, QRect rect);

  // ---- mask side (bodies with the masks) ---------------------------------
  // Seven mask inputs (nulls kept), the mask image and its record (none
  // owned).
  void setMasks(QImage* mask, KVPImage* maskRec, KVPImage** list);
  void setMask(QImage* mask, KVPImage* maskRec, QVector<KVPImage*> list);
  // Fills the mask with value and the stroke map with 0.
  void resetMaskTo(int value);
  // The current mask's record is marked changed (the next run's blend
  // computes afresh).
  void markMaskChanged();
  // The end of a stroke (brush, smart brush, gradient): the preview is
  // rendered over the whole image and paintCirclesCompleted emitted; while
  // a run is under way it is taken again after the brush period.
  void finishStroke();
  // Draws mask into the 32-bit image out as grey levels; 0.
  int makeViewMask(QImage* mask, QImage* out);
  // Each keeps its value for the mask display and redraws the view over
  // the region of interest; the values have no further effect yet.
  void doMaskAdjustFeatherSize(float value);
  void doMaskAdjustStrength(float value);
  void doMaskAdjustVignetteSize(float value);
  float featherSize() const { return m_featherSize; }
  float maskStrength() const { return m_maskStrength; }
  float vignetteSize() const { return m_vignetteSize; }
  // New mask histories after an Apply released the former ones.
  void recreateMaskHist();
  // The mask history is kept per mask, by the window's brush index, so the
  // strokes of every brush can be undone: the current one becomes brush's
  // (made on first use; none between the final set-up and recreateMaskHist).
  void useMaskHistory(int brush);
  // Every mask history starts again, empty: the masks were reset.
  void restartMaskHistories();
  // The history of brush's mask; null before its first use.
  KvTrimapHist* maskHistory(int brush) const;
  // Undo (2) or redo (3) on the current mask history, without a render:
  // true when a state was restored into the mask, which is then marked
  // changed for the next run.
  bool stepMaskHistory(int type);
  // A first mask computed from the image.
  void initMask();
  // Mask files (8-bit grey TIFF with the codes 0 and 1 exchanged).
  bool saveAlpha(const QString& path);
  bool loadAlpha(const QString& path);
  // The background colour the mask displays are drawn with (red, green and
  // blue; alpha is not used).
  void setBackgroundColour(const QColor& colour);
  QColor backgroundColour() const;

  // ---- read access for the window and tests ------------------------------
  KVFilterModuleInterace* engine() const { return m_engine; }
  const QVector<KVPImage*>& inputs() const { return m_inputs; }
  const QVector<KVPImage*>& outputs() const { return m_outputs; }
  const QVector<KVPImage*>& masks() const { return m_masks; }
  KVPImage* origRec() const { return m_origRec; }
  KVPImage* maskRec() const { return m_maskRec; }
  KVPImage* finalOutRec() const { return m_finalOutRec; }
  KVPImage* previewInRec() const { return m_previewInRec; }
  KVPImage* previewOutRec() const { return m_previewOutRec; }
  KVPImage* thumbInRec() const { return m_thumbInRec; }
  KVPImage* thumbOutRec() const { return m_thumbOutRec; }
  QImage* maskImage() const { return m_mask_p; }
  QImage* strokeMap() const { return m_strokeMap_p; }
  KvTrimapHist* trimapHist() const { return m_trimapHist_p; }
  const QRect& lastOutRect() const { return m_lastOutRect; }
  const QRect& brushRect() const { return m_brushRect; }
  QTimer* brushTimer() const { return m_brushTimer; }

 signals:
  void updateView(QRect& rect);
  void trimapHistoryStatusChange(int histStatus);
  void computeStarted(int value);
  void computeCompleted(int value);
  void computeFailed(int value);
  void modeChanged(QRect& rect);
  void updateActiveView(QRect& rect);
  void filterDone();
  void floodFillCompleted();
  void paintCirclesCompleted();

 public slots:
  void modeChange(QRect& rect, int mode) override;
  void drawAlphaLine(QPoint& p0, QPoint& p1, int widht, int trValue, int mmd);
  void drawAlphaFlood(QPoint& p, int trValue);
  void setAlpha(int trValue);
  void computeGradient(QPoint& p0, QPoint& p1, int width, int p0Value, int p1Value);
  void compute(int value);
  void trimapHistoryRequest(int type);
  void requestUpdate(QRect& rect);
  void handleFilterDone(int errorCode);
  void onPaintCircle(QPoint& p, int radius, int evId, bool bReqUpd);
  void onBrushTimerExpiry();

 public:
  // ---- written directly by the main window --------------------------------
  KVFilterModuleInterace* m_engine = nullptr;  // set right after setup; not owned
  uchar m_brushValue = 255;
  bool m_filterSuppressed = false;  // set while refreshes must run no effect
  float m_brushHardness = 0.1f;
  float m_brushEdgeAwareness = 0.5f;
  float m_brushOpacity = 0.25f;
  // The window's selective brush index − 1 (−1 while brush 0 is current).
  int m_selectiveBrush = -1;

 protected:
  // One thumbnail or loupe run; tags are the trace tags of the variant.
  struct RunTags {
    const char* begin;
    const char* error;
    const char* procTrace;
  };
  int runThumbFilter(const RunTags& tags, const QFileInfo& effectFile, PresetItem* item, QPixmap* out,
                     bool reloadPreset);
  // Fresh thumbnail records with region of the source copied in; the
  // engine receives them as the next run's lists.
  void setupThumbRecords(const KVROI& region);
  // m_lastOutRect from the first output's place and size.
  void setLastOutRectFrom(const KVPImage* out);
  // Where a record cut from the source lies in it, in source pixels.
  static QRect placeInSource(const KVPImage* rec);
  // The source drawn into the view image as the preview draws a result: the
  // preview region cut at the preview decimation (the preview input's own
  // reduction), converted, and scaled into its place. So the original and
  // the processed view differ only by the effect. False when the preview
  // is not reduced (decimation 1, no region yet) or the cut fails: the
  // source's own pixels are then the view.
  bool drawSourceAsPreview();
  // Traces and reports a failed conversion met inside a slot.
  void reportConversionFailure(const char* tag);
  // Redraws the view over the region of interest and reports it.
  void redrawRoi();
  // The main window's current effect file (empty without a window).
  QFileInfo currentEffectFile() const;
  // The engine's run for the preview; a finished run has seen every mask
  // change, so the masks lose their changed flag.
  int runPreview(const QFileInfo& effectFile);
  // After a finished preview run: the preview input and the masks lose
  // their changed flag. markPreviewInputChanged: the next preview run
  // computes every step afresh.
  void previewRunSeen();
  void markPreviewInputChanged();
  // A preview refused while a run was under way, rendered once none is (on
  // the next turn of the event loop, after the run's caller is done).
  void schedulePendingPreview();

  // ---- mask side ------------------------------------------------------------
  // The smart-brush stroke solved into a matte around it, then its end.
  void endSmartStroke();
  // The mask functions' record over the source image, the mask and strokes,
  // with region as its region of interest.
  MaskBuffers maskBuffers(QImage* strokes, const QRect& region);
  // A message box with the library's error text filled into form.
  void reportMaskFailure(const QString& form);

  QImage* m_mask_p = nullptr;       // the window's mask, 8-bit indexed; not owned
  QImage* m_strokeMap_p = nullptr;  // 8-bit, image size; owned
  uchar m_maskColour[3] = {100, 100, 100};
  std::unique_ptr<KvTrimapHist> m_maskHists[kMaskCount];
  KvTrimapHist* m_trimapHist_p = nullptr;  // the current brush's, one of m_maskHists
  int m_maskHistBrush = 0;
  uchar m_levelLow = 0;
  uchar m_levelHigh = 255;
  float m_featherSize = 0.0f;
  float m_maskStrength = 0.0f;
  float m_vignetteSize = 0.0f;
  QRect m_brushRect;  // changed by the current stroke, inside m_roi
  QRect m_smartStroke;  // covered by the current smart-brush stroke
  int m_brushTop = 0;
  int m_brushLeft = 0;
  int m_brushBottom = 0;
  int m_brushRight = 0;

  // ---- records -------------------------------------------------------------
  QVector<KVPImage*> m_masks;    // mask inputs of every run; not owned
  QVector<KVPImage*> m_outputs;  // output list of the next run
  QVector<KVPImage*> m_inputs;   // input list of the next run
  KVPImage* m_origRec = nullptr;  // the caller's planes; record owned, planes borrowed
  KVPImage* m_maskRec = nullptr;  // the current mask's record; not owned
  KVPImage* m_finalOutRec = nullptr;
  KVPImage* m_previewInRec = nullptr;
  // m_previewInRec holds the source cut at m_previewInRegion.
  bool m_previewInCut = false;
  KVROI m_previewInRegion{};
  KVPImage* m_previewOutRec = nullptr;
  KVPImage* m_thumbInRec = nullptr;
  KVPImage* m_thumbOutRec = nullptr;
  // The source reduced as the preview input is, for the original view, and
  // its screen image; m_sourceView holds m_sourceViewRegion while
  // m_sourceViewCut is set (cleared when the source changes).
  KVPImage* m_sourceViewRec = nullptr;
  QImage m_sourceView;
  KVROI m_sourceViewRegion{};
  bool m_sourceViewCut = false;

  QRect m_lastOutRect;  // where the last preview output lies in source pixels
  PaintDotState* m_brushState = nullptr;  // the library's brush state
  QTimer* m_brushTimer = nullptr;         // single-shot; owned
  bool m_brushEndPending = false;         // a stroke ended while a run was under way
  bool m_previewPending = false;          // a preview was refused while a run was under way
};
