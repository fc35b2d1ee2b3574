/*
 * Draws a whole image once, scaled to fit, and shows the result in a label inside a fixed-size
 * frame. The constructor keeps that picture as its own pixmap and the label gets a copy, so the
 * thumbnail does not follow later changes to the image.
 */
#include "PresetThumb.h"

#include "KvPictureFit.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

PresetThumb::PresetThumb(QImage* image, QWidget* parent)
    : QFrame(parent),
      m_scale(0.0),
      m_imageSize(image ? image->size() : QSize(0, 0)),
      m_thumbViewLabel_p(nullptr),
      m_thumbPixmap_p(nullptr)
{
    const KvPictureFit fit = kvFitPicture(m_imageSize);
    m_scale = fit.scale;
    m_thumbPixmap_p = new QPixmap(kvDrawFittedPicture(image, fit));
    // Creates the label that setThumb writes to, so it has to run first.
    setupUi(this);
    setThumb(m_thumbPixmap_p);
}

PresetThumb::~PresetThumb()
{
    delete m_thumbPixmap_p;
}

void PresetThumb::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("thumbView"));
    frame->resize(242, 182);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(240, 180);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);

    m_thumbViewLabel_p = new QLabel(frame);
    m_thumbViewLabel_p->setObjectName(QStringLiteral("m_thumbViewLabel_p"));
    m_thumbViewLabel_p->setGeometry(QRect(0, 0, 240, 180));
    m_thumbViewLabel_p->setMinimumSize(138, 130);
    m_thumbViewLabel_p->setAlignment(Qt::AlignCenter);
}

void PresetThumb::setThumb(QPixmap* pixmap)
{
    m_thumbViewLabel_p->clear();
    // With a null pixmap the label simply stays empty after the clear above.
    if (pixmap)
        m_thumbViewLabel_p->setPixmap(pixmap->copy());
}
