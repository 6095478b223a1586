// The main window's focus and mouse rules on the offscreen platform: when
// leaving the discount box commits it and when it does not, how often a click
// on the link opens the address, and the edit boxes' and the title row's
// settings that go with them. Over temporary copies of the edge price list.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <limits>
#include <memory>

#include "app/Application.h"
#include "pricing/Percentages.h"
#include "pricing/RegionalSeparators.h"
#include "settings/IniFile.h"
#include "ui/ConfirmationDialog.h"
#include "ui/ErrorBox.h"
#include "ui/InformationDialog.h"
#include "ui/UfrmDorvak.h"
#include "ui/UrlOpener.h"

#include "WindowTestFiles.h"

using namespace dorvak;

class WindowFocusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Windows"));
        RegionalSeparators::apply(QLocale(QLocale::Croatian, QLocale::Croatia));
        ErrorBox::setAnswererForTesting(
            [this](const QString&, const QString& text) { errors_ << text; });
        InformationDialog::setAnswererForTesting(
            [this](const QString&, const QString& text) { errors_ << text; });
        ConfirmationDialog::setAnswererForTesting(
            [](const QString&, const QString&) { return false; });
        UrlOpener::setOpenerForTesting([this](const QString& target) { opened_ << target; });
    }

    void init() {
        errors_.clear();
        opened_.clear();
        DiscountPercent = 0;
        VatPercent = 0;
        windowtest::openWorkspace(dir_);
    }

    void cleanup() {
        window_.reset();
        windowtest::closeWorkspace(dir_);
        QVERIFY(errors_.isEmpty());
    }

    // --- leaving the discount box -----------------------------------------

    void shiftTabOutOfTheDiscountBoxCommits() {
        showWindow();
        typeDiscount("50");
        QTest::keyClick(lineEdit("eRabat"), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), widget("iIzlaz"));
        QCOMPARE(DiscountPercent, 50.0);
        QVERIFY(readSettings().contains("Rabat=50"));
    }

    void aClickOnALabelPanelOrTheLogoDoesNotCommit_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QPoint>("where");  // in the target's coordinates
        QTest::newRow("Label3") << "Label3" << QPoint(5, 5);
        QTest::newRow("Label2, left of the box") << "Label2" << QPoint(3, 5);
        QTest::newRow("Label4") << "Label4" << QPoint(5, 5);
        QTest::newRow("lMPC") << "lMPC" << QPoint(3, 5);
        QTest::newRow("Label1") << "Label1" << QPoint(5, 5);
        QTest::newRow("Panel2") << "Panel2" << QPoint(5, 5);
        QTest::newRow("Panel1") << "Panel1" << QPoint(5, 45);
        QTest::newRow("Panel3") << "Panel3" << QPoint(5, 5);
        QTest::newRow("Panel4, away from the link") << "Panel4" << QPoint(5, 5);
        QTest::newRow("iLogo") << "iLogo" << QPoint(5, 5);
    }
    void aClickOnALabelPanelOrTheLogoDoesNotCommit() {
        QFETCH(QString, target);
        QFETCH(QPoint, where);
        showWindow();
        typeDiscount("50");

        const QPoint inWindow = widget(target)->mapTo(window_.get(), where);
        QCOMPARE(window_->childAt(inWindow), widget(target));
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, inWindow);

        QCOMPARE(QApplication::focusWidget(), widget("eRabat"));
        QCOMPARE(DiscountPercent, 10.0);
        QVERIFY(readSettings().contains("Rabat=10"));
        // The box still holds what was typed, and leaving it now commits.
        QTest::keyClick(lineEdit("eRabat"), Qt::Key_Tab);
        QCOMPARE(DiscountPercent, 50.0);
        QVERIFY(readSettings().contains("Rabat=50"));
    }

    void switchingToAnotherWindowAndBackDoesNotCommit_data() {
        QTest::addColumn<bool>("otherTakesTheFocus");
        QTest::newRow("a window with an edit box") << true;
        QTest::newRow("a window with nothing to focus") << false;
    }
    void switchingToAnotherWindowAndBackDoesNotCommit() {
        QFETCH(bool, otherTakesTheFocus);
        showWindow();
        typeDiscount("50");

        QWidget other;
        auto* layout = new QVBoxLayout(&other);
        auto* box = new QLineEdit(&other);
        layout->addWidget(box);
        if (!otherTakesTheFocus) box->setFocusPolicy(Qt::NoFocus);
        other.resize(200, 80);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!window_->isActiveWindow());
        QVERIFY(!lineEdit("eRabat")->hasFocus());
        QCOMPARE(DiscountPercent, 10.0);
        QVERIFY(readSettings().contains("Rabat=10"));

        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QCOMPARE(QApplication::focusWidget(), widget("eRabat"));
        QCOMPARE(DiscountPercent, 10.0);
        QVERIFY(readSettings().contains("Rabat=10"));

        QTest::keyClick(lineEdit("eRabat"), Qt::Key_Tab);
        QCOMPARE(DiscountPercent, 50.0);
    }

    // --- the link -------------------------------------------------------

    void theLinkOpensOncePerClick_data() {
        QTest::addColumn<QString>("gestures");  // c: click, d: double click, r: right double click
        QTest::addColumn<int>("opened");
        QTest::newRow("a click") << "c" << 1;
        QTest::newRow("a double click") << "d" << 1;
        QTest::newRow("two clicks") << "cc" << 2;
        QTest::newRow("a double click, then a click") << "dc" << 2;
        QTest::newRow("two double clicks") << "dd" << 2;
        QTest::newRow("a right-button double click") << "r" << 0;
    }
    void theLinkOpensOncePerClick() {
        QFETCH(QString, gestures);
        QFETCH(int, opened);
        showWindow();
        const QPoint onLink = widget("lwww")->mapTo(window_.get(), QPoint(2, 5));
        QCOMPARE(window_->childAt(onLink), widget("lwww"));

        // Through the window, so that the toolkit itself turns the second of
        // two quick presses into a double click.
        QWindow* handle = window_->windowHandle();
        for (QChar gesture : gestures) {
            if (gesture == QLatin1Char('c'))
                QTest::mouseClick(handle, Qt::LeftButton, {}, onLink);
            else
                QTest::mouseDClick(handle,
                                   gesture == QLatin1Char('d') ? Qt::LeftButton : Qt::RightButton,
                                   {}, onLink);
        }

        QCOMPARE(opened_, QStringList(opened, QStringLiteral("http://www.dorvak.hr")));
    }

    // --- the boxes and the title row --------------------------------------

    void theEditBoxesTakeTextOfAnyLength_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("eTrazi") << "eTrazi";
        QTest::newRow("eRabat") << "eRabat";
    }
    void theEditBoxesTakeTextOfAnyLength() {
        QFETCH(QString, name);
        showWindow();
        QLineEdit* box = lineEdit(name);
        QCOMPARE(box->maxLength(), std::numeric_limits<int>::max());
        // Well beyond the toolkit's usual limit of 32767, and typing goes on.
        const QString text(40000, QLatin1Char('7'));
        box->setText(text);
        QCOMPARE(box->text(), text);
        box->setFocus(Qt::MouseFocusReason);
        box->end(false);
        QTest::keyClick(box, Qt::Key_8);
        QCOMPARE(box->text().size(), 40001);
    }

    void theTitleRowIsTheTitleFontsHeightPlus4() {
        showWindow();
        auto* grid = qobject_cast<QTableView*>(widget("DBGrid1"));
        QVERIFY(grid);
        const QFont titleFont = grid->horizontalHeader()->font();
        QVERIFY(titleFont.bold());
        QCOMPARE(titleFont.pixelSize(), 11);
        QCOMPARE(grid->horizontalHeader()->height(), QFontMetrics(titleFont).height() + 4);
        // The rows start right under it.
        QCOMPARE(grid->viewport()->y(), grid->horizontalHeader()->geometry().bottom() + 1);
    }

private:
    void showWindow() {
        window_ = std::make_unique<TfrmDorvak>();
        windowtest::showAndActivate(window_.get());
    }

    void typeDiscount(const char* text) {
        windowtest::typeOver(lineEdit("eRabat"), text);
        QCOMPARE(lineEdit("eRabat")->text(), QString::fromUtf8(text));
    }

    void writeSettings(const QString& text) { windowtest::writeSettings(*dir_, text); }
    QByteArray readSettings() const { return windowtest::readSettings(*dir_); }
    void writeLogo(int height, int width) { windowtest::writeLogo(*dir_, height, width); }
    QWidget* widget(const QString& name) const { return windowtest::control(window_.get(), name); }
    QLineEdit* lineEdit(const QString& name) const {
        return qobject_cast<QLineEdit*>(widget(name));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TfrmDorvak> window_;
    QStringList errors_;
    QStringList opened_;
};

int main(int argc, char** argv) {
    // The real application object, as the program has it.
    Application application(argc, argv);
    WindowFocusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowFocusTest.moc"
