#include "ui/GridTitleRow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionHeader>

namespace dorvak {

GridTitleRow::GridTitleRow(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    fitHeightToFont();
}

void GridTitleRow::changeEvent(QEvent* event) {
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitHeightToFont();
}

void GridTitleRow::fitHeightToFont() {
    setFixedHeight(QFontMetrics(font()).height() + 2 * kCaptionMargin);
}

void GridTitleRow::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || !model()) return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    // The style draws the cell's face and edges; the caption is placed here,
    // whole and unelided.
    option.text.clear();
    option.icon = QIcon();
    // Some styles hand the painter back with an empty clip where it had none.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();

    const QString caption = model()->headerData(logicalIndex, orientation()).toString();
    const QVariant aligned =
        model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
    Qt::Alignment alignment = defaultAlignment();
    if (aligned.metaType() == QMetaType::fromType<Qt::Alignment>())
        alignment = aligned.value<Qt::Alignment>();
    else if (aligned.isValid())
        alignment = Qt::Alignment(aligned.toInt());

    painter->save();
    // A caption too wide for its cell is cut at the cell's edge, not at the margin.
    painter->setClipRect(rect, Qt::IntersectClip);
    const QRect textRect =
        rect.adjusted(kCaptionMargin, kCaptionMargin, -kCaptionMargin, -kCaptionMargin);
    style()->drawItemText(painter, textRect, int(alignment | Qt::TextDontClip), option.palette,
                          option.state & QStyle::State_Enabled, caption, QPalette::ButtonText);
    painter->restore();
}

}  // namespace dorvak
