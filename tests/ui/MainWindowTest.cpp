// The main window end to end on the offscreen platform: its layout, its keys
// and its handlers, over temporary copies of the edge and demo price lists.
#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include <unistd.h>

#include "app/Application.h"
#include "jet/ResultSet.h"
#include "pricelist/DataSource.h"
#include "pricelist/Field.h"
#include "pricelist/Query.h"
#include "pricing/Percentages.h"
#include "pricing/RegionalSeparators.h"
#include "settings/IniFile.h"
#include "ui/ConfirmationDialog.h"
#include "ui/DataGrid.h"
#include "ui/ErrorBox.h"
#include "ui/ImageButton.h"
#include "ui/InformationDialog.h"
#include "ui/UfrmDorvak.h"
#include "ui/UrlOpener.h"

#include "WindowTestFiles.h"
#include "support/LockingProcess.h"

using namespace dorvak;

namespace {

// One error box as the test answerer caught it: its caption and text, and whether the main window
// already had an exposed native window at that moment, which separates errors raised while the
// window is being built from those raised after it is on screen.
struct Shown {
    QString caption;
    QString text;
    bool windowWasExposed = false;
};

}  // namespace

// Each test builds a fresh TfrmDorvak over a workspace that init opens and cleanup closes. The
// dialog, error and link answerers installed once in initTestCase record into the member lists
// instead of showing anything, and confirm_ decides what every confirmation question is answered.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, so the answerers below stay installed for the whole run and only
    // their lists are cleared per test.
    void initTestCase() {
        // A fixed style keeps the metrics and colours that the geometry and pixel checks compare
        // the same, whatever the platform default is.
        QApplication::setStyle(QStringLiteral("Windows"));
        // Decimal comma for all figures, which is why the expected prices read as 2,70 or 3,38.
        RegionalSeparators::apply(QLocale(QLocale::Croatian, QLocale::Croatia));
        // While showWindow constructs a new window, window_ still holds what it held before; after
        // cleanup or an explicit reset that is nothing, so an error raised by the constructor
        // records windowWasExposed as false.
        ErrorBox::setAnswererForTesting([this](const QString& caption, const QString& text) {
            errors_.push_back(
                {caption, text,
                 window_ && window_->windowHandle() && window_->windowHandle()->isExposed()});
        });
        // Notices are kept by text only; the caption is dropped.
        InformationDialog::setAnswererForTesting(
            [this](const QString&, const QString& text) { notices_ << text; });
        // Each question is recorded and answered with confirm_, so a test sets confirm_ before
        // Ctrl+Delete to choose between OK and cancel.
        ConfirmationDialog::setAnswererForTesting([this](const QString&, const QString& question) {
            questions_ << question;
            return confirm_;
        });
        // Links are recorded instead of being handed to a browser.
        UrlOpener::setOpenerForTesting([this](const QString& target) { opened_ << target; });
    }

    // Clears what the previous test left behind, so every count in a test starts from zero.
    void init() {
        errors_.clear();
        notices_.clear();
        questions_.clear();
        opened_.clear();
        confirm_ = false;
        // The percentages are program-wide values that the window loads at start-up. Zeroing them
        // lets a test whose settings are skipped see 0 rather than the 10 and 25 a previous window
        // loaded.
        DiscountPercent = 0;
        VatPercent = 0;
        // The tests use bare file names such as logo.jpg and Dorvak.mdb, and the missing-logo
        // message names the file inside dir_, so the workspace is the current directory while a
        // test runs.
        windowtest::openWorkspace(dir_);
    }

    // The window, and whatever it still has open in the workspace, goes before the workspace
    // itself is closed.
    void cleanup() {
        window_.reset();
        windowtest::closeWorkspace(dir_);
    }

    // --- layout ---------------------------------------------------------

    void stripsAndControlsStandWhereTheFormPutsThem_data() {
        // One row per control: its object name and the geometry it must have once shown.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        // Strips in the content's coordinates, controls in their strip's.
        QTest::newRow("iLogo") << "iLogo" << QRect(0, 0, 797, 12);
        QTest::newRow("Panel4") << "Panel4" << QRect(0, 12, 797, 22);
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 34, 797, 53);
        QTest::newRow("DBGrid1") << "DBGrid1" << QRect(0, 87, 797, 443);
        QTest::newRow("Panel2") << "Panel2" << QRect(0, 530, 797, 53);
        QTest::newRow("Panel3") << "Panel3" << QRect(0, 583, 797, 53);
        QTest::newRow("DBText1") << "DBText1" << QRect(544, 376, 65, 17);
        QTest::newRow("eTrazi") << "eTrazi" << QRect(136, 6, 225, 40);
        QTest::newRow("iOK") << "iOK" << QRect(368, 11, 102, 29);
        QTest::newRow("eRabat") << "eRabat" << QRect(569, 6, 33, 24);
        QTest::newRow("iIzlaz") << "iIzlaz" << QRect(669, 11, 102, 29);
    }
    // Only the named control is checked; the data rows supply the name and the expected rectangle.
    void stripsAndControlsStandWhereTheFormPutsThem() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        // Without a logo the layout no longer depends on the workspace's picture; the error this
        // raises is recorded but not checked here.
        QFile::remove(QStringLiteral("logo.jpg"));
        showWindow();
        QCOMPARE(widget(name)->geometry(), geometry);
    }

    // Left-anchored labels are checked by their top-left corner, right-anchored ones by their
    // right edge, so a longer text may widen them leftward without failing.
    void labelsKeepTheirAnchoredEdges() {
        showWindow();
        QCOMPARE(widget("Label1")->pos(), QPoint(23, 19));
        QCOMPARE(widget("Label2")->pos(), QPoint(536, 11));
        QCOMPARE(widget("Label3")->pos(), QPoint(637, 11));
        QCOMPARE(widget("Label4")->pos(), QPoint(673, 26));
        // right() is inclusive, so right() + 1 is the first pixel past the label: 766 for the link
        // and 770 for both price labels.
        QCOMPARE(widget("lwww")->geometry().right() + 1, 766);
        QCOMPARE(widget("lwww")->y(), 2);
        QCOMPARE(widget("lCijenaRab")->geometry().right() + 1, 770);
        QCOMPARE(widget("lMPC")->geometry().right() + 1, 770);
        // Before any search the net price reads 0,00, and the discount label's spaces leave room
        // for the discount box between its words.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("0,00"));
        QCOMPARE(label("Label2")->text(), QStringLiteral("rabat              %"));
    }

    // The window title, the fixed client size, the allowed title-bar buttons and the white
    // background are all read back from the shown window.
    void theWindowHasItsCaptionSizeAndOnlyACloseButton() {
        showWindow();
        QCOMPARE(window_->windowTitle(), QStringLiteral("Dorvak dijelova"));
        QCOMPARE(window_->size(), QSize(797, 636));
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window_->palette().color(QPalette::Window), QColor(Qt::white));
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The window is centred as a frame 16 pixels wider and 38 taller than the client area; on
        // a 1024 × 768 screen that gives (1024 − 813) / 2 = 105 and (768 − 674) / 2 = 47. std::max
        // keeps the corner at 0 on a smaller screen.
        QCOMPARE(window_->pos(), QPoint(std::max(0, (screen.width() - 813) / 2),
                                        std::max(0, (screen.height() - 674) / 2)));
    }

    // The workspace's own logo is 300 pixels tall: Panel4 starts at 300, Panel1 at 300 + 22 = 322,
    // and the grid at 322 + 53 = 375 with 636 − 375 − 106 = 155 left for it.
    void aTallLogoPushesTheStripsDownAndShrinksTheGrid() {
        showWindow();
        QCOMPARE(widget("iLogo")->height(), 300);
        QCOMPARE(widget("Panel4")->y(), 300);
        QCOMPARE(widget("Panel1")->y(), 322);
        QCOMPARE(widget("DBGrid1")->geometry(), QRect(0, 375, 797, 155));
        QVERIFY(!scrollBox()->verticalScrollBar()->isVisible());
    }

    // writeLogo takes the height first, so this logo is 600 tall and 40 wide.
    void aLogoTallerThanTheWindowScrollsAndLeavesNoGrid() {
        writeLogo(600, 40);
        showWindow();
        // The content is the logo plus the fixed strips: 600 + 22 + 53 + 106 = 781, more than the
        // 636 of the window, so it scrolls.
        QCOMPARE(widget("content")->height(), 600 + 22 + 53 + 106);
        QVERIFY(scrollBox()->verticalScrollBar()->isVisible());
        // With no room left, the grid collapses to zero height instead of pushing the bottom
        // strips further down.
        QCOMPARE(widget("DBGrid1")->height(), 0);
        QCOMPARE(widget("Panel3")->geometry().bottom() + 1, 781);
    }

    // Shrinks the window below its content's minimum width.
    void aNarrowWindowScrollsSidewaysAndKeepsTheStripsAtTheMinimumWidth() {
        showWindow();
        window_->resize(500, 636);
        // QTRY because the resize reaches the layout through events that have to be processed
        // first.
        QTRY_VERIFY(scrollBox()->horizontalScrollBar()->isVisible());
        // The content stops shrinking at 609, and the strips keep that width too, so the controls
        // keep their places and the window scrolls sideways instead.
        QCOMPARE(widget("content")->width(), 609);
        QCOMPARE(widget("Panel3")->width(), 609);
        QCOMPARE(widget("iIzlaz")->x(), 669);
        QCOMPARE(widget("lMPC")->geometry().right() + 1, 770);
    }

    // A logo 400 tall and 300 wide leaves room to its right, where the code label lies.
    void theCodeLabelShowsRightOfANarrowTallLogo() {
        writeLogo(400, 300);
        showWindow();
        // 400 for the logo plus 22 for Panel4.
        QCOMPARE(widget("Panel1")->y(), 422);
        search("AB1");
        QCOMPARE(label("DBText1")->text(), QStringLiteral("AB1"));
        // Nothing of this window covers the code label's place.
        const QPoint centre = widget("DBText1")->geometry().center();
        // childAt returns the topmost child at that point, so this fails if any other control of
        // the window is painted over the code label.
        QCOMPARE(widget("content")->childAt(centre), widget("DBText1"));
    }

    // Column titles, widths and cell roles come from the grid's model; the row checks need a
    // search first because the grid starts empty.
    void theGridShowsItsTitlesAndColumns() {
        showWindow();
        auto* grid = this->grid();
        QAbstractItemModel* model = grid->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Šifra"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Naziv"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("VPC kn"));
        QCOMPARE(grid->columnWidth(0), 123);
        QCOMPARE(grid->columnWidth(1), 544);
        QCOMPARE(grid->columnWidth(2), 94);
        QVERIFY(!grid->verticalHeader()->isVisible());
        QCOMPARE(model->rowCount(), 0);
        search("AB1");
        // Row 0 column 2 is AB1's list price 3.00, printed with the regional comma.
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("3,00"));
        QVERIFY(model->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);
        QVERIFY(model->index(0, 2).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    }

    void theSearchBarIsGreyAndTheLinkIsNavy() {
        showWindow();
        // A single grab of the whole window, read at points mapped into its coordinates.
        const QImage shot = window_->grab().toImage();
        // (5, 45) lies inside Panel1, which is 53 pixels tall.
        const QPoint inSearchBar = widget("Panel1")->mapTo(window_.get(), QPoint(5, 45));
        QCOMPARE(QColor(shot.pixel(inSearchBar)), QColor(0xDD, 0xDD, 0xDD));
        const QPoint besideLogo = widget("iLogo")->mapTo(window_.get(), QPoint(700, 100));
        QCOMPARE(QColor(shot.pixel(besideLogo)), QColor(Qt::white));
        // The link label is navy, underlined and shows a pointing hand, as a clickable link.
        QCOMPARE(label("lwww")->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
        QVERIFY(label("lwww")->font().underline());
        QCOMPARE(label("lwww")->cursor().shape(), Qt::PointingHandCursor);
        // Pixel sizes, not point sizes, so the checks do not depend on the screen's resolution.
        QCOMPARE(lineEdit("eTrazi")->font().pixelSize(), 27);
        QCOMPARE(lineEdit("eRabat")->font().pixelSize(), 13);
        QVERIFY(label("Label1")->font().bold());
        QCOMPARE(label("Label1")->font().pixelSize(), 11);
    }

    // Hovering switches the exit button to its hot state, which paints a green found somewhere in
    // its image.
    void izlazTurnsGreenUnderTheMouse() {
        showWindow();
        // qobject_cast yields null if iIzlaz is not an ImageButton, and the test then fails at the
        // first use.
        auto* button = qobject_cast<ImageButton*>(widget("iIzlaz"));
        QTest::mouseMove(button, button->rect().center());
        QTRY_VERIFY(button->isHot());
        const QImage hot = button->grab().toImage();
        bool green = false;
        // Scans every pixel, stopping as soon as the hot colour is found.
        for (int y = 0; y < hot.height() && !green; ++y)
            for (int x = 0; x < hot.width() && !green; ++x)
                green = QColor(hot.pixel(x, y)) == QColor(0x33, 0xA7, 0x81);
        QVERIFY(green);
        // (5, 300) is well away from the button, so leaving it must clear the hot state again.
        QTest::mouseMove(window_.get(), QPoint(5, 300));
        QTRY_VERIFY(!button->isHot());
    }

    // --- focus and keys ---------------------------------------------------

    void tabRunsThroughTheControlsAndStaysInTheGrid() {
        // The search box has the focus once the window is shown.
        showWindow();
        QCOMPARE(QApplication::focusWidget(), widget("eTrazi"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget("iOK"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget("DBGrid1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab inside the grid is taken by the grid itself, so the focus stays there.
        QCOMPARE(QApplication::focusWidget(), widget("DBGrid1"));

        // Starts the second run from the exit button without tabbing to it; from there Tab goes to
        // the discount box and then back round to the search box.
        widget("iIzlaz")->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget("eRabat"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget("eTrazi"));
    }

    // Cursor keys in the grid go through the data source, which signals dataChange only when the
    // current record really moves or when a step runs into the end.
    void gridKeysNotifyByTheDataSourceRules() {
        showWindow();
        search("FIL-01");
        // FIL-01 finds 100 articles, enough to scroll and to page.
        QCOMPARE(query()->recordCount(), 100);
        auto* dts = window_->findChild<DataSource*>(QStringLiteral("dtsDorvak"));
        QVERIFY(dts);
        // Counts every notification from this point on.
        QSignalSpy notified(dts, &DataSource::dataChange);
        grid()->setFocus();

        QTest::keyClick(grid(), Qt::Key_Up);  // already at the beginning
        QCOMPARE(notified.count(), 0);
        // recNo counts from 1, so one Down from the first record gives 2.
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(notified.count(), 1);
        QCOMPARE(query()->recNo(), 2);
        // Ctrl+End jumps straight to record 100, grid row 99, with a single notification.
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(notified.count(), 2);
        QCOMPARE(query()->recNo(), 100);
        QCOMPARE(grid()->currentIndex().row(), 99);
        QTest::keyClick(grid(), Qt::Key_Down);  // going to the last row set at-end
        QCOMPARE(notified.count(), 2);
        QTest::keyClick(grid(), Qt::Key_Up);
        QTest::keyClick(grid(), Qt::Key_Down);  // back onto the last row
        // Up leaves the last row and Down returns to it: two moves, two notifications, 2 + 2 = 4.
        QCOMPARE(notified.count(), 4);
        QTest::keyClick(grid(), Qt::Key_Down);  // runs into the end: notifies, stays
        QCOMPARE(notified.count(), 5);
        QCOMPARE(query()->recNo(), 100);
        QTest::keyClick(grid(), Qt::Key_Down);  // at-end: nothing
        QCOMPARE(notified.count(), 5);
        QTest::keyClick(grid(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(notified.count(), 6);
        QCOMPARE(query()->recNo(), 1);
        // PageDown moves by one screen of rows in a single step, so the record advances by the
        // grid's visible row count.
        QTest::keyClick(grid(), Qt::Key_PageDown);
        QCOMPARE(notified.count(), 7);
        QCOMPARE(query()->recNo(), 1 + grid()->visibleRowCount());
        // Right and Home move between columns of the same record, so the count stays at 7.
        QTest::keyClick(grid(), Qt::Key_Right);
        QTest::keyClick(grid(), Qt::Key_Home);
        QCOMPARE(notified.count(), 7);
    }

    // The modifiers are carried as an int and cast back to Qt::KeyboardModifiers when the key is
    // sent.
    void escapeEndsTheProgramFromAnyControl_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("search box") << "eTrazi" << int(Qt::NoModifier);
        QTest::newRow("grid") << "DBGrid1" << int(Qt::NoModifier);
        QTest::newRow("discount box") << "eRabat" << int(Qt::NoModifier);
        QTest::newRow("search button") << "iOK" << int(Qt::NoModifier);
        QTest::newRow("exit button, shift held") << "iIzlaz" << int(Qt::ShiftModifier);
    }
    // Escape must end the program's loop with 0 from each of these controls; runLoopWhile returns
    // −1 when only its own timeout stopped the loop.
    void escapeEndsTheProgramFromAnyControl() {
        QFETCH(QString, focus);
        QFETCH(int, modifiers);
        showWindow();
        widget(focus)->setFocus(Qt::OtherFocusReason);
        // The key is sent from inside the running loop, so the window's exit request reaches a
        // loop that is executing.
        QCOMPARE(runLoopWhile([&] {
                     QTest::keyClick(widget(focus), Qt::Key_Escape,
                                     Qt::KeyboardModifiers(modifiers));
                 }),
                 0);
    }

    // With quit-on-last-window-closed on, closing the only window is what ends the loop with 0.
    void closingTheWindowEndsTheLoop() {
        showWindow();
        QApplication::setQuitOnLastWindowClosed(true);
        QCOMPARE(runLoopWhile([&] { window_->close(); }), 0);
    }

    // --- start-up ---------------------------------------------------------

    void startUpLoadsTheLinkAndThePercentages() {
        // The workspace's Set.ini holds the link, a 10 % discount and a 25 % VAT.
        showWindow();
        QVERIFY(errors_.isEmpty());
        QCOMPARE(label("lwww")->text(), QStringLiteral("http://www.dorvak.hr"));
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("10"));
        QCOMPARE(DiscountPercent, 10.0);
        QCOMPARE(VatPercent, 25.0);
    }

    void aMissingLogoIsReportedBeforeTheWindowAndSkipsTheSettings() {
        QFile::remove(QStringLiteral("logo.jpg"));
        showWindow();
        // The missing logo gives one error and nothing more, even though the settings are then
        // skipped.
        QCOMPARE(errors_.size(), 1);
        // The application title, derived from this executable's name.
        QCOMPARE(errors_.at(0).caption, QStringLiteral("ui_main_window_test"));
        // The message names the absolute path inside the workspace.
        QCOMPARE(errors_.at(0).text,
                 QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                     .arg(QDir(dir_->path()).filePath(QStringLiteral("logo.jpg"))));
        // The error box came before the window was exposed.
        QVERIFY(!errors_.at(0).windowWasExposed);
        QVERIFY(window_->isVisible());
        // Only the bare 12-pixel logo strip is left.
        QCOMPARE(widget("iLogo")->height(), 12);
        QCOMPARE(label("lwww")->text(), QString());
        // The settings are skipped, so the link is empty, the discount box reads 0 and both
        // percentages keep the zeros init set.
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("0"));
        QCOMPARE(DiscountPercent, 0.0);
        QCOMPARE(VatPercent, 0.0);
        search("AB1");
        // With 0 % discount and 0 % VAT both labels show AB1's list price of 3,00 unchanged.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("3,00"));
        QCOMPARE(label("lMPC")->text(), QStringLiteral("3,00"));
    }

    // A file named logo.jpg that holds another format is reported by the JPEG reader, not as a
    // missing file.
    void aLogoThatIsNoJpegIsAJpegError() {
        QFile logo(QStringLiteral("logo.jpg"));
        QVERIFY(logo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        logo.write("GIF89a, not a JPEG at all");
        logo.close();
        showWindow();
        QCOMPARE(errors_.size(), 1);
        // Only the message's form is fixed: the words, a number and a full stop.
        QVERIFY2(QRegularExpression(QStringLiteral("^JPEG error #\\d+\\.$"))
                     .match(errors_.at(0).text)
                     .hasMatch(),
                 qPrintable(errors_.at(0).text));
        QCOMPARE(widget("iLogo")->height(), 12);
    }

    // An empty logo file raises no error and draws no picture, and unlike a missing one it does
    // not stop the settings from loading.
    void anEmptyLogoIsNoPictureAndNoError() {
        QFile logo(QStringLiteral("logo.jpg"));
        QVERIFY(logo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        logo.close();
        showWindow();
        QVERIFY(errors_.isEmpty());
        QCOMPARE(widget("iLogo")->height(), 12);
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("10"));
    }

    // --- behaviour --------------------------------------------------------

    void aTypicalRun() {
        // Typing and Return in the search box, as a user would do it.
        showWindow();
        QTest::keyClicks(lineEdit("eTrazi"), QStringLiteral("AB1"));
        QTest::keyClick(lineEdit("eTrazi"), Qt::Key_Return);
        QCOMPARE(query()->recordCount(), 1);
        QCOMPARE(lineEdit("eTrazi")->text(), QStringLiteral("AB1"));
        // 3.00 less 10 % is 2.70; with 25 % VAT 3.375.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
        // 2.70 plus 25 % is 3.375, which the label shows as 3,38.
        QCOMPARE(label("lMPC")->text(), QStringLiteral("3,38"));
        QCOMPARE(widget("lMPC")->geometry().right() + 1, 770);

        // An article priced at 0.005, searched with the start-up discount still in force.
        search("A12");  // 0.005
        // Only typed; the next search commits it, which the saved Rabat=50 then shows.
        typeDiscount("50");
        search("ABC");  // 3 rows: abc-001 1234567.891, ABC-002 1e12, AbC-003 1e18 in some order
        QCOMPARE(readSettings().contains("Rabat=50"), true);
        QVERIFY(label("lCijenaRab")->text() != QStringLiteral("0,00"));
        // Row index 1 is the second row, so the click makes record 2 current.
        const QRect second = grid()->visualRect(grid()->model()->index(1, 0));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(query()->recNo(), 2);
        // Amounts this large still print every digit, without grouping.
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloat(), 50, 25));
        // Escape from the grid ends the loop with 0, closing the run.
        QCOMPARE(runLoopWhile([&] { QTest::keyClick(grid(), Qt::Key_Escape); }), 0);
    }

    void aTypicalRunFollowsTheCursorAndTheNewDiscount() {
        // Replaces the workspace's settings with a 12,5 % discount, written with a decimal comma.
        writeSettings(QStringLiteral("[Postavke]\nwww=http://www.dorvak.hr\nRabat=12,5\nPDV=25\n"));
        showWindow();
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("12,5"));
        // Nothing is found yet, so both labels read 0,00 whatever the discount is.
        QCOMPARE(shownPrices(), (QStringList{QStringLiteral("0,00"), QStringLiteral("0,00")}));

        QTest::keyClicks(lineEdit("eTrazi"), QStringLiteral("FIL"));
        QTest::keyClick(lineEdit("eTrazi"), Qt::Key_Return);
        // FIL finds 300 articles, and the first of them is current, in the query and in the grid.
        QCOMPARE(query()->recordCount(), 300);
        QCOMPARE(query()->recNo(), 1);
        QCOMPARE(grid()->currentIndex().row(), 0);
        // The code label follows the current record.
        QCOMPARE(label("DBText1")->text(), code()->asStringAt(0));
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloatAt(0), 12.5, 25));

        grid()->setFocus(Qt::OtherFocusReason);
        // One row down moves both the query and the labels to the second article; the inequality
        // below makes sure the prices really changed.
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(query()->recNo(), 2);
        QCOMPARE(label("DBText1")->text(), code()->asStringAt(1));
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloatAt(1), 12.5, 25));
        QVERIFY(price()->asFloatAt(0) != price()->asFloatAt(1));

        // The discount is typed but not committed until the click.
        typeDiscount("7,5");
        const QModelIndex clicked = grid()->model()->index(4, 1);
        const QRect cell = grid()->visualRect(clicked);
        // The click must fall inside the visible part of the grid, or it would miss row 4.
        QVERIFY(grid()->viewport()->rect().contains(cell.center()));
        // One click both commits the discount and moves to the fifth article, whose prices are
        // then shown at the new 7,5 %.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(DiscountPercent, 7.5);
        // The saved value keeps the decimal comma it was typed with.
        QVERIFY(readSettings().contains("Rabat=7,5\n"));
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("7,5"));
        QCOMPARE(query()->recNo(), 5);
        QCOMPARE(label("DBText1")->text(), code()->asStringAt(4));
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloatAt(4), 7.5, 25));
    }

    void aLongListShowsThePricesOfItsFirstAndLastArticles() {
        // The larger demo price list replaces the workspace's copy.
        useDatabase("demo/Dorvak.mdb");
        showWindow();
        search("BOS");
        QCOMPARE(query()->recordCount(), 546);
        // The grid's model holds all 546 rows, not only the ones in view.
        QCOMPARE(grid()->model()->rowCount(), 546);
        QCOMPARE(query()->recNo(), 1);
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(label("DBText1")->text(), code()->asStringAt(0));
        // A positive price makes the later comparison with the last article meaningful.
        QVERIFY(price()->asFloatAt(0) > 0);
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloatAt(0), 10, 25));

        grid()->setFocus(Qt::OtherFocusReason);
        // Ctrl+End reaches the last of the 546 rows, whose prices must be worked out from its own
        // list price.
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(query()->recNo(), 546);
        QCOMPARE(grid()->currentIndex().row(), 545);
        QCOMPARE(label("DBText1")->text(), code()->asStringAt(545));
        QVERIFY(price()->asFloatAt(545) != price()->asFloatAt(0));
        QCOMPARE(shownPrices(), expectedPrices(price()->asFloatAt(545), 10, 25));
        QVERIFY(errors_.isEmpty());
    }

    // Carried as an int and cast back to Qt::Key when sent.
    void enterOrSpaceOnTraziSearches_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    // With the text already set, Enter or Space on the focused search button runs the same search
    // as Return in the box.
    void enterOrSpaceOnTraziSearches() {
        QFETCH(int, key);
        showWindow();
        lineEdit("eTrazi")->setText(QStringLiteral("AB1"));
        widget("iOK")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget("iOK"), Qt::Key(key));
        // QTRY because the search may start only after the key's events are processed.
        QTRY_VERIFY(query()->isActive());
        QCOMPARE(query()->recordCount(), 1);
        // AB1 at 10 % off is 2,70.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
    }

    // Tab commits the typed discount and saves it, but the labels are not worked out again until
    // the next move or search.
    void aDiscountThenTabCommitsButKeepsTheFigures() {
        showWindow();
        search("AB1");
        typeDiscount("50");
        QTest::keyClick(lineEdit("eRabat"), Qt::Key_Tab);
        QCOMPARE(DiscountPercent, 50.0);
        QVERIFY(readSettings().contains("Rabat=50"));
        // Still the 10 % figure of the search before.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
    }

    void aDiscountThenAClickOnAnotherRowShowsThatRowWithTheNewDiscount() {
        showWindow();
        // A first search makes sure the next one replaces a result that is already open.
        search("FIL-0001");
        search("KOD");  // KOD1 11.0 and KOD2 12.0
        QCOMPARE(query()->recordCount(), 2);
        // The row order is not fixed, so other is whichever row is not current, and its price is
        // read from the grid.
        const int other = query()->currentRow() == 0 ? 1 : 0;
        const double otherPrice =
            grid()->model()->index(other, 2).data().toString() == QStringLiteral("11,00") ? 11.0
                                                                                          : 12.0;
        typeDiscount("50");
        const QRect cell = grid()->visualRect(grid()->model()->index(other, 1));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        // The click also takes the focus into the grid.
        QCOMPARE(QApplication::focusWidget(), widget("DBGrid1"));
        QCOMPARE(query()->currentRow(), other);
        // The other row's price halved, e.g. 11,00 → 5,50, is what the label must now show.
        QCOMPARE(label("lCijenaRab")->text(),
                 QLocale(QLocale::Croatian).toString(otherPrice / 2, 'f', 2));
    }

    // A click on the search button commits the typed discount first and saves it, so the search it
    // starts already uses 50 %.
    void aDiscountThenTraziCommitsBeforeTheSearch() {
        showWindow();
        typeDiscount("50");
        lineEdit("eTrazi")->setText(QStringLiteral("AB1"));
        QTest::mouseClick(widget("iOK"), Qt::LeftButton);
        QVERIFY(readSettings().contains("Rabat=50"));
        // 3.00 at 50 % off is 1,50.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("1,50"));
    }

    // Each row leaves the program a different way with a discount only typed.
    void aDiscountThenEscapeOrCloseIsNeitherAppliedNorSaved_data() {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("Escape") << false;
        QTest::newRow("close box") << true;
    }
    void aDiscountThenEscapeOrCloseIsNeitherAppliedNorSaved() {
        QFETCH(bool, byCloseBox);
        showWindow();
        typeDiscount("50");
        QApplication::setQuitOnLastWindowClosed(true);
        QCOMPARE(runLoopWhile([&] {
                     if (byCloseBox)
                         window_->close();
                     else
                         QTest::keyClick(lineEdit("eRabat"), Qt::Key_Escape);
                 }),
                 0);
        // The typed 50 was never committed, so the percentage is still the start-up 10.
        QCOMPARE(DiscountPercent, 10.0);
        // The old window goes first, so the settings are read once it is gone and the next window
        // is built on its own.
        window_.reset();
        QVERIFY(readSettings().contains("Rabat=10"));
        showWindow();
        // A new window reads 10 back from the file.
        QCOMPARE(lineEdit("eRabat")->text(), QStringLiteral("10"));
    }

    // Clicking the exit button commits the typed discount before the program ends, unlike Escape
    // or the close box.
    void aDiscountThenAClickOnIzlazIsCommittedFirst() {
        showWindow();
        typeDiscount("50");
        QCOMPARE(runLoopWhile([&] { QTest::mouseClick(widget("iIzlaz"), Qt::LeftButton); }), 0);
        QVERIFY(readSettings().contains("Rabat=50"));
    }

    // Return in the discount box neither commits nor saves nor moves the focus.
    void enterInTheDiscountBoxDoesNothing() {
        showWindow();
        search("AB1");
        typeDiscount("50");
        QTest::keyClick(lineEdit("eRabat"), Qt::Key_Return);
        QCOMPARE(DiscountPercent, 10.0);
        QVERIFY(readSettings().contains("Rabat=10"));
        QCOMPARE(QApplication::focusWidget(), widget("eRabat"));
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
    }

    // A search that finds nothing empties the grid, clears the code label and puts both prices
    // back to 0,00.
    void aSearchThatFindsNothingClearsThePrices() {
        showWindow();
        search("AB1");
        search("NEMA-TAKVE");
        QCOMPARE(query()->recordCount(), 0);
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("0,00"));
        QCOMPARE(label("lMPC")->text(), QStringLiteral("0,00"));
        QCOMPARE(label("DBText1")->text(), QString());
    }

    void aFailedOpenIsReportedAndTheNextSearchTriesAgain() {
        // Moving the price list away makes the next search fail to open it.
        QVERIFY(QFile::rename(QStringLiteral("Dorvak.mdb"), QStringLiteral("elsewhere.mdb")));
        showWindow();
        search("AB1");
        QCOMPARE(errors_.size(), 1);
        // Only the presence of a message is checked, not its wording.
        QVERIFY(!errors_.at(0).text.isEmpty());
        QVERIFY(!query()->isActive());
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("0,00"));
        // The search text stays, so the user can try again at once.
        QCOMPARE(lineEdit("eTrazi")->text(), QStringLiteral("AB1"));
        QVERIFY(window_->isVisible());

        // Back in place, the same search opens the file again without another error and shows AB1
        // at 2,70.
        QVERIFY(QFile::rename(QStringLiteral("elsewhere.mdb"), QStringLiteral("Dorvak.mdb")));
        search("AB1");
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
    }

    void aFailedSearchAfterAFoundArticleKeepsItsPrices_data() {
        // Each row damages the price list in its own way.
        QTest::addColumn<QString>("replacement");
        // A part of the message, so each row is known to fail where it should.
        QTest::addColumn<QString>("cause");
        // An empty replacement keeps plain text as the file's whole content.
        QTest::newRow("no database at all") << QString() << QStringLiteral("is damaged");
        QTest::newRow("a database without the table")
            << QStringLiteral("types/no_table.mdb") << QStringLiteral("table or query 'Dorvak'");
        QTest::newRow("a table without a declared field")
            << QStringLiteral("types/no_naziv.mdb") << QStringLiteral("Field 'NAZIV' not found");
    }
    // A search that fails after an article was found clears the grid and the code label but leaves
    // the last prices shown.
    void aFailedSearchAfterAFoundArticleKeepsItsPrices() {
        QFETCH(QString, replacement);
        QFETCH(QString, cause);
        showWindow();
        search("AB1");
        QCOMPARE(query()->recordCount(), 1);
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
        QCOMPARE(label("lMPC")->text(), QStringLiteral("3,38"));

        // The first search's connection stays open, so the file is
        // overwritten in place: a file renamed or replaced under it would go
        // unseen.
        QByteArray content("This is no database, only text.\n");
        if (!replacement.isEmpty()) {
            // Fixtures are read from the DORVAK_TEST_DATA directory.
            QFile source(QStringLiteral(DORVAK_TEST_DATA "/") + replacement);
            QVERIFY(source.open(QIODevice::ReadOnly));
            content = source.readAll();
        }
        QFile database(QStringLiteral("Dorvak.mdb"));
        QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The whole content must be written for the file to be what the row intends.
        QCOMPARE(database.write(content), content.size());
        database.close();

        search("ABC");
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.at(0).text.contains(cause), qPrintable(errors_.at(0).text));
        QVERIFY(!query()->isActive());
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(label("DBText1")->text(), QString());
        // Still the prices of AB1 from the first search.
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
        QCOMPARE(label("lMPC")->text(), QStringLiteral("3,38"));
        // The failed search's text stays in the box.
        QCOMPARE(lineEdit("eTrazi")->text(), QStringLiteral("ABC"));
        QVERIFY(window_->isVisible());
    }

    // Another program's exclusive lock over the whole price list: the search
    // gives up after a short wait with a message, not a frozen window.
    void aSearchBlockedByAnotherProgramsLockIsReportedAndTheWindowGoesOn() {
        ::alarm(60);  // a search that waits without bound fails the program
        showWindow();
        search("AB1");
        QCOMPARE(query()->recordCount(), 1);
        {
            // While this object lives, another process holds a lock on the workspace's price list;
            // leaving the block lets it go.
            jet::test::LockingProcess other(QDir::current().filePath(QStringLiteral("Dorvak.mdb")).toStdString(),
                                            jet::test::LockingProcess::Kind::ByteRange, true);
            // Without the lock held the search below would not be blocked, so the test stops here.
            QVERIFY(other.held());
            search("ABC");
            QCOMPARE(errors_.size(), 1);
            QVERIFY2(errors_.at(0).text.contains(QStringLiteral("in use by another program")),
                     qPrintable(errors_.at(0).text));
            // The message names the full path of the locked file.
            QVERIFY2(errors_.at(0).text.contains(QDir::current().filePath(QStringLiteral("Dorvak.mdb"))),
                     qPrintable(errors_.at(0).text));
            QVERIFY(!query()->isActive());
            // Still the prices of AB1 from before the lock.
            QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
            QVERIFY(window_->isVisible());
        }
        // After the lock is gone the same search works again without another error.
        search("AB1");
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(query()->recordCount(), 1);
        ::alarm(0);
    }

    // The current cell is painted in the highlight colour only while the grid has the focus.
    void theCurrentCellIsMarkedOnlyWhileTheGridHasTheFocus() {
        showWindow();
        search("KOD");
        // The price cell of the first row; its text lies at the right, so the left edge shows only
        // the cell's background.
        const QRect cell = grid()->visualRect(grid()->model()->index(0, 2));
        const QPoint blank(cell.left() + 3, cell.center().y());  // left of the right-aligned price
        // A fresh grab of the viewport each time, so every check sees the grid as it is painted
        // now.
        auto colourAt = [&] { return QColor(grid()->viewport()->grab().toImage().pixel(blank)); };
        // The grid has no focus yet, so the cell shows the plain base colour.
        QCOMPARE(colourAt(), grid()->palette().color(QPalette::Active, QPalette::Base));
        QTest::keyClick(grid(), Qt::Key_End);  // to the price column, through the keys
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_End);
        // End moved the current cell to the price column.
        QCOMPARE(grid()->currentIndex().column(), 2);
        QCOMPARE(colourAt(), grid()->palette().color(QPalette::Active, QPalette::Highlight));
        // Once the focus leaves the grid, the base colour returns.
        lineEdit("eTrazi")->setFocus(Qt::OtherFocusReason);
        QCOMPARE(colourAt(), grid()->palette().color(QPalette::Active, QPalette::Base));
    }

    // A search of fewer than three characters shows only the notice and leaves the previous result
    // and its prices in place.
    void aShortSearchOnlyGivesTheNotice() {
        showWindow();
        search("AB1");
        search("AB");
        QCOMPARE(notices_, QStringList{QStringLiteral("Upišite barem 3 znaka u pretragu")});
        QCOMPARE(query()->recordCount(), 1);
        QCOMPARE(label("lCijenaRab")->text(), QStringLiteral("2,70"));
    }

    // The link is read from the settings and handed on as it reads there; an empty link opens
    // nothing.
    void theLinkIsHandedOnAsRead_data() {
        QTest::addColumn<QString>("www");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("plain") << "http://www.dorvak.hr" << QStringList{"http://www.dorvak.hr"};
        QTest::newRow("ampersand") << "http://x.hr/?a=1&b=2" << QStringList{"http://x.hr/?a=1&b=2"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void theLinkIsHandedOnAsRead() {
        QFETCH(QString, www);
        QFETCH(QStringList, requests);
        writeSettings(QStringLiteral("[Postavke]\nwww=%1\nRabat=10\nPDV=25\n").arg(www));
        showWindow();
        // (1, 5) lies just inside the label's left edge, whatever the link's length.
        QTest::mouseClick(widget("lwww"), Qt::LeftButton, {}, QPoint(1, 5));
        QCOMPARE(opened_, requests);
        // Clicking the link leaves the focus in the search box.
        QCOMPARE(QApplication::focusWidget(), widget("eTrazi"));
    }

    // A Set.ini from a Croatian Windows holds its letters in Windows-1250:
    // the label shows them and the browser gets them as letters.
    void aLinkInTheWindowsCodePageKeepsItsLetters() {
        // Raw bytes with CRLF line endings and no PDV line, written straight to the file instead
        // of through writeSettings.
        QFile file(dir_->filePath(QStringLiteral("Set.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Postavke]\r\nwww=http://www.\x8Aibenik.hr/\xE8iovo\r\nRabat=10\r\n");
        file.close();
        showWindow();
        const QString link = QStringLiteral("http://www.Šibenik.hr/čiovo");
        QCOMPARE(label("lwww")->text(), link);
        QTest::mouseClick(widget("lwww"), Qt::LeftButton, {}, QPoint(1, 5));
        QCOMPARE(opened_, QStringList{link});
    }

    // DUP finds two records of the same code, and the last of them is made current before any
    // deletion.
    void ctrlDeleteAsksAndDeletesOnlyOnOk() {
        showWindow();
        search("DUP");
        QCOMPARE(query()->recordCount(), 2);
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        // The code of the row that must remain after the deletion.
        const QString firstCode = grid()->model()->index(0, 0).data().toString();

        // Cancel first: the question is asked, and both records stay.
        confirm_ = false;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(questions_, QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(query()->recordCount(), 2);

        confirm_ = true;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        // OK deletes the current, last record, so the first becomes current: record 1, grid row 0.
        QCOMPARE(query()->recordCount(), 1);
        QCOMPARE(query()->recNo(), 1);
        QCOMPARE(grid()->currentIndex().row(), 0);
        QCOMPARE(label("DBText1")->text(), firstCode);
        // DUP-01 costs 1.00 in one row and 2.00 in the other; 10 % off.
        const QString remainingPrice = grid()->model()->index(0, 2).data().toString();
        QCOMPARE(label("lCijenaRab")->text(), remainingPrice == QStringLiteral("1,00")
                                                  ? QStringLiteral("0,90")
                                                  : QStringLiteral("1,80"));
        // The same search again shows that the deletion reached the file.
        search("DUP");
        QCOMPARE(query()->recordCount(), 1);
        QVERIFY(errors_.isEmpty());
    }

    // Deleting the last of nine articles makes the one before it current; a cancelled deletion
    // later keeps the current one.
    void deletingTheLastArticleShowsTheOneBeforeAndCancelKeepsTheNext() {
        showWindow();
        search("FIL-000");  // FIL-0001 to FIL-0009
        QCOMPARE(query()->recordCount(), 9);
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(query()->recNo(), 9);
        // Read before the deletion, while row 8 still exists.
        const QString deleted = code()->asStringAt(8);
        const QString before = code()->asStringAt(7);
        const double beforePrice = price()->asFloatAt(7);

        confirm_ = true;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(questions_, QStringList{QStringLiteral("Delete record?")});
        QVERIFY(errors_.isEmpty());
        QCOMPARE(query()->recordCount(), 8);
        QCOMPARE(grid()->model()->rowCount(), 8);
        QVERIFY(!codesOfTheResult().contains(deleted));
        // Record 8, grid row 7, is the article that stood before the deleted one.
        QCOMPARE(query()->recNo(), 8);
        QCOMPARE(grid()->currentIndex().row(), 7);
        QCOMPARE(label("DBText1")->text(), before);
        QCOMPARE(shownPrices(), expectedPrices(beforePrice, 10, 25));

        // The same search again reads the file without the deleted article.
        search("FIL-000");
        QCOMPARE(query()->recordCount(), 8);
        QVERIFY(!codesOfTheResult().contains(deleted));

        grid()->setFocus(Qt::OtherFocusReason);
        // Two Downs make the third article, row 2, current.
        QTest::keyClick(grid(), Qt::Key_Down);
        QTest::keyClick(grid(), Qt::Key_Down);
        const QString kept = code()->asStringAt(2);
        const QStringList keptPrices = shownPrices();
        QCOMPARE(keptPrices, expectedPrices(price()->asFloatAt(2), 10, 25));
        confirm_ = false;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        // The second question was asked and answered with cancel, so nothing changes.
        QCOMPARE(questions_.size(), 2);
        QCOMPARE(query()->recordCount(), 8);
        QCOMPARE(query()->recNo(), 3);
        QCOMPARE(grid()->currentIndex().row(), 2);
        QCOMPARE(label("DBText1")->text(), kept);
        QCOMPARE(shownPrices(), keptPrices);
        QVERIFY(errors_.isEmpty());

        // A window of its own reads the file afresh.
        window_.reset();
        // A new window, with its own connection to the file.
        showWindow();
        search("FIL-000");
        QCOMPARE(query()->recordCount(), 8);
        QVERIFY(!codesOfTheResult().contains(deleted));
        QVERIFY(codesOfTheResult().contains(kept));
        // A search for the deleted code finds nothing at all.
        search(deleted.toUtf8().constData());
        QCOMPARE(query()->recordCount(), 0);
    }

    // Deleting an article of a scrolled list moves nothing else: the rows in
    // view stay where they were, the next article (the one before, at the
    // end) takes the deleted one's place as the only selected cell, and the
    // labels show it.
    void aDeletionKeepsTheViewWhereItWas_data() {
        // Where the deleted row is, and how far the view is expected to move.
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("topShift");  // rows the view moves up
        QTest::newRow("the top row in view") << "top" << 0;
        QTest::newRow("a row in the middle of the view") << "middle" << 0;
        QTest::newRow("the bottom row in view") << "bottom" << 0;
        // Only the last row shifts the view: once the list is one row shorter, the view moves up
        // by one.
        QTest::newRow("the last row, scrolled to the end") << "last" << 1;
    }
    // Each row deletes one article of the 100 found for FIL-01 and then checks the view, the
    // signals and the labels.
    void aDeletionKeepsTheViewWhereItWas() {
        QFETCH(QString, where);
        QFETCH(int, topShift);
        showWindow();
        search("FIL-01");
        QCOMPARE(query()->recordCount(), 100);
        grid()->setFocus(Qt::OtherFocusReason);
        if (where == QStringLiteral("last")) {
            // Ctrl+End scrolls to the very end of the list.
            QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        } else {
            query()->setRecNo(60);  // scrolls: row 59 is now the bottom one in view
            const int top = grid()->topRow();
            QVERIFY(top > 0);
            int row = 59;
            if (where == QStringLiteral("top")) row = top;
            // Half a screen below the top row.
            if (where == QStringLiteral("middle")) row = top + grid()->visibleRowCount() / 2;
            // recNo counts from 1, so grid row r is record r + 1.
            query()->setRecNo(row + 1);
            // Moving within the view must not scroll it.
            QCOMPARE(grid()->topRow(), top);
        }
        const int top = grid()->topRow();
        const int scrolled = grid()->verticalScrollBar()->value();
        const int row = query()->currentRow();
        // The row that is current after the deletion: the same index when a row follows, since
        // that row moves up into it, or the one before when the last row is deleted. A middle row
        // r gives r; row 99 of 100 gives 98.
        const int next = row + 1 < query()->recordCount() ? row : row - 1;
        // The code of the article that takes the deleted one's place: the following row's before
        // the deletion, or the one before it.
        const QString nextCode = code()->asStringAt(next == row ? row + 1 : next);
        const QString deleted = code()->asStringAt(row);

        // The grid hears of that one row going, reading the old rows while
        // warned and the new ones once told; it is never reset.
        QAbstractItemModel* model = grid()->model();
        QSignalSpy reset(model, &QAbstractItemModel::modelAboutToBeReset);
        QStringList heard;
        // hear builds a slot that reads the model's first removed row at the moment of the signal,
        // so the about-to signal sees the deleted code and the removed signal sees the code that
        // now stands there.
        const auto hear = [&](const char* what) {
            return [&heard, model, what](const QModelIndex&, int first, int last) {
                heard << QStringLiteral("%1 %2-%3 %4")
                             .arg(what)
                             .arg(first)
                             .arg(last)
                             .arg(model->index(first, 0).data().toString());
            };
        };
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hear("aboutToRemove"));
        connect(model, &QAbstractItemModel::rowsRemoved, this, hear("removed"));

        confirm_ = true;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        // Drops every connection from the model to this test object before anything else happens.
        disconnect(model, nullptr, this, nullptr);
        QCOMPARE(reset.count(), 0);
        // When the last row was deleted, row now equals the count of 99, so no row stands there
        // and the read gives an empty string.
        const QString afterDeleted = row < query()->recordCount() ? nextCode : QString();
        QCOMPARE(heard,
                 (QStringList{QStringLiteral("aboutToRemove %1-%1 %2").arg(row).arg(deleted),
                              QStringLiteral("removed %1-%1 %2").arg(row).arg(afterDeleted)}));
        QVERIFY(errors_.isEmpty());
        QCOMPARE(query()->recordCount(), 99);
        QCOMPARE(query()->currentRow(), next);
        QCOMPARE(grid()->topRow(), top - topShift);
        QCOMPARE(grid()->verticalScrollBar()->value(), scrolled - topShift);
        QCOMPARE(grid()->currentIndex().row(), next);
        // Exactly one cell is selected: the current one.
        QCOMPARE(grid()->selectionModel()->selectedIndexes(),
                 QModelIndexList{grid()->currentIndex()});
        QCOMPARE(label("DBText1")->text(), nextCode);
        // The model's own row agrees with the label.
        QCOMPARE(grid()->model()->index(next, 0).data().toString(), nextCode);
    }

    // A price list whose articles are referred to by other tables.
    void aRefusedDeletionIsReportedAndTheArticleStays() {
        useDatabase("relations/Dorvak.mdb");
        showWindow();
        search("VAL-232519");  // three orders refer to it
        QCOMPARE(query()->recordCount(), 1);
        confirm_ = true;
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        // The refused deletion is reported once, with some message.
        QCOMPARE(errors_.size(), 1);
        QVERIFY(!errors_.at(0).text.isEmpty());
        QCOMPARE(query()->recordCount(), 1);
        // The article is still listed and current, and a new search still finds it in the file.
        QCOMPARE(label("DBText1")->text(), QStringLiteral("VAL-232519"));
        search("VAL-232519");
        QCOMPARE(query()->recordCount(), 1);
    }

    // Ctrl+Z in the grid takes the deletion back: the file is again as it was
    // byte for byte, the search shown runs again and the article, listed
    // again, is current with its prices. In the search box Ctrl+Z is the
    // box's own.
    void ctrlZInTheGridAfterADeletionListsTheArticleAgainAsCurrent() {
        // The file's bytes before any change, to be compared after the undo.
        showWindow();
        const QByteArray original = databaseBytes();
        search("FIL-000");
        grid()->setFocus(Qt::OtherFocusReason);
        // Four Downs make row 4, record 5, current.
        for (int i = 0; i < 4; ++i) QTest::keyClick(grid(), Qt::Key_Down);
        const QString deleted = code()->asStringAt(4);
        const QStringList deletedPrices = shownPrices();
        confirm_ = true;
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(query()->recordCount(), 8);
        // The file's bytes after the deletion, which the search box's own Ctrl+Z must leave as
        // they are.
        const QByteArray afterDelete = databaseBytes();

        lineEdit("eTrazi")->setFocus(Qt::OtherFocusReason);
        // Ctrl+Z here is the line edit's own undo, which leaves both the file and the list
        // untouched.
        QTest::keyClick(lineEdit("eTrazi"), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(databaseBytes(), afterDelete);
        QCOMPARE(query()->recordCount(), 8);

        auto* dts = window_->findChild<DataSource*>(QStringLiteral("dtsDorvak"));
        // Counts the data source's notifications from the undo on.
        QSignalSpy notified(dts, &DataSource::dataChange);
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(questions_.size(), 1);  // the deletion's; an undo asks nothing
        // The undo restores the file exactly, not only the row.
        QCOMPARE(databaseBytes(), original);
        QCOMPARE(query()->recordCount(), 9);
        // The restored article is back in its old place, row 4, as current.
        QCOMPARE(codesOfTheResult().at(4), deleted);
        QCOMPARE(query()->recNo(), 5);
        QCOMPARE(grid()->currentIndex().row(), 4);
        QCOMPARE(label("DBText1")->text(), deleted);
        QCOMPARE(shownPrices(), deletedPrices);
        // The open, then the move to the article.
        QCOMPARE(notified.count(), 2);

        // Nothing more to take back: said in the error box, nothing moves.
        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        // The second Ctrl+Z in a row finds nothing left to undo, and says so in the error box.
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.at(0).text.contains(QStringLiteral("no deletion to undo")),
                 qPrintable(errors_.at(0).text));
        QCOMPARE(query()->recordCount(), 9);
        QCOMPARE(query()->recNo(), 5);
        QCOMPARE(databaseBytes(), original);
    }

    // After the deletion of the only article found the grid is empty, and
    // Ctrl+Z there brings it back. An article that the search shown does
    // not find comes back in the file, and the search's first row is current.
    void ctrlZBringsBackTheOnlyArticleAndLeavesOtherSearchesAsTheyRun() {
        // The only article found is deleted, which leaves the grid with nothing in it.
        showWindow();
        search("FIL-0005");
        QCOMPARE(query()->recordCount(), 1);
        confirm_ = true;
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(query()->recordCount(), 0);
        // Ctrl+Z works even though the grid has no row.
        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(codesOfTheResult(), QStringList{QStringLiteral("FIL-0005")});
        QCOMPARE(label("DBText1")->text(), QStringLiteral("FIL-0005"));

        // confirm_ is still true, so FIL-0005 is deleted again.
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        search("FIL-000");
        QCOMPARE(query()->recordCount(), 8);
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        // A different search, with its second row made current, is what is shown when the undo
        // runs.
        search("DUP");
        QCOMPARE(query()->recordCount(), 2);
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_Down);
        // The undo restores FIL-0005 in the file, but the DUP search shown does not find it, so
        // DUP runs again from its first row.
        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(query()->recordCount(), 2);
        QCOMPARE(query()->recNo(), 1);
        // The earlier search now finds all nine again.
        search("FIL-000");
        QCOMPARE(query()->recordCount(), 9);
    }

    // Another program changed a page the deletion wrote: the undo is refused
    // in the error box, and neither the file nor the list changes.
    void aRefusedUndoIsReportedAndChangesNothing() {
        showWindow();
        search("FIL-000");
        // Where the first article sits in the file, taken before it is deleted.
        const jet::RowLocation at = query()->result()->location(0);
        confirm_ = true;
        grid()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QFile file(dir_->filePath(QStringLiteral("Dorvak.mdb")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file is taken in 4096-byte pages, so page p ends at byte (p + 1) × 4096 − 1; page 3,
        // for example, ends at byte 16383.
        QVERIFY(file.seek(qint64(at.page + 1) * 4096 - 1));  // the last byte of the row's page
        QVERIFY(file.putChar('#'));
        file.close();
        // The file as the other program left it, which the refused undo must not touch.
        const QByteArray changed = databaseBytes();

        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(errors_.size(), 1);
        // The refusal is reported, the file keeps the changed byte, and the list keeps its eight
        // rows with the first current.
        QVERIFY2(errors_.at(0).text.contains(QStringLiteral("cannot be undone")), qPrintable(errors_.at(0).text));
        QCOMPARE(databaseBytes(), changed);
        QCOMPARE(query()->recordCount(), 8);
        QCOMPARE(query()->recNo(), 1);
    }

private:
    // The price list's whole content, or empty bytes when it cannot be opened, for example while
    // it is renamed away.
    QByteArray databaseBytes() const {
        QFile file(dir_->filePath(QStringLiteral("Dorvak.mdb")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The new window is built before the old one in window_, if any, is destroyed.
    void showWindow() {
        window_ = std::make_unique<TfrmDorvak>();
        windowtest::showAndActivate(window_.get());
    }

    // Runs the message loop with `action` queued inside it; returns its exit
    // code, or -1 when nothing ended it within a few seconds.
    template <typename Action>
    int runLoopWhile(Action action) {
        // A zero timeout runs the action only once exec has started the loop.
        QTimer::singleShot(0, action);
        // A guard that ends the loop with −1 after five seconds if the action did not end it.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
        return QCoreApplication::exec();
    }

    // setText alone does not search; Return in the focused box does.
    void search(const char* text) {
        lineEdit("eTrazi")->setText(QString::fromUtf8(text));
        lineEdit("eTrazi")->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(lineEdit("eTrazi"), Qt::Key_Return);
    }

    void typeDiscount(const char* text) {
        // Replaces the box's text with the given one through windowtest::typeOver.
        windowtest::typeOver(lineEdit("eRabat"), text);
    }

    // Puts a copy of the fixture `name` in place of the edge price list.
    void useDatabase(const char* name) {
        // QFile::copy refuses to overwrite an existing file, so the workspace's copy is removed
        // first.
        QVERIFY(QFile::remove(QStringLiteral("Dorvak.mdb")));
        QVERIFY(QFile::copy(QStringLiteral(DORVAK_TEST_DATA "/") + QString::fromUtf8(name),
                            QStringLiteral("Dorvak.mdb")));
        // The copy must be writable for deletions and undos, even when the fixture itself is
        // read-only.
        QFile::setPermissions(QStringLiteral("Dorvak.mdb"), QFile::ReadOwner | QFile::WriteOwner);
    }

    // The net and retail labels as they read now.
    QStringList shownPrices() const { return {label("lCijenaRab")->text(), label("lMPC")->text()}; }

    // What the net and retail labels must read for a list price: worked out
    // in extended precision from the list price itself, then narrowed and
    // printed with the regional separator, two decimals and no grouping.
    static QStringList expectedPrices(double listPrice, double discount, double vat) {
        // Example from aTypicalRun: 3.00 at 10 % off is 2.70, and with 25 % VAT 3.375, which
        // prints as 3,38.
        const long double net = listPrice * (1 - static_cast<long double>(discount) / 100);
        const long double retail = net * (static_cast<long double>(vat) / 100 + 1);
        QLocale croatian(QLocale::Croatian, QLocale::Croatia);
        // Without grouping, a net of 1234567.89 reads 1234567,89.
        croatian.setNumberOptions(QLocale::OmitGroupSeparator);
        return {croatian.toString(static_cast<double>(net), 'f', 2),
                croatian.toString(static_cast<double>(retail), 'f', 2)};
    }

    // The code of each row, from 0 up to the record count, read by index.
    QStringList codesOfTheResult() const {
        QStringList codes;
        for (int row = 0; row < query()->recordCount(); ++row) codes << code()->asStringAt(row);
        return codes;
    }

    void writeSettings(const QString& text) { windowtest::writeSettings(*dir_, text); }
    QByteArray readSettings() const { return windowtest::readSettings(*dir_); }
    void writeLogo(int height, int width) { windowtest::writeLogo(*dir_, height, width); }
    // Controls are found by object name through windowtest::control.
    QWidget* widget(const QString& name) const { return windowtest::control(window_.get(), name); }
    // qobject_cast yields null when the named control is not a QLabel.
    QLabel* label(const QString& name) const { return qobject_cast<QLabel*>(widget(name)); }
    QLineEdit* lineEdit(const QString& name) const {
        return qobject_cast<QLineEdit*>(widget(name));
    }
    DataGrid* grid() const { return qobject_cast<DataGrid*>(widget(QStringLiteral("DBGrid1"))); }
    QScrollArea* scrollBox() const {
        return qobject_cast<QScrollArea*>(widget(QStringLiteral("scrollBox")));
    }
    // The query belongs to the current window, so a window must be shown first.
    Query* query() const { return window_->query(); }
    // The code and price fields are the query's children, found by object name.
    Field* code() const { return query()->findChild<Field*>(QStringLiteral("qDorvakSIFRA")); }
    Field* price() const { return query()->findChild<Field*>(QStringLiteral("qDorvakCIJENA")); }

    // The temporary workspace that init opens and cleanup closes; it is the current directory
    // while a test runs.
    std::unique_ptr<QTemporaryDir> dir_;
    // The window under test; empty between tests and after any explicit reset.
    std::unique_ptr<TfrmDorvak> window_;
    // Filled by the answerers installed in initTestCase and cleared by init.
    QList<Shown> errors_;
    QStringList notices_;
    QStringList questions_;
    QStringList opened_;
    // What every confirmation question is answered.
    bool confirm_ = false;
};

int main(int argc, char** argv) {
    // The real application object, so captions carry the title it derives.
    Application application(argc, argv);
    // Runs every private slot of the test object in turn, with the data rows of each test.
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
