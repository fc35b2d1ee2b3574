/*
 * Shows a series of slide pictures in a frameless, application-modal dialog, with a bar below them
 * for paging, closing and turning the dialog off at startup. The current slide number is the
 * shared state: the paging slots check it against the ends, let setSplashPixmap() change it
 * together with the picture and page label, and then adjust the buttons. Left clicks on the
 * picture are sorted into three bands, whose links open only while the last slide is showing.
 */
#include "KVFirstTimeUI.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "mainwindow/KvMainWindowResources.h"
#include "shell/KVVendor.h"
#include "shell/KvTrace.h"
#include "shell/KvWindowDelegate.h"

namespace {

// Without a selector, this style also reaches the dialog's child widgets, so the bar, labels and
// buttons below set their own border and background.
const char kDialogStyle[] =
    "border-style: inset;border-width: 1px;border-radius: 0px;border-color: rgb(40,40,40);padding: 2px;"
    "background-color: #808080;";
const char kBarStyle[] = "background-color: #444444;border: none;";
const char kPlainStyle[] = "border-style: none;background-color: transparent;";
const char kCloseStyle[] =
    "background-color: rgb(77,153,38);border-color: rgb(40,40,40);border-width: 1px;border-radius: 3px;"
    "border-style: solid;color: rgb(221,221,221);";
const char kSkipStyle[] =
    "background-color: transparent;border-color: rgb(40,40,40);border-width: 1px;border-radius: 3px;"
    "border-style: solid;color: rgb(221,221,221);";
// The plain style hides the check box's own frame: its indicator gets one.
const char kCheckBoxStyle[] =
    "QCheckBox {border-style: none;background-color: transparent;}"
    "QCheckBox::indicator {width: 13px;height: 13px;border: 1px solid rgb(190,190,190);background-color: #444444;}"
    "QCheckBox::indicator:checked {image: url(:/images/firsttimeui-check.png);}";
const QSize kArrowSize(34, 29);

QPixmap slidePicture(int slide) {
  // A number outside 1 to kKnownSlides falls back to the first picture: slide 0, for example,
  // loads picture 1.
  const int n = slide >= 1 && slide <= KVFirstTimeUI::kKnownSlides ? slide : 1;
  return QPixmap(QStringLiteral(":/images/firsttimeui_%1.png").arg(n));
}

QFont enlargedFont() {
  QFont font = QApplication::font();
  // A font sized in pixels reports a point size of -1; it is left as it is.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 1.0);
  return font;
}

QToolButton* arrowButton(const char* picture, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(kArrowSize);
  button->setIcon(QIcon(QLatin1String(picture)));
  button->setIconSize(kArrowSize);
  button->setText(text);
  return button;
}

}  // namespace

KVFirstTimeUI::KVFirstTimeUI() : QDialog(nullptr) {
  kvInitMainWindowResources();
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  // Closing deletes the dialog, so it has to be created with new, and pointers to it are invalid
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleSheet(QLatin1String(kDialogStyle));

  m_picture = new QLabel(this);
  m_picture->setObjectName(QStringLiteral("slidePicture"));
  m_picture->setStyleSheet(QStringLiteral("border: none;padding: 0px;background-color: transparent;"));
  m_picture->setPixmap(slidePicture(m_slide));

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  layout->addWidget(m_picture);
  // Creates the buttons and the check box, so it has to run before the connections below use them.
  layout->addWidget(buildBottomBar());
  layout->addStretch();

  // These connections are matched by name at run time: renaming a slot still compiles, but its
  // button would then do nothing.
  connect(m_next, SIGNAL(clicked()), this, SLOT(handleNext()));
  connect(m_previous, SIGNAL(clicked()), this, SLOT(handlePrev()));
  connect(m_close, SIGNAL(clicked()), this, SLOT(handleExit()));
  connect(m_skip, SIGNAL(clicked()), this, SLOT(handleExit()));
  connect(m_checkBox, SIGNAL(stateChanged(int)), this, SLOT(handleCheckBox(int)));
  m_previous->setEnabled(false);
}

