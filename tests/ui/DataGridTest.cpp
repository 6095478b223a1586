// The grid turns keys, clicks, the wheel and its scroll bar into navigation
// requests and follows the record it is told; it never moves or edits on its
// own. Its title row keeps every caption whole at the classic height.
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <utility>

#include "ui/DataGrid.h"
#include "ui/ResultTableModel.h"

using dorvak::DataGrid;
using dorvak::ResultTableModel;

class DataGridTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The model is parented to the test object but deleted in cleanup, so models do not pile
        // up over the run.
        model_ = new ResultTableModel(this);
        QList<ResultTableModel::Column> columns;
        // Three titles. The first starts with "Š", which the title-row test measures.
        for (const char* title : {"Šifra", "Naziv", "VPC kn"}) {
            ResultTableModel::Column column;
            column.title = QString::fromUtf8(title);
            // Each cell shows its row number, whatever the column.
            column.text = [](int row) { return QString::number(row); };
            columns << column;
        }
        model_->setColumns(columns);
        // 100 rows, so records run from 0 to 99 and the last request goes to 99.
        model_->resetRows(100);
        grid_ = new DataGrid;
        grid_->setModel(model_);
        // Fixed 20 px rows in a 400 px grid set how many rows fit, and the page sizes below depend
        // on that.
        grid_->verticalHeader()->setDefaultSectionSize(20);
        grid_->resize(400, 400);
        grid_->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid_));
        // The data source: applies each request, clamped, and reports back.
        requests_.clear();
        // This stands in for the data source. Moves are clamped to 0–99, and the grid moves only
        // when showCurrentRecord answers.
        connect(grid_, &DataGrid::moveByRequested, this, [this](int n) {
            requests_ << QStringLiteral("moveBy %1").arg(n);
            grid_->showCurrentRecord(std::clamp(grid_->currentRecord() + n, 0, 99));
        });
        connect(grid_, &DataGrid::firstRequested, this, [this] {
            requests_ << QStringLiteral("first");
            grid_->showCurrentRecord(0);
        });
        connect(grid_, &DataGrid::lastRequested, this, [this] {
            requests_ << QStringLiteral("last");
            grid_->showCurrentRecord(99);
        });
        connect(grid_, &DataGrid::recNoRequested, this, [this](int recNo) {
            requests_ << QStringLiteral("recNo %1").arg(recNo);
            // The record number is one-based: a click on row 3 asks for recNo 4.
            grid_->showCurrentRecord(recNo - 1);
        });
        connect(grid_, &DataGrid::deleteRequested, this,
                [this] { requests_ << QStringLiteral("delete"); });
        connect(grid_, &DataGrid::undoRequested, this,
                [this] { requests_ << QStringLiteral("undo"); });
    }
    void cleanup() {
        // The grid goes before the model it shows.
        delete grid_;
        delete model_;
    }

    void keysBecomeRequests_data() {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("startColumn");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        // The page size is measured because it depends on the style and fonts.
        const int page = visibleRows();
        QTest::newRow("down") << 10 << 1 << int(Qt::Key_Down) << none << "moveBy 1" << 11 << 1;
        QTest::newRow("up") << 10 << 1 << int(Qt::Key_Up) << none << "moveBy -1" << 9 << 1;
        QTest::newRow("page down by the visible rows")
            << 0 << 0 << int(Qt::Key_PageDown) << none << QStringLiteral("moveBy %1").arg(page)
            << page << 0;
        QTest::newRow("page up by the visible rows")
            << 50 << 0 << int(Qt::Key_PageUp) << none << QStringLiteral("moveBy -%1").arg(page)
            << 50 - page << 0;
        // From row 2 with row 0 at the top, the bottom visible row is page-1. If page were 18,
        // that is moveBy 15 to row 17.
        QTest::newRow("ctrl+down to the bottom visible row")
            << 2 << 0 << int(Qt::Key_Down) << ctrl << QStringLiteral("moveBy %1").arg(page - 3)
            << page - 1 << 0;
        QTest::newRow("ctrl+page down to the bottom visible row")
            << 2 << 0 << int(Qt::Key_PageDown) << ctrl << QStringLiteral("moveBy %1").arg(page - 3)
            << page - 1 << 0;
        // Ctrl+Up goes to the top visible row, and on that row it asks nothing rather than moveBy
        // 0.
        QTest::newRow("ctrl+up to the top visible row")
            << 3 << 0 << int(Qt::Key_Up) << ctrl << "moveBy -3" << 0 << 0;
        QTest::newRow("ctrl+up on the top row asks nothing")
            << 0 << 0 << int(Qt::Key_Up) << ctrl << "" << 0 << 0;
        // Ctrl+Home and Ctrl+End ask for the first or last record and keep the current column.
        QTest::newRow("ctrl+home") << 7 << 2 << int(Qt::Key_Home) << ctrl << "first" << 0 << 2;
        QTest::newRow("ctrl+end") << 7 << 2 << int(Qt::Key_End) << ctrl << "last" << 99 << 2;
        // Horizontal keys change only the column, stop at both edges and never ask the data
        // source.
        QTest::newRow("right stays on the row")
            << 7 << 0 << int(Qt::Key_Right) << none << "" << 7 << 1;
        QTest::newRow("right stops at the last column")
            << 7 << 2 << int(Qt::Key_Right) << none << "" << 7 << 2;
        QTest::newRow("left stops at the first column")
            << 7 << 0 << int(Qt::Key_Left) << none << "" << 7 << 0;
        QTest::newRow("home") << 7 << 2 << int(Qt::Key_Home) << none << "" << 7 << 0;
        QTest::newRow("end") << 7 << 0 << int(Qt::Key_End) << none << "" << 7 << 2;
        QTest::newRow("tab inside the row") << 7 << 0 << int(Qt::Key_Tab) << none << "" << 7 << 1;
        // Tab from the last column asks for the next record and lands in column 0; Shift+Tab does
        // the reverse.
        QTest::newRow("tab wraps to the next row")
            << 7 << 2 << int(Qt::Key_Tab) << none << "moveBy 1" << 8 << 0;
        QTest::newRow("shift+tab wraps to the previous row")
            << 7 << 0 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "moveBy -1" << 6 << 2;
        // Only Ctrl+Delete and Ctrl+Z become edit requests. Plain Delete, Ctrl+Shift+Z, Insert and
        // typing do nothing.
        QTest::newRow("ctrl+delete") << 7 << 1 << int(Qt::Key_Delete) << ctrl << "delete" << 7 << 1;
        QTest::newRow("delete alone does nothing")
            << 7 << 1 << int(Qt::Key_Delete) << none << "" << 7 << 1;
        QTest::newRow("ctrl+z") << 7 << 1 << int(Qt::Key_Z) << ctrl << "undo" << 7 << 1;
        QTest::newRow("ctrl+shift+z is no undo")
            << 7 << 1 << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << "" << 7 << 1;
        QTest::newRow("insert adds nothing")
            << 7 << 1 << int(Qt::Key_Insert) << none << "" << 7 << 1;
        QTest::newRow("typing edits nothing") << 7 << 1 << int(Qt::Key_A) << none << "" << 7 << 1;
    }
    void keysBecomeRequests() {
        QFETCH(int, startRow);
        QFETCH(int, startColumn);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, request);
        QFETCH(int, row);
        QFETCH(int, column);

        grid_->setFocus();
        grid_->showCurrentRecord(startRow);
        // The column is reached with Right presses, which ask nothing. Clearing requests_
        // afterwards keeps these setup keys out of the result.
        for (int i = 0; i < startColumn; ++i) QTest::keyClick(grid_, Qt::Key_Right);
        requests_.clear();

        QTest::keyClick(grid_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // The requests are joined with '|', so an empty expected string means no request at all.
        QCOMPARE(requests_.join(QLatin1Char('|')), request);
        QCOMPARE(grid_->currentRecord(), row);
        // The view's current row must follow the record the data source reported.
        QCOMPARE(grid_->currentIndex().row(), row);
        QCOMPARE(grid_->currentIndex().column(), column);
        // No key opens an editor, since the grid never edits.
        QVERIFY(!grid_->isPersistentEditorOpen(grid_->currentIndex()));
    }

    // Focusable widgets on both sides check that Tab wraps inside the grid. Seven Tabs across
    // three columns from (0,0) end at row 2, column 1.
    void tabNeverLeavesTheGrid() {
        QWidget window;
        auto* before = new QWidget(&window);
        before->setFocusPolicy(Qt::StrongFocus);
        grid_->setParent(&window);
        auto* after = new QWidget(&window);
        after->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid_->setFocus();
        grid_->showCurrentRecord(0);
        for (int i = 0; i < 7; ++i) QTest::keyClick(grid_, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid_);
        QCOMPARE(grid_->currentRecord(), 2);
        // The grid is detached before the window is destroyed; otherwise the window would delete
        // it and cleanup would delete it a second time.
        grid_->setParent(nullptr);
    }

    void aClickOnAnotherRowAsksForItsRecordNumber() {
        grid_->showCurrentRecord(0);
        const QRect cell = grid_->visualRect(model_->index(3, 1));
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cell.center());
        // The click asks for the record and moves the current index; the second click on the same
        // cell asks nothing.
        QCOMPARE(requests_, QStringList{QStringLiteral("recNo 4")});
        QCOMPARE(grid_->currentIndex(), model_->index(3, 1));
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(requests_.size(), 1);
    }

    void theScrollBarMovesTheCurrentRecord() {
        grid_->showCurrentRecord(0);
        QScrollBar* bar = grid_->verticalScrollBar();
        // A single step, a page step and the jump to the maximum map to moveBy 1, moveBy
        // visibleRowCount and last.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(requests_, (QStringList{QStringLiteral("moveBy 1"),
                                         QStringLiteral("moveBy %1").arg(grid_->visibleRowCount()),
                                         QStringLiteral("last")}));
        QCOMPARE(grid_->currentRecord(), 99);
        // After the jump to the end, the current row is scrolled into sight.
        QVERIFY(grid_->visualRect(grid_->currentIndex()).intersects(grid_->viewport()->rect()));
    }

    void theArrowsMoveTheArticleAndScrollOnlyToShowIt() {
        grid_->showCurrentRecord(10);
        QCOMPARE(grid_->topRow(), 0);
        // Row 11 is already in sight, so the move changes the record without scrolling the view.
        grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(requests_, QStringList{QStringLiteral("moveBy 1")});
        QCOMPARE(grid_->currentRecord(), 11);
        QCOMPARE(grid_->topRow(), 0);
    }

    void aWheelNotchMovesOneArticleFromTheCurrentOne_data() {
        QTest::addColumn<bool>("overScrollBar");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("row");

        // Every row runs twice: over the viewport and over the scroll bar, which must act the
        // same.
        const QList<bool> places{false, true};
        for (bool overScrollBar : places) {
            const char* place = overScrollBar ? " over the scroll bar" : "";
            // 120 is one notch of angle delta; negative is down and asks moveBy 1.
            QTest::addRow("one notch down%s", place)
                << overScrollBar << QList<int>{-120} << "moveBy 1" << 11;
            QTest::addRow("one notch up%s", place)
                << overScrollBar << QList<int>{120} << "moveBy -1" << 9;
            // A double notch is sent as two single moves, not moveBy 2.
            QTest::addRow("two notches at once are two moves%s", place)
                << overScrollBar << QList<int>{-240} << "moveBy 1|moveBy 1" << 12;
            // Partial deltas add up until a full notch; -60 alone moves nothing.
            QTest::addRow("half notches add up%s", place)
                << overScrollBar << QList<int>{-60, -60} << "moveBy 1" << 11;
            QTest::addRow("half a notch moves nothing%s", place)
                << overScrollBar << QList<int>{-60} << "" << 10;
            QTest::addRow("down then up%s", place)
                << overScrollBar << QList<int>{-120, 120} << "moveBy 1|moveBy -1" << 10;
        }
    }
    void aWheelNotchMovesOneArticleFromTheCurrentOne() {
        QFETCH(bool, overScrollBar);
        QFETCH(QList<int>, deltas);
        QFETCH(QString, request);
        QFETCH(int, row);

        grid_->showCurrentRecord(10);
        QCOMPARE(grid_->topRow(), 0);
        requests_.clear();
        // The scroll bar is cast to QWidget so both arms of the condition have one type.
        QWidget* target =
            overScrollBar ? static_cast<QWidget*>(grid_->verticalScrollBar()) : grid_->viewport();
        QVERIFY(target->isVisible());
        for (int delta : deltas) turnWheel(target, delta);

        QCOMPARE(requests_.join(QLatin1Char('|')), request);
        QCOMPARE(grid_->currentRecord(), row);
        // The current row was in sight, so nothing scrolls.
        QCOMPARE(grid_->topRow(), 0);
    }

    // At record 99 the wheel still asks moveBy 1, and the clamping data source keeps the record at
    // 99.
    void theWheelAtTheEndsAsksTheDataSourceAnyway() {
        // Whether a move past the end notifies is the data source's rule.
        grid_->showCurrentRecord(99);
        turnWheel(grid_->viewport(), -120);
        QCOMPARE(requests_, QStringList{QStringLiteral("moveBy 1")});
        QCOMPARE(grid_->currentRecord(), 99);
    }

    void theThumbSpansTheWholeResult_data() {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("lowestRow");
        QTest::addColumn<int>("highestRow");
        QTest::newRow("bottom of the track is the last article") << 0 << "bottom"
                                                                 << "last" << 99 << 99;
        QTest::newRow("bottom, starting in the middle") << 50 << "bottom"
                                                        << "last" << 99 << 99;
        QTest::newRow("top of the track is the first article") << 50 << "top"
                                                               << "first" << 0 << 0;
        QTest::newRow("top, starting at the end") << 99 << "top"
                                                  << "first" << 0 << 0;
        // 100 articles: the middle of the track is the middle of the result.
        QTest::newRow("middle of the track") << 0 << "middle"
                                             << "" << 47 << 52;
    }
    void theThumbSpansTheWholeResult() {
        QFETCH(int, startRow);
        QFETCH(QString, place);
        QFETCH(QString, request);
        QFETCH(int, lowestRow);
        QFETCH(int, highestRow);

        grid_->showCurrentRecord(startRow);
        requests_.clear();
        QScrollBar* bar = grid_->verticalScrollBar();
        // The option copies the bar's state so the style can report where the thumb and groove
        // are, whatever style is in use.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                         QStyle::SC_ScrollBarSlider, bar);
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarGroove, bar);
        const int x = thumb.center().x();
        // The drag ends 50 px past the bar's bottom or top edge, or at the groove's middle.
        const int y = place == QLatin1String("bottom") ? bar->height() + 50
                      : place == QLatin1String("top")  ? -50
                                                       : groove.center().y();

        // The press must land on the thumb itself, which is what puts the slider into its dragged
        // state.
        QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
        QVERIFY(bar->isSliderDown());
        // In steps, as a hand drags, then beyond the track's end.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(bar,
                             QPoint(x, thumb.center().y() + (y - thumb.center().y()) * step / 4));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, y));

        // The middle case names no fixed request, so only the resulting record's range is checked
        // for it.
        QVERIFY(!requests_.isEmpty());
        if (!request.isEmpty()) QCOMPARE(requests_.last(), request);
        QVERIFY2(grid_->currentRecord() >= lowestRow && grid_->currentRecord() <= highestRow,
                 qPrintable(QString::number(grid_->currentRecord())));
        QCOMPARE(grid_->currentIndex().row(), grid_->currentRecord());
        // The thumb stays where it was dragged, and the current row is in sight.
        if (place == QLatin1String("bottom")) QCOMPARE(bar->value(), bar->maximum());
        if (place == QLatin1String("top")) QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(grid_->visualRect(grid_->currentIndex()).intersects(grid_->viewport()->rect()));
    }

    void theTitleRowIsItsTextHeightPlus4WithEveryCaptionWhole_data() {
        QTest::addColumn<QString>("styleName");
        // Only styles this Qt build offers are tested; a missing one gives no row.
        for (const QString& name : {QStringLiteral("Windows"), QStringLiteral("Fusion")})
            if (QStyleFactory::keys().contains(name, Qt::CaseInsensitive))
                QTest::newRow(qPrintable(name)) << name;
    }
    void theTitleRowIsItsTextHeightPlus4WithEveryCaptionWhole() {
        QFETCH(QString, styleName);
        // The scope guard below is declared after the style, so it runs first and resets the
        // header before the style is destroyed.
        std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        QVERIFY(style);
        QHeaderView* titles = grid_->horizontalHeader();
        titles->setStyle(style.get());
        const auto backToTheApplicationStyle = qScopeGuard([titles] { titles->setStyle(nullptr); });
        QFont font(QStringLiteral("Arial"));  // the window's title font
        font.setPixelSize(11);
        font.setBold(true);
        // A fixed 11 px bold font makes the text height independent of the platform's defaults.
        titles->setFont(font);
        grid_->setColumnWidth(0, 123);
        QPalette palette = titles->palette();
        // Black text on the button colour makes the ink stand out under the gray threshold of
        // inkRows.
        palette.setColor(QPalette::ButtonText, Qt::black);
        titles->setPalette(palette);

        const QFontMetrics metrics(font);
        // The title row's height is the font's text height plus 4 px.
        QCOMPARE(titles->height(), metrics.height() + 4);

        // The "Š" alone, left-aligned 2 px in from its cell: every row of ink
        // that the glyph has when drawn freely must be in the title row.
        const QString caption = model_->headerData(0, Qt::Horizontal).toString();
        QCOMPARE(caption.left(1), QStringLiteral("Š"));
        const int glyphWidth = metrics.horizontalAdvance(caption.left(1));
        const QImage shot = titles->grab().toImage();
        // The caption is drawn 2 px in from its section's left edge, so the scan starts there.
        const int left = titles->sectionViewportPosition(0) + 2;
        // The scan stops 2 rows above the header's bottom edge.
        const auto [shotTop, shotBottom] = inkRows(shot, left, glyphWidth, 0, shot.height() - 2);

        // The same text drawn freely, its text box's top at y = 20.
        auto drawnFreely = [&](const QString& text) {
            QImage free(glyphWidth + 20, metrics.height() + 40, QImage::Format_RGB32);
            free.fill(palette.color(QPalette::Button));
            QPainter painter(&free);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(0, 20, free.width(), metrics.height()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
            painter.end();
            return inkRows(free, 0, glyphWidth, 0, free.height());
        };
        const auto [freeTop, freeBottom] = drawnFreely(caption);
        // The topmost ink is the caron's, above the plain letter's, and the
        // font keeps it within its text height.
        QVERIFY(freeTop < drawnFreely(QStringLiteral("Sifra")).first);
        QVERIFY(freeTop >= 20);
        // Shifting by -20+2 places the text box 2 px below the title row's top. A freeTop of 21
        // must give a shotTop of 3.
        QCOMPARE(shotTop, freeTop - 20 + 2);
        QCOMPARE(shotBottom, freeBottom - 20 + 2);
        // The lowest ink also stays above the bottom 2 px of the title row.
        QVERIFY(shotBottom < titles->height() - 2);
    }

    void anEmptyResultAsksNothing() {
        // No rows and record -1 leave no current cell, so Ctrl+Tab, Ctrl+Delete and Tab must ask
        // nothing.
        model_->resetRows(0);
        grid_->showCurrentRecord(-1);
        grid_->setFocus();
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Delete})
            QTest::keyClick(grid_, key, Qt::ControlModifier);
        QTest::keyClick(grid_, Qt::Key_Tab);
        QVERIFY(requests_.isEmpty());
        QVERIFY(!grid_->currentIndex().isValid());
    }

