/*
 * Checks that exceptions escaping Qt event handling (from queued slots, clicked slots and widget
 * mouse handlers) end up in the error box while the event loop carries on. Each test's init swaps
 * the error box's dialog for a recorder that appends "caption|text" to shown_, and cleanup removes
 * it again. The expected texts show the executable's name as the caption, with a full stop added
 * after the message. main builds the Application before qExec, so its handling of failures covers
 * every test.
 */
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "app/Application.h"
#include "app/SilentAbort.h"
#include "ui/ErrorBox.h"

namespace {

// Throws from an ordinary event handler, the way a failing button click would.
class FailingWidget : public QWidget {
public:
    // Failure throws an ordinary runtime error, which must be shown; Silent throws SilentAbort,
    // which must be dropped without a box.
    enum class Kind { Failure, Silent };
    Kind kind = Kind::Failure;
    int presses = 0;
    bool grabbed = false;

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        // The widget grabs the mouse before throwing, so a null mouseGrabber afterwards shows the
        // failure released the grab.
        grabMouse();
        grabbed = QWidget::mouseGrabber() == this;
        if (kind == Kind::Silent) throw dorvak::SilentAbort();
        throw std::runtime_error("Datoteka nije pronađena");
    }
};

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        shown_.clear();
        dorvak::ErrorBox::setAnswererForTesting(
            [this](const QString& caption, const QString& text) {
                shown_ << caption + QLatin1Char('|') + text;
            });
    }
    void cleanup() { dorvak::ErrorBox::setAnswererForTesting({}); }

    void takesTheTitleFromTheExecutableAndTheIconInEverySize() {
        // The test binary is named app_application_test, so the title comes from the executable's
        // name.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("app_application_test"));
        // The title reaches the dialogs without being appended to other captions.
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("app_application_test"));
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        for (int s : {16, 24, 32, 48})
            QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QString::number(s)));
    }

    void failureFromAQueuedSlotReachesTheErrorBoxAndTheLoopGoesOn() {
        QObject target;
        bool laterRan = false;
        QTimer::singleShot(0, &target, [] {
            throw std::runtime_error("Cannot open file \"/x\". No such file or directory");
        });
        // Queued behind the throwing timer, this runs only if the loop survives the exception;
        // QTRY_VERIFY keeps the loop turning until it does.
        QTimer::singleShot(0, &target, [&] { laterRan = true; });
        QTRY_VERIFY(laterRan);
        QCOMPARE(shown_,
                 QStringList{QStringLiteral(
                     "app_application_test|Cannot open file \"/x\". No such file or directory.")});
    }

    void failureInAClickedSlotLeavesTheButtonUsable() {
        QPushButton button(QStringLiteral("Traži"));
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            throw std::runtime_error("Cannot open database");
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        // The throw came in the middle of the click, yet the button is not left pressed, and both
        // clicks reached the slot.
        QVERIFY(!button.isDown());
        QCOMPARE(shown_.size(), 2);
        QCOMPARE(shown_.at(0), QStringLiteral("app_application_test|Cannot open database."));
    }

    void failureInAnEventHandlerReleasesTheMouseGrab() {
        FailingWidget w;
        w.resize(50, 50);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(&w, Qt::LeftButton);
        QCOMPARE(w.presses, 1);
        QVERIFY(w.grabbed);
        // Only the grab's release is shown here; grabbed above proves a grab had been taken.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(shown_, QStringList{QStringLiteral("app_application_test|Datoteka nije pronađena.")});
    }

    void silentAbortIsDroppedWithoutAWord() {
        FailingWidget w;
        w.kind = FailingWidget::Kind::Silent;
        w.resize(50, 50);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(&w, Qt::LeftButton);
        QCOMPARE(w.presses, 1);
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QVERIFY(shown_.isEmpty());

        // A direct report follows the same rule as an escaping exception: SilentAbort adds nothing
        // to shown_, while any other failure adds its line.
        dorvak::Application::reportFailure(dorvak::SilentAbort());
        QVERIFY(shown_.isEmpty());
        dorvak::Application::reportFailure(std::runtime_error("JPEG error #53"));
        QCOMPARE(shown_, QStringList{QStringLiteral("app_application_test|JPEG error #53.")});
    }

private:
    QStringList shown_;
};

int main(int argc, char** argv) {
    dorvak::Application app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
