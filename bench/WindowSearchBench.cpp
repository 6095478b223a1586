// A search in the real window on a large price list, as a user makes it:
// the text typed into the search box, Enter, and the time until the grid
// has painted its rows, beside a plain read of the same file in the same
// run; and what the search added to the window's memory.
//
//   window_search_bench FILE [TEXT] [RUNS] [small|large|cold]
//
// FILE is linked into a scratch folder as Dorvak.mdb (the window opens it
// from the current folder); TEXT defaults to "%%%". The last argument says
// how the file is cached (see bench/whole-process.sh): "small", read in 4 KB
// pieces as the program's own reads leave it (the default); "large", read
// by cat in pieces of up to 2 MB; "cold", dropped before each search and
// each plain read.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/DataGrid.h"
#include "ui/ErrorBox.h"
#include "ui/InformationDialog.h"
#include "ui/UfrmDorvak.h"

namespace {

// Resident and peak memory of this process, in megabytes.
double residentMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size()) / 1024.0;
    return 0;
}

void evict(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A plain read of the whole file: cat, as a whole process; milliseconds.
double plainRead(const std::string& path) {
    QElapsedTimer t;
    t.start();
    std::string command = "exec cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0) return 0;
    return double(t.nsecsElapsed()) / 1e6;
}

// Enter in the search box, as the keyboard delivers it.
void pressEnter(QWidget* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    QApplication::sendEvent(box, &release);
}

// Reads the whole file into the cache page by page, as scattered reads do.
void cacheInSmallPieces(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    off_t size = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < size; at += 64 * 4096) ::posix_fadvise(fd, at, 64 * 4096, POSIX_FADV_WILLNEED);
    std::vector<char> page(4096);
    for (off_t at = 0; at < size; at += 4096)
        if (::pread(fd, page.data(), page.size(), at) <= 0) break;
    ::close(fd);
}

// Notes when the grid's rows were painted.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
    bool painted = false;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_search_bench FILE [TEXT] [RUNS] [small|large|cold]\n");
        return 2;
    }
    const std::string file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString();
    const QString text = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("%%%");
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::string state = argc > 4 ? argv[4] : "small";
    const bool cold = state == "cold";

    // A message box would wait for a click that never comes: say it instead.
    dorvak::ErrorBox::setAnswererForTesting(
        [](const QString&, const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    dorvak::InformationDialog::setAnswererForTesting(
        [](const QString&, const QString& m) { std::fprintf(stderr, "information: %s\n", qPrintable(m)); });
    QTemporaryDir dir;
    QFile::link(QString::fromStdString(file), dir.filePath(QStringLiteral("Dorvak.mdb")));
    QDir::setCurrent(dir.path());

    dorvak::TfrmDorvak window;
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) QApplication::processEvents();
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("eTrazi"));
    auto* grid = window.findChild<dorvak::DataGrid*>();
    if (!box || !grid) return 1;
    PaintWatch watch;
    grid->viewport()->installEventFilter(&watch);
    // The connection is made by the first search, as in the program; a
    // search that finds nothing makes it without a result to hold.
    box->setText(QStringLiteral("QQQQQQQQ"));
    pressEnter(box);
    QApplication::processEvents();
    evict(file);
    if (state == "large") plainRead(file);
    if (state == "small") cacheInSmallPieces(file);

    const double before = residentMb("VmRSS:");
    std::vector<double> searches, reads;
    double grown = 0, peak = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        if (cold) evict(file);
        reads.push_back(plainRead(file));
        // Back to an empty grid, so each search fills it anew.
        box->setText(QStringLiteral("QQQQQQQQ"));
        pressEnter(box);
        QApplication::processEvents();
        if (cold) evict(file);
        box->setText(text);
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        pressEnter(box);
        while (!watch.painted) QApplication::processEvents();
        searches.push_back(double(t.nsecsElapsed()) / 1e6);
        rows = grid->model() ? grid->model()->rowCount() : 0;
        if (run == 0) {
            grown = residentMb("VmRSS:") - before;
            peak = residentMb("VmHWM:") - before;
        }
    }
    std::printf("text '%s' rows %d, file cached: %s\n", text.toUtf8().constData(), rows, state.c_str());
    std::printf("search to painted grid: median %.1f ms over %d runs\n", median(searches), runs);
    std::printf("plain read of the file (cat): median %.1f ms\n", median(reads));
    std::printf("ratio: %.2f\n", median(searches) / median(reads));
    std::printf("window grown by the first search: %.1f MB (peak %.1f MB above the start)\n", grown, peak);
    return 0;
}
