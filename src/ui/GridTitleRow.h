// The grid's title row, drawn as the classic data grid draws it: as tall as
// its font's text height plus 4, each caption 2 px in from its cell's edges.
// A style's own header margins are wider than that and would cut the tops and
// bottoms of the letters in a row this low, the caron of "Š" first.
#pragma once

#include <QHeaderView>

namespace dorvak {

class GridTitleRow : public QHeaderView {
    Q_OBJECT

public:
    // Space between a cell's edges and its caption.
    static constexpr int kCaptionMargin = 2;

    explicit GridTitleRow(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void fitHeightToFont();
};

}  // namespace dorvak