private:
    static void turnWheel(QWidget* target, int delta) {
        const QPointF position = QPointF(target->rect().center());
        // Only the angle delta is set, as a notched wheel reports it. sendEvent delivers the event
        // at once, before the checks.
        QWheelEvent event(position, target->mapToGlobal(position), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // First and last row (inclusive) between `top` and `bottom` (exclusive)
    // with a dark pixel in the columns from `left`, `width` wide; -1 if none.
    static std::pair<int, int> inkRows(const QImage& image, int left, int width, int top,
                                       int bottom) {
        int first = -1;
        int last = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < left + width; ++x)
                if (qGray(image.pixel(x, y)) < 110) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }

    int visibleRows() {
        // The data function runs before init(): measure on a grid of our own.
        ResultTableModel model;
        // The size and row height must match init's so the page size measured here equals the real
        // grid's.
        DataGrid grid;
        grid.setModel(&model);
        grid.verticalHeader()->setDefaultSectionSize(20);
        grid.resize(400, 400);
        grid.show();
        return grid.visibleRowCount();
    }

    ResultTableModel* model_ = nullptr;
    DataGrid* grid_ = nullptr;
    // The requests are cleared in init and again before each action under test.
    QStringList requests_;
};

QTEST_MAIN(DataGridTest)
#include "DataGridTest.moc"