QFrame* KVFirstTimeUI::buildBottomBar() {
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("bottomBar"));
  bar->setFixedHeight(kBarHeight);
  bar->setStyleSheet(QLatin1String(kBarStyle));
  const QFont font = enlargedFont();

  m_skip = new QToolButton(bar);
  m_skip->setObjectName(QStringLiteral("skipButton"));
  m_skip->setText(tr("Skip >>"));
  m_skip->setFixedSize(70, 29);
  m_skip->setStyleSheet(QLatin1String(kSkipStyle));
  m_skip->setFont(font);

  m_checkLabel = new QLabel(tr("Don't show again at startup"), bar);
  m_checkBox = new QCheckBox(bar);
  m_checkBox->setObjectName(QStringLiteral("dontShowCheckBox"));
  // Before the connection: reading the setting writes nothing.
  m_checkBox->setChecked(QSettings().value(QLatin1String(kSettingKey), false).toBool());
  m_checkBox->setStyleSheet(QLatin1String(kCheckBoxStyle));

  m_page = new QLabel(bar);
  m_page->setObjectName(QStringLiteral("pageLabel"));
  m_page->setText(QString::number(m_slide) + tr(" of ") + QString::number(kSlides));
  for (QLabel* label : {m_checkLabel, m_page}) {
    label->setStyleSheet(QLatin1String(kPlainStyle));
    label->setFont(font);
  }

  m_previous = arrowButton(":/images/button-back.png", tr("Previous"), bar);
  m_previous->setObjectName(QStringLiteral("previousButton"));
  m_next = arrowButton(":/images/button-next.png", tr("Next"), bar);
  m_next->setObjectName(QStringLiteral("nextButton"));

  m_close = new QToolButton(bar);
  m_close->setObjectName(QStringLiteral("closeButton"));
  m_close->setText(tr("Close"));
  m_close->setFixedWidth(70);
  m_close->setMaximumHeight(29);
  m_close->setStyleSheet(QLatin1String(kCloseStyle));
  m_close->setFont(font);
  // Close and Next are neighbours in the row and a hidden widget takes up no room, so on the last
  // slide Close appears where Next was.
  m_close->hide();

  auto* row = new QHBoxLayout(bar);
  row->setAlignment(Qt::AlignVCenter);
  row->setSpacing(0);
  row->setContentsMargins(10, 8, 10, 8);
  row->addWidget(m_skip);
  row->addSpacing(4);
  row->addWidget(m_checkLabel);
  row->addWidget(m_checkBox);
  row->addStretch();
  row->addWidget(m_page);
  row->addSpacing(10);
  row->addWidget(m_previous);
  row->addSpacing(4);
  row->addWidget(m_next);
  row->addWidget(m_close);
  return bar;
}

void KVFirstTimeUI::paintNewFrame(int) {}

void KVFirstTimeUI::setMessage(QString) {}

void KVFirstTimeUI::setSplashPixmap(bool aForward) {
  // There is no range check here; handleNext() and handlePrev() return early at the ends. Past
  // them, the label would show the odd number while the picture fell back to the first.
  m_slide += aForward ? 1 : -1;
  m_picture->setPixmap(slidePicture(m_slide));
  m_page->setText(QString::number(m_slide) + tr(" of ") + QString::number(kSlides));
  m_page->repaint();
}

void KVFirstTimeUI::handleNext() {
  // Only the buttons move the slides, and they stop at the last one.
  if (m_slide >= kSlides) return;
  setSplashPixmap(true);
  // Read after the step: going from slide kSlides - 1 to kSlides makes this true, which removes
  // Next and brings up Close.
  const bool last = m_slide >= kSlides;
  m_next->setEnabled(!last);
  m_next->setVisible(!last);
  m_previous->setEnabled(true);
  m_close->setEnabled(true);
  m_close->setVisible(last);
}

void KVFirstTimeUI::handlePrev() {
  if (m_slide <= 1) return;
  setSplashPixmap(false);
  // A step back never ends on the last slide, so Next returns and Close goes without a test.
  // Previous does need one: going from 2 to 1 disables it.
  m_next->setEnabled(true);
  m_next->show();
  m_previous->setEnabled(m_slide > 1);
  m_close->setEnabled(true);
  m_close->hide();
}

void KVFirstTimeUI::handleExit() { close(); }

void KVFirstTimeUI::handleCheckBox(int state) {
  // Stored at each change, so the choice holds however the dialog is closed afterwards.
  QSettings().setValue(QLatin1String(kSettingKey), state == Qt::Checked);
}

// ---- links of the last slide ---------------------------------------------------

void KVFirstTimeUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The bands are parts of the slide picture, wherever the layout put it.
  const QPoint p = m_picture->mapFrom(this, event->pos());
  if (p.x() <= kLinkLeft) return;
  // The picture below kLinkTop is split into three bands of equal height. Integer division drops
  // the rest: with 302 rows, b is 100 and the last 2 rows belong to no band.
  const int b = (m_picture->pixmap(Qt::ReturnByValue).height() - kLinkTop) / 3;
  const int y = p.y();
  // Happens when fewer than three rows lie below kLinkTop, as with a picture that failed to load
  // and has height 0.
  if (b <= 0) return;
  // Both ends are exclusive, so a click exactly on a border row opens nothing. Clicks on the bar
  // lie below the picture and thus below the third band.
  if (y > kLinkTop && y < kLinkTop + b)
    handleFinalSlideTop();
  else if (y > kLinkTop + b && y < kLinkTop + 2 * b)
    handleFinalSlideMid();
  else if (y > kLinkTop + 2 * b && y < kLinkTop + 3 * b)
    handleFinalSlideBottom();
}

void KVFirstTimeUI::paintEvent(QPaintEvent*) {}

void KVFirstTimeUI::openOnLastSlide(const QString& address) {
  // The bands are tested on every slide, so this is the check that keeps clicks on earlier slides
  // from opening a link. An empty address is ignored as well.
  if (m_slide != kSlides || address.isEmpty()) return;
  kvOpenLink(QUrl(address), this);
}

// The address is fetched before openOnLastSlide() looks at the slide, so the delegate must exist
// whichever slide is clicked.
void KVFirstTimeUI::handleFinalSlideTop() { openOnLastSlide(KvWindowDelegate::Inst()->userGuideUrl()); }

void KVFirstTimeUI::handleFinalSlideMid() {
  openOnLastSlide(KVVendor::instance()->getURL(99, QStringLiteral("VeltoAmbrel"), 4));
}

void KVFirstTimeUI::handleFinalSlideBottom() { openOnLastSlide(KvWindowDelegate::Inst()->videoTutorialsUrl()); }
