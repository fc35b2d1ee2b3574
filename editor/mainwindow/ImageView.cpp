/*
 * Wraps one KvImage canvas in a layout without margins, so that the canvas fills the widget. The
 * constructor builds the canvas; copyFromImage() then carries the state of another canvas into it,
 * and updateImageView() hands repaint requests on to it.
 */
#include "ImageView.h"

#include "KvImage.h"

#include <QSizePolicy>
#include <QVBoxLayout>

ImageView::ImageView(QImage* image, QWidget* parent)
    : QWidget(parent), previewImage_p(nullptr), verticalLayout(nullptr)
{
    setupUi(this, image);
    setupConnections();
}

void ImageView::setupUi(QWidget* view, QImage* image)
{
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("ImageView"));
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->setMinimumSize(300, 490);

    verticalLayout = new QVBoxLayout(view);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(1);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    previewImage_p = new KvImage(image, view);
    previewImage_p->setObjectName(QStringLiteral("previewImage_p"));
    previewImage_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewImage_p->setMinimumSize(300, 469);
    // Adding the canvas makes it a child of the view, which deletes it along with itself.
    verticalLayout->addWidget(previewImage_p);
}

void ImageView::setupConnections() {}

void ImageView::copyFromImage(KvImage* other, int id)
{
    // A null source or the view's own canvas changes nothing, the identifier included.
    if (!other || other == previewImage_p)
        return;
    KvImage* c = previewImage_p;
    // Plain field copies: setZoom and setSelection would repaint and emit.
    c->m_zoom = other->m_zoom;
    c->m_orig = other->m_orig;
    c->m_mode = other->m_mode;
    c->m_tmValue = other->m_tmValue;
    c->m_selection = other->m_selection;
    c->m_autoComp = other->m_autoComp;
    c->m_hardness = other->m_hardness;
    c->m_id = id;
    c->setLineWidth(other->m_lineWidth);
    // Has to follow the copies above, since it is given the mode just taken over.
    c->setMyCursor(c->m_mode, 0);
}

void ImageView::updateImageView(QRect& rect)
{
    previewImage_p->updateView(rect);
}
