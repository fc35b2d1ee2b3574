#pragma once
// The abstract base of the editor's image data: the source image as a 32-bit
// ARGB screen image, the view image the image views show, the region of
// interest and the preview region with its decimation, the view mode, the
// parameter history and the main window it serves. A concrete image data
// processes pixels through the virtual hooks; the views learn of changes
// through the two signals. The main window connects signals and slots by
// name, so their names and argument lists are part of the interface.
//
// Rectangles have inclusive corners; the empty rectangle (left 0, top 0,
// right -1, bottom -1) in an update request stands for the whole image.

#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QRect>

#include <memory>

#include "piParam.h"

class KvMainWindowInterface;
class ParamHistory;

class KvImageData : public QObject {
  Q_OBJECT

 public:
  // The window is not owned.
  explicit KvImageData(KvMainWindowInterface* mainWindow);
  ~KvImageData() override;

  // ---- hooks of a concrete image data, with the base behaviour ----------
  // Non-zero lets the main window's pre-processing go on.
  virtual int doPreProc();
  virtual void doProc(piParam* param);
  // -1: the base processes no interleaved pixels.
  virtual int procImData(piParam* param, int type, int width, int height, uchar* in, int inRowBytes, uchar* out,
                         int outRowBytes, int extra, int unused1, int unused2);
  // A new (width / factor) x (height / factor) ARGB image holding the source
  // scaled smoothly, aspect kept; the caller owns it. Null without a source
  // image or for a factor below 1 or one that leaves no pixel.
  virtual QImage* getImageForThumbnail(int unused1, int unused2, int unused3, int& factor);
  virtual int procThumbData(piParam* param, uchar* in, uchar* out, int width, int height, int rowBytes, int extra);
  virtual bool needsPostProcess();
  virtual void doPostProcess(uchar* pixels, int bytesPerLine, int width, int height);
  virtual bool isPlanarProcessingMode();
  virtual int doFilter(const QFileInfo& effectFile) = 0;

  // ---- base set-up over the caller's pixels -----------------------------
  // The source image is a view of argbPixels (not copied); the view image is
  // made here. Returns 0.
  int setup(int width, int height, uchar* argbPixels, int bytesPerLine, uchar* srcData, int rowBytes, int imageType);
  // Deletes the source image, the parameter history and the processed image.
  void deallocImage();
  // Traces which images are set, deletes them and the history, and moves
  // the preview region's top-left corner to 0, 0.
  void cleanup();

  // Copies the view rectangle's rows into the view image (Algorithms of
  // the view modes); false before set-up.
  bool makeViewImage(QRect& rect, QImage* image, bool postProcess);

  // Every dec-th pixel of rect of the interleaved source into out (three
  // samples per pixel, 16-bit when the image type is 3): 1, or 0 for a
  // decimation below 1, a rectangle reaching outside the image, no source
  // or destination, or destination rows shorter than a copied row.
  int getInRectData(QRect rect, int dec, uchar* out, int outRowBytes, int unused1, int unused2);

  QImage getBeforeImage() const;
  void updateParams(piParam* param);
  void setNeedsUpd(bool needsUpd) { m_needsUpd = needsUpd; }

  // Read access for the window and tests.
  QImage* image() const { return m_image_p; }
  QImage* viewImage() const { return m_viewImage_p; }
  QImage* procImage() const { return m_procImage_p; }
  const QRect& roi() const { return m_roi; }
  const QRect& inRect() const { return m_inRect; }
  int dec() const { return m_dec; }
  int viewMode() const { return m_viewMode; }
  bool needsUpd() const { return m_needsUpd; }
  // A run is under way (declared after the hooks and slots, which keep their
  // places in the table of virtual functions).
  bool busy() const { return runUnderWay(); }
  ParamHistory* paramHistory() const { return m_paramHistory_p; }
  KvMainWindowInterface* mainWindow() const { return m_mainWindow; }

 signals:
  void updateView(QRect& rect);
  void paramHistoryStatusChange(int histStatus);

 public slots:
  void setRoi(QRect& rect);
  virtual void modeChange(QRect& rect, int mode);
  void compute(int value);
  void paramHistoryRequest(int type);
  void requestUpdate(QRect& rect);
  void doParamChanged(piParam* param);
  void setInRectDec(QRect& rect, int dec);
  void doPreviewModeChanged(QRect& rect, int mode, int brightness);

 public:
  // m_busy; a concrete image data counts its engine's runs too.
  virtual bool runUnderWay() const { return m_busy; }

 protected:
  QRect imageRect() const { return QRect(0, 0, m_width, m_height); }
  piParam* windowParams() const;

  QImage* m_image_p = nullptr;
  uchar* m_srcData = nullptr;
  uchar* m_plane0 = nullptr;
  uchar* m_plane1 = nullptr;
  uchar* m_plane2 = nullptr;
  int m_rowBytes = 0;
  int m_imageType = 0;
  int m_width = 0;
  int m_height = 0;
  QRect m_roi;
  int m_viewMode = 1;
  QImage* m_viewImage_p = nullptr;
  QImage* m_procImage_p = nullptr;
  bool m_needsUpd = true;
  bool m_busy = false;
  QRect m_inRect;
  int m_dec = 1;
  KvMainWindowInterface* m_mainWindow;
  ParamHistory* m_paramHistory_p = nullptr;

 private:
  // The view image the base set-up made; a concrete image data may point
  // m_viewImage_p at the window's image instead, which is never deleted here.
  std::unique_ptr<QImage> m_ownViewImage;
};
