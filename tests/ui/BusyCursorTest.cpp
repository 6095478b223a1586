// The wait cursor while the window searches, deletes and takes a delete
// back: on during the engine's work, off again when it succeeds, off before
// a failure reaches the error box, and never over the notice or the question
// that come first.
#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "WindowTestFiles.h"
#include "jet/Database.h"
#include "jet/Error.h"
#include "pricelist/Query.h"
#include "settings/IniFile.h"
#include "ui/ConfirmationDialog.h"
#include "ui/DataGrid.h"
#include "ui/ErrorBox.h"
#include "ui/InformationDialog.h"
#include "ui/UfrmDorvak.h"

using namespace dorvak;

namespace {

// The cursor the user sees right now: the override's shape, or none.
std::optional<Qt::CursorShape> overrideShape() {
    // QApplication::overrideCursor returns the top of the override stack, or null when none is
    // set; an empty optional stands for the usual pointer.
    if (const QCursor* cursor = QApplication::overrideCursor()) return cursor->shape();
    return std::nullopt;
}

// The real price list, watched: each search and delete notes the cursor
// while the engine works, and fails when told to.
class WatchedDatabase : public jet::Database {
public:
    // An empty shape means either that the call never happened or that it ran without an override.
    // The fail flags make the matching call throw after its shape is noted.
    struct Log {
        std::optional<Qt::CursorShape> duringSearch;
        std::optional<Qt::CursorShape> duringDelete;
        std::optional<Qt::CursorShape> duringUndo;
        bool failSearch = false;
        bool failDelete = false;
        bool failUndo = false;
    };

    // The real database is moved in and owned. log is not owned and points at the test's log_
    // member, which outlives the window.
    WatchedDatabase(std::unique_ptr<jet::Database> real, Log* log)
        : jet::Database(real->path()), real_(std::move(real)), log_(log) {}

    std::vector<std::string> tableNames() override { return real_->tableNames(); }
    jet::ResultSet readTable(std::string_view table) override { return real_->readTable(table); }
    jet::ResultSet execute(std::string_view statement,
                           const std::vector<std::u16string>& parameters) override {
        // The shape is noted before the optional throw, so a failing search still reports the
        // cursor it ran under.
        log_->duringSearch = overrideShape();
        if (log_->failSearch) throw jet::Error(jet::ErrorCategory::Io, "read failed");
        return real_->execute(statement, parameters);
    }
    void deleteRow(const jet::ResultSet& result, std::size_t row) override {
        log_->duringDelete = overrideShape();
        if (log_->failDelete) throw jet::Error(jet::ErrorCategory::Io, "write failed");
        real_->deleteRow(result, row);
    }
    std::vector<std::string> check() override { return real_->check(); }
    RestoredRow undoLastDelete() override {
        log_->duringUndo = overrideShape();
        // The undo failure uses the Conflict category, while search and delete fail with Io.
        if (log_->failUndo) throw jet::Error(jet::ErrorCategory::Conflict, "changed since");
        return real_->undoLastDelete();
    }

private:
    std::unique_ptr<jet::Database> real_;
    Log* log_;
};

}  // namespace

class BusyCursorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The answerers are installed once for the whole run. Each one notes the cursor at the
        // moment its box would open instead of showing a dialog.
        ErrorBox::setAnswererForTesting(
            [this](const QString&, const QString&) { atError_.push_back(overrideShape()); });
        InformationDialog::setAnswererForTesting(
            [this](const QString&, const QString&) { atNotice_.push_back(overrideShape()); });
        ConfirmationDialog::setAnswererForTesting([this](const QString&, const QString&) {
            atQuestion_.push_back(overrideShape());
            // Answering yes lets the delete go ahead, so the record count drops.
            return true;
        });
    }

    // Each test starts with empty notes, a reset log, a fresh workspace and a new window.
    void init() {
        atError_.clear();
        atNotice_.clear();
        atQuestion_.clear();
        log_ = {};
        windowtest::openWorkspace(dir_);
        window_ = std::make_unique<TfrmDorvak>();
        // Every database the window opens is wrapped so that its engine calls are noted in log_.
        window_->query()->setConnector([this](const std::string& connection) {
            return std::make_unique<WatchedDatabase>(
                jet::Database::openConnectionString(connection), &log_);
        });
        windowtest::showAndActivate(window_.get());
    }

    void cleanup() {
        // The window goes first, so its connection is closed before the workspace is removed.
        window_.reset();
        windowtest::closeWorkspace(dir_);
        // A cursor left behind would leak into every later test.
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }

    void theSearchTheDeleteAndTheUndoRunUnderTheWaitCursor_data() {
        QTest::addColumn<bool>("failSearch");
        QTest::addColumn<bool>("failDelete");
        QTest::addColumn<bool>("failUndo");
        QTest::newRow("all succeed") << false << false << false;
        // Each failing row stops the sequence at its own step; the steps after it are not tried.
        QTest::newRow("the search fails") << true << false << false;
        QTest::newRow("the delete fails") << false << true << false;
        QTest::newRow("the undo fails") << false << false << true;
    }
    void theSearchTheDeleteAndTheUndoRunUnderTheWaitCursor() {
        QFETCH(bool, failSearch);
        QFETCH(bool, failDelete);
        QFETCH(bool, failUndo);
        log_.failSearch = failSearch;
        log_.failDelete = failDelete;
        log_.failUndo = failUndo;

        search("DUP");
        // The search ran under the wait cursor, and it is gone again once the search returns.
        QCOMPARE(log_.duringSearch, std::optional(Qt::WaitCursor));
        QCOMPARE(overrideShape(), std::nullopt);
        if (failSearch) {
            // The error box already saw the usual pointer.
            QCOMPARE(atError_, QList<std::optional<Qt::CursorShape>>{std::nullopt});
            return;
        }
        QVERIFY(atError_.isEmpty());
        // "DUP" matches two records in the test workspace; the delete and the undo are traced from
        // that count.
        QCOMPARE(window_->query()->recordCount(), 2);

        auto* grid = qobject_cast<DataGrid*>(windowtest::control(window_.get(), "DBGrid1"));
        grid->setFocus(Qt::OtherFocusReason);
        // Ctrl+Delete first asks the question under the usual pointer, then deletes under the wait
        // cursor.
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(atQuestion_, QList<std::optional<Qt::CursorShape>>{std::nullopt});
        QCOMPARE(log_.duringDelete, std::optional(Qt::WaitCursor));
        QCOMPARE(overrideShape(), std::nullopt);
        // A failed delete keeps both records, and its error box sees no override.
        QCOMPARE(window_->query()->recordCount(), failDelete ? 2 : 1);
        QCOMPARE(atError_.size(), failDelete ? 1 : 0);
        if (failDelete) {
            QCOMPARE(atError_.at(0), std::nullopt);
            return;
        }

        // Ctrl+Z restores the deleted record without another question, so atQuestion_ stays at
        // one.
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log_.duringUndo, std::optional(Qt::WaitCursor));
        QCOMPARE(overrideShape(), std::nullopt);
        QCOMPARE(atQuestion_.size(), 1);
        QCOMPARE(window_->query()->recordCount(), failUndo ? 1 : 2);
        QCOMPARE(atError_.size(), failUndo ? 1 : 0);
        if (failUndo) QCOMPARE(atError_.at(0), std::nullopt);
    }

    void aShortSearchGivesItsNoticeWithoutTheWaitCursor() {
        // "DU" gets only a notice: the engine is never called, so no cursor is noted for the
        // search.
        search("DU");
        QCOMPARE(atNotice_, QList<std::optional<Qt::CursorShape>>{std::nullopt});
        QCOMPARE(log_.duringSearch, std::nullopt);
        QCOMPARE(overrideShape(), std::nullopt);
    }

private:
    // The search box is filled and sent with Return, as a user would do it.
    void search(const char* text) {
        auto* box = qobject_cast<QLineEdit*>(windowtest::control(window_.get(), "eTrazi"));
        box->setText(QString::fromUtf8(text));
        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_Return);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TfrmDorvak> window_;
    // The log is reset in init and shared by pointer with every WatchedDatabase the connector
    // makes.
    WatchedDatabase::Log log_;
    QList<std::optional<Qt::CursorShape>> atError_;
    QList<std::optional<Qt::CursorShape>> atNotice_;
    QList<std::optional<Qt::CursorShape>> atQuestion_;
};

QTEST_MAIN(BusyCursorTest)

#include "BusyCursorTest.moc"
