// Stands in for a user at the window of an installed program. Copied beside
// the installed Dorvak, it finds its settings exactly where Dorvak does, and
// it starts the window the way Dorvak's own entry does, in the folder it is
// started in (the shop's price-list folder).
//
//   install_discount_driver show        start, print what the window shows
//   install_discount_driver type TEXT   start, type TEXT as the discount and
//                                       leave the box, as a user does
//
// It prints "rabat=<discount box>", "pdv=<VAT in percent>" and
// "www=<link>" after start, and after typing "rabat=<discount box>" again.
// Anything that reaches the error box is printed as "error: <text>" on the
// error stream and makes the exit status 1.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>

#include "app/Application.h"
#include "pricing/Percentages.h"
#include "pricing/RegionalSeparators.h"
#include "ui/ErrorBox.h"
#include "ui/UfrmDorvak.h"

namespace {

template <typename Widget>
Widget* control(const QWidget& window, const char* name) {
    auto* found = window.findChild<Widget*>(QString::fromLatin1(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    dorvak::Application application(argc, argv);
    const QStringList args = QApplication::arguments();
    const bool typing = args.size() == 3 && args[1] == QLatin1String("type");
    if (!typing && !(args.size() == 2 && args[1] == QLatin1String("show"))) {
        std::fputs("usage: install_discount_driver show | type TEXT\n", stderr);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    dorvak::RegionalSeparators separators(&application);
    bool failed = false;
    dorvak::ErrorBox::setAnswererForTesting([&failed](const QString&, const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        failed = true;
    });
    dorvak::TfrmDorvak::setFailureSink(&dorvak::Application::reportFailure);

    dorvak::TfrmDorvak window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) return 1;

    auto* discount = control<QLineEdit>(window, "eRabat");
    std::printf("rabat=%s\n", qPrintable(discount->text()));
    std::printf("pdv=%g\n", dorvak::VatPercent);
    std::printf("www=%s\n", qPrintable(control<QLabel>(window, "lwww")->text()));
    if (typing) {
        // Into the box and out of it again by a click into the search box:
        // leaving the box is what commits the discount.
        QTest::mouseClick(discount, Qt::LeftButton);
        discount->selectAll();
        QTest::keyClicks(discount, args[2]);
        QTest::mouseClick(control<QLineEdit>(window, "eTrazi"), Qt::LeftButton);
        std::printf("rabat=%s\n", qPrintable(discount->text()));
    }
    return failed ? 1 : 0;
}
