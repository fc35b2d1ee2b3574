#include "KVFilterUICreator.h"

#include <QBrush>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "KVFilterUI.h"
#include "KvFilterGroupButton.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

const char kCategoryStyle[] = "background-image: url(:/images/header-right2.png);border-width: 0 px;border-style: solid;";
const char kGroupStyle[] = "background-image: url(:/images/header-right3.png);border-width: 0 px;border-style: solid;";

// Settings both kinds of header share.
void setUpHeader(KvFilterGroupButton* header, QFrame* frame, const QString& text, const QString& key, int width,
                 int height, const QString& tooltip, const char* style) {
  header->installEventFilter(frame);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setIcon(QIcon(QLatin1String(KvFilterGroupButton::kClosedIcon)));
  header->setIconSize(QSize(10, 10));
  header->setText(text);
  header->setName(key);
  header->setFixedWidth(width);
  header->setFixedHeight(height);
  header->setCheckable(true);
  header->setStyleSheet(QLatin1String(style));
  header->setToolTip(tooltip);
  QObject::connect(header, &KvFilterGroupButton::clicked, header, &KvFilterGroupButton::doClicked);
}

}  // namespace

KVFilterUICreator::KVFilterUICreator(KVFilterUI* panel_) : QObject(nullptr), panel(panel_) {}

KVFilterUICreator::~KVFilterUICreator() = default;

QString KVFilterUICreator::translation(const QString& text) const {
  return panel->engine->effect()->getTranslationFor(text);
}

QHBoxLayout* KVFilterUICreator::addRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  panel->panelLayouts.append(QPointer<QBoxLayout>(row));
  layout->addLayout(row, 0);
  return row;
}

void KVFilterUICreator::addInfoWidgets(QVBoxLayout* layout) {
  auto* info = new QVBoxLayout;
  info->setContentsMargins(0, 0, 0, 0);
  info->setAlignment(Qt::AlignLeft);
  panel->panelLayouts.append(QPointer<QBoxLayout>(info));
  if (!panel->engine->effect()->getAllowTuning()) {
    auto* label = new QLabel(QLatin1String(kNoTuningText));
    panel->panelWidgets.append(QPointer<QWidget>(label));
    info->addWidget(label);
  }
  layout->addLayout(info);
}

void KVFilterUICreator::dynamicAddGroups(QFrame* frame, QVBoxLayout* layout) {
  const KVFilterParamCategoryMap categories = panel->engine->effect()->categories();
  for (auto cat = categories.constBegin(); cat != categories.constEnd(); ++cat) {
    if (!cat.value()) continue;
    KvFilterGroupButton* header =
        addCategoryHeader(frame, layout, cat.key(), cat.value()->name, cat.value()->tooltip);
    const KVFilterParamGroupMap& groups = cat.value()->groups;
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
      if (!group.value()) continue;
      addGroupHeader(frame, layout, header, group.key(), group.value()->name, group.value()->tooltip);
    }
  }
}

KvFilterGroupButton* KVFilterUICreator::addCategoryHeader(QFrame* frame, QVBoxLayout* layout, const QString& key,
                                                          const QString& name, const QString& tooltip) {
  auto* header = new KvFilterGroupButton(frame);
  header->setTopLevel(true);
  panel->panelWidgets.append(QPointer<QWidget>(header));
  panel->widgetMap.insert(key, QPointer<QWidget>(header));
  // Digits order the categories; the header does not show them.
  const QString text = translation(name).remove(QRegularExpression(QStringLiteral("[0-9]")));
  setUpHeader(header, frame, text, key, panel->categoryWidth, 30, translation(tooltip), kCategoryStyle);
  connect(header, &KvFilterGroupButton::expanded, panel, &KVFilterUI::trackExpandedCategory);
  header->setChecked(false);

  QHBoxLayout* row = addRow(layout);
  row->setSpacing(0);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(header, 0);
  return header;
}

void KVFilterUICreator::addGroupHeader(QFrame* frame, QVBoxLayout* layout, KvFilterGroupButton* category,
                                       const QString& key, const QString& name, const QString& tooltip) {
  const bool shown = panel->specialHandling(name, QStringLiteral("group button")).isEmpty();

  auto* header = new KvFilterGroupButton(frame);
  panel->panelWidgets.append(QPointer<QWidget>(header));
  panel->widgetMap.insert(name, QPointer<QWidget>(header));
  setUpHeader(header, frame, translation(name), key, panel->groupWidth, 20, translation(tooltip), kGroupStyle);
  QPalette palette;
  palette.setBrush(QPalette::Button, QBrush(panel->headerColor));
  header->setPalette(palette);
  connect(header, &KvFilterGroupButton::expanded, panel, &KVFilterUI::trackExpandedGroup);
  connect(header, &KvFilterGroupButton::collapsed, panel, &KVFilterUI::handleGroupCollapse);
  header->hide();
  if (shown) {
    category->add(header);
    category->addSubGroup(header);
  }

  QHBoxLayout* row = addRow(layout);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(header);
  addRow(layout)->setAlignment(Qt::AlignRight);
}
