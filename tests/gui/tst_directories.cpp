/*
 * Drives the directory search dialog, alone and through the main window's directory list, by
 * filling in and clicking the real widgets while scripted prompts stand in for the user. One
 * directory tree is built on disk at the start and only read afterwards, while profile and window
 * are made anew for each test. Dialog tests run a search directly; list tests queue a script that
 * plays the user and then call the window's own entry point. Results are compared as full paths
 * joined from two table columns. An answer has to be queued before the call that opens its prompt.
 */
#include "dialogs/directoryselector.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"
#include "testwindow.h"

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Looks through all descendants, not just direct children, and yields null unless both name and
// type match. The names used in the tests must therefore follow the object names set in the dialog
// and the window.
template <typename T> T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// The click runs the search to its end before it returns, so callers can read the table straight
// away. Both fields have to be set before it.
void search(directorySelector &dialog, const QString &folder, const QString &pattern)
{
    child<QLineEdit>(&dialog, "FP_LED_InDir")->setText(folder);
    child<QLineEdit>(&dialog, "FP_LED_FindStr")->setText(pattern);
    child<QPushButton>(&dialog, "FP_PBT_InitSearch")->click();
}

void selectRows(QTableWidget *table, const QList<int> &rows)
{
    // Select adds to the current selection, so the listed rows build up; a clearing flag would
    // leave just the last one. Rows widens the cell in column 0 to its whole row.
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Each row as the directory it stands for.
QStringList rowDirectories(const QTableWidget *table)
{
    // Column 1 holds the parent path and column 0 the name, so the cells "/t/tree" and "Run" read
    // as "/t/tree/Run". Both items must exist in each row.
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out.append(table->item(row, 1)->text() + u'/' + table->item(row, 0)->text());
    return out;
}

QStringList under(const QString &root, const QStringList &relative)
{
    // Expectations are written relative to the tree because the temporary directory gets a
    // different name on each run.
    QStringList out;
    for (const QString &path : relative)
        out.append(root + u'/' + path);
    return out;
}

} // namespace

// Qt Test finds the private slots through the meta object and runs them in declaration order.
// initTestCase() runs once, init() and cleanup() surround each test and each of its data rows, and
// a slot ending in _data supplies the rows for the slot it is named after.
class TestDirectories : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dialogForm();
    void search_data();
    void search();
    void stop_data();
    void stop();
    void browse();
    void collect_data();
    void collect();
    void collect_cancelAndRepeat();
    void collect_refusesQuotesAndLineBreaks();
    void remove();

private:
    // Declared before the window, so that implicit destruction also takes the window down first,
    // as cleanup() does.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Quenlor> m_window;
    // Set by makeTestWindow() through its argument, so it is null until init() has run and changes
    // with each new window.
    ScriptedPrompts *m_prompts = nullptr;
    // Shared by the tests for the whole run. A test that added or removed directories here would
    // upset the results the others expect.
    QTemporaryDir m_trees;
    QString m_root;

    QTableWidget *dirList() const { return child<QTableWidget>(m_window.get(), "DL_TBW_DirList"); }
    // Runs the add-directory button with `script` playing the user in the dialog.
    int collectWith(std::function<void(directorySelector &)> script)
    {
        // Queued first because directoryCollect() opens the dialog and takes its answer before it
        // returns. The cast relies on that dialog being a directorySelector, which collect()
        // confirms by its object name.
        m_prompts->dialogAnswers.enqueue([script](QDialog &dialog) {
            auto &selector = static_cast<directorySelector &>(dialog);
            script(selector);
            // The button clicked by the script decides the result, so a script that ends without
            // closing the dialog counts as not accepted.
            return dialog.result();
        });
        return m_window->directoryCollect();
    }
};

void TestDirectories::initTestCase()
{
    m_root = m_trees.path() + QStringLiteral("/tree");
    // mkpath also creates the parents, which gives eight directories a search can list: Run,
    // alpha, beta, Run/inner, Run/run_01, alpha/run, beta/model.old and Run/inner/RUN. The .hidden
    // branch is there to stay out of the results.
    for (const char *path : {"Run/run_01", "Run/inner/RUN", "alpha/run", "beta/model.old", ".hidden/run"})
        QVERIFY(QDir(m_root).mkpath(QString::fromLatin1(path)));
}

void TestDirectories::init()
{
    m_profile = std::make_unique<TestProfile>();
    m_window = makeTestWindow(m_prompts);
}

void TestDirectories::cleanup()
{
    // The reverse of init(): the window goes while the profile it was made under still exists.
    m_window.reset();
    m_profile.reset();
}

void TestDirectories::dialogForm()
{
    directorySelector dialog(QStringLiteral("/start/here"), nullptr, m_prompts);
    QCOMPARE(dialog.objectName(), QStringLiteral("directorySelector"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Directories to List.."));
    QCOMPARE(dialog.size(), QSize(571, 476));
    QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(dialog.font().pointSize(), 10);
    QCOMPARE(child<QLineEdit>(&dialog, "FP_LED_InDir")->text(), QStringLiteral("/start/here"));
    // focusWidget() names the child that would get the focus, so this works without showing the
    // dialog.
    QCOMPARE(dialog.focusWidget(), child<QLineEdit>(&dialog, "FP_LED_FindStr"));
    QVERIFY(dialog.resultList().isEmpty());
    QVERIFY(!child<QPushButton>(&dialog, "FP_PBT_InitSearch")->icon().isNull());
    QCOMPARE(child<QPushButton>(&dialog, "SB_PBT_AddToList")->text(),
             QStringLiteral("Add to Directory List"));

    auto *table = child<QTableWidget>(&dialog, "FP_TBL_FinalPaths");
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Directory Name"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Path"));
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    const QStringList tabOrder{"FP_LED_InDir",      "FP_PBT_BrowseDir", "FP_LED_FindStr",
                               "FP_PBT_InitSearch", "SB_PBT_AddToList", "SB_PBT_Cancel",
                               "FP_TBL_FinalPaths"};
    // The focus chain is a ring that also passes through widgets not listed above. The walk keeps
    // the first visit to each listed name and ends when all seven are found, or after one full
    // round, so a missing widget fails the comparison instead of looping forever.
    QStringList chain;
    QWidget *w = child<QWidget>(&dialog, "FP_LED_InDir");
    do {
        if (tabOrder.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain.append(w->objectName());
        w = w->nextInFocusChain();
    } while (chain.size() < tabOrder.size() && w != child<QWidget>(&dialog, "FP_LED_InDir"));
    QCOMPARE(chain, tabOrder);
}

void TestDirectories::search_data()
{
    QTest::addColumn<QString>("folder"); // below the tree
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    // The pattern has to match the whole name, without regard to case: "RUN" finds Run and
    // alpha/run but not run_01. Matches at a lower depth come later.
    QTest::newRow("nested matches, outer first") << ""
                                                 << "RUN" << QStringList{"Run", "alpha/run", "Run/inner/RUN"};
    QTest::newRow("dotted name") << ""
                                 << "*.old" << QStringList{"beta/model.old"};
    // The start folder is not a result itself, so Run is missing although "*" would match it.
    QTest::newRow("below a subfolder") << "/Run"
                                       << "*" << QStringList{"Run/inner", "Run/run_01", "Run/inner/RUN"};
    // An empty pattern finds nothing; it does not stand for "*".
    QTest::newRow("empty pattern") << ""
                                   << "" << QStringList{};
    QTest::newRow("missing folder") << "/missing"
                                    << "*" << QStringList{};
}

void TestDirectories::search()
{
    QFETCH(QString, folder);
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    // Inside the class plain "search" means this slot, so the helper needs the leading "::".
    directorySelector dialog(m_root, nullptr, m_prompts);
    ::search(dialog, m_root + folder, pattern);
    // Any message box would fail the test through the scripted prompts.
    auto *table = child<QTableWidget>(&dialog, "FP_TBL_FinalPaths");
    QCOMPARE(rowDirectories(table), under(m_root, expected));
    QCOMPARE(dialog.resultList(), under(m_root, expected));
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Path"));
    // The progress dialog stays a child of the selector after the search and is merely hidden,
    // even when nothing was found.
    auto *progress = dialog.findChild<QProgressDialog *>();
    QVERIFY(progress);
    QVERIFY(progress->isHidden());
    QVERIFY(m_prompts->asked.isEmpty());
}

void TestDirectories::stop_data()
{
    QTest::addColumn<bool>("closeInstead");
    QTest::newRow("Stop button") << false;
    QTest::newRow("closing the progress dialog") << true;
}

void TestDirectories::stop()
{
    QFETCH(bool, closeInstead);
    directorySelector dialog(m_root, nullptr, m_prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Stop is pressed while the walk enters its first subdirectory; it only
    // gets through if the dialog lets pending events in during the walk.
    QString label;
    dialog.setEventInterval(0);
    dialog.setWalk([&](const QString &root, const QString &pattern, const DirectoryWalkHooks &hooks) {
        // A copy of the dialog's hooks with one of them wrapped. The wrapper still calls the
        // original, so the dialog keeps its own chance to update and handle events during the
        // walk.
        DirectoryWalkHooks pressing = hooks;
        pressing.beforeSubdirectory = [&, first = true](const DirectoryWalkProgress &p) mutable {
            if (first) {
                first = false;
                // The press is queued before the original hook is called, so it is already pending
                // when that hook runs. The flag limits it to the first subdirectory.
                QTimer::singleShot(0, &dialog, [&] {
                    auto *progress = dialog.findChild<QProgressDialog *>();
                    label = progress->labelText();
                    // QProgressDialog treats being closed as a cancel, so both rows must end in
                    // the same stop.
                    if (closeInstead) {
                        progress->close();
                        return;
                    }
                    for (QPushButton *button : progress->findChildren<QPushButton *>())
                        if (button->text() == QLatin1String("Stop"))
                            button->click();
                });
            }
            hooks.beforeSubdirectory(p);
        };
        return walkDirectories(root, pattern, pressing);
    });
    // Stopping opens a message box while the search is still running, so its answer has to be
    // waiting beforehand.
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    ::search(dialog, m_root, QStringLiteral("*"));

    QCOMPARE(label, QStringLiteral("Reading directories.."));
    QCOMPARE(m_prompts->messages().size(), 1);
    const Message stopped = m_prompts->messages().constFirst().message;
    QCOMPARE(stopped.text, QStringLiteral("File processing stopped"));
    QVERIFY(stopped.title.isEmpty());
    QCOMPARE(stopped.icon, QMessageBox::NoIcon);
    // Found so far: the folder's own matches and those of the one being entered.
    const QStringList found = under(m_root, {"alpha", "beta", "Run", "alpha/run"});
    // The walk was entering alpha, the first subdirectory: alpha/run is in, while beta/model.old
    // and everything below Run are not. That makes four of the eight.
    QCOMPARE(rowDirectories(child<QTableWidget>(&dialog, "FP_TBL_FinalPaths")), found);
    QVERIFY(dialog.findChild<QProgressDialog *>()->isHidden());
    // What was found before Stop can be added.
    child<QPushButton>(&dialog, "SB_PBT_AddToList")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resultList(), found);

    // The stop does not outlive its search.
    dialog.setWalk(walkDirectories);
    ::search(dialog, m_root, QStringLiteral("*"));
    // The full walk lists all eight directories again. A stop flag left over from the first search
    // would cut the list short and ask for a second message.
    QCOMPARE(dialog.resultList().size(), 8);
    QCOMPARE(m_prompts->messages().size(), 1);
}

void TestDirectories::browse()
{
    directorySelector dialog(QStringLiteral("/start"), nullptr, m_prompts);
    auto *field = child<QLineEdit>(&dialog, "FP_LED_InDir");
    // Backslashes from the picker end up as forward slashes in the field, the form in which paths
    // are joined elsewhere.
    m_prompts->fileAnswers.enqueue(QStringLiteral("C:\\runs\\case 12"));
    child<QPushButton>(&dialog, "FP_PBT_BrowseDir")->click();
    QCOMPARE(field->text(), QStringLiteral("C:/runs/case 12"));

    // An empty answer is a cancelled picker: selectDir() returns 0 and the field keeps its text.
    // The second picker opens at the path chosen by the first, not at the dialog's original start.
    m_prompts->fileAnswers.enqueue(QString());
    QCOMPARE(dialog.selectDir(), 0);
    QCOMPARE(field->text(), QStringLiteral("C:/runs/case 12"));
    QCOMPARE(dialog.startDirectory(), QStringLiteral("C:/runs/case 12"));

    QCOMPARE(m_prompts->asked.size(), 2);
    QCOMPARE(m_prompts->asked.at(0).kind, QStringLiteral("dir"));
    QCOMPARE(m_prompts->asked.at(0).caption, QStringLiteral("Select Directory Name.."));
    QCOMPARE(m_prompts->asked.at(0).dir, QStringLiteral("/start"));
    QCOMPARE(m_prompts->asked.at(1).dir, QStringLiteral("C:/runs/case 12"));
}

void TestDirectories::collect_data()
{
    QTest::addColumn<bool>("searched");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no search") << false << QList<int>{} << QStringList{};
    QTest::newRow("nothing selected: all found")
        << true << QList<int>{} << QStringList{"Run", "alpha/run", "Run/inner/RUN"};
    // The rows are selected in the order 2, 0 but arrive in table order, so Run still comes before
    // Run/inner/RUN.
    QTest::newRow("first and third selected")
        << true << QList<int>{2, 0} << QStringList{"Run", "Run/inner/RUN"};
}

void TestDirectories::collect()
{
    QFETCH(bool, searched);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, expected);
    QString startedIn;
    const int done = collectWith([&](directorySelector &dialog) {
        startedIn = child<QLineEdit>(&dialog, "FP_LED_InDir")->text();
        if (searched)
            ::search(dialog, m_root, QStringLiteral("run"));
        selectRows(child<QTableWidget>(&dialog, "FP_TBL_FinalPaths"), selected);
        child<QPushButton>(&dialog, "SB_PBT_AddToList")->click();
    });
    QCOMPARE(done, 1);
    // Read after the call, so this also shows that adding directories found under another folder
    // does not move the window's last directory.
    QCOMPARE(startedIn, m_window->lastDirectory());
    QCOMPARE(m_prompts->asked.constFirst().dialogName, QStringLiteral("directorySelector"));

    QTableWidget *list = dirList();
    QCOMPARE(rowDirectories(list), under(m_root, expected));
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Directory Name"));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("Directory Path"));
    for (int row = 0; row < list->rowCount(); ++row) {
        for (int column = 0; column < 2; ++column) {
            QCOMPARE(list->item(row, column)->font().family(), QStringLiteral("Tahoma"));
            QCOMPARE(list->item(row, column)->font().pointSize(), 10);
        }
        QVERIFY(!list->item(row, 0)->icon().isNull());
        QVERIFY(list->item(row, 1)->icon().isNull());
    }
    // The case without a search adds no rows and makes no demand on the resize mode.
    if (!expected.isEmpty())
        QCOMPARE(list->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

void TestDirectories::collect_cancelAndRepeat()
{
    const auto addDotted = [this](directorySelector &dialog) {
        ::search(dialog, m_root, QStringLiteral("*.OLD"));
        child<QPushButton>(&dialog, "SB_PBT_AddToList")->click();
    };
    QCOMPARE(collectWith(addDotted), 1);
    QCOMPARE(collectWith(addDotted), 1);
    // No duplicate check: the same directory twice gives two equal rows, and
    // the dotted name stays whole.
    const QStringList twice = under(m_root, {"beta/model.old", "beta/model.old"});
    QCOMPARE(rowDirectories(dirList()), twice);
    QCOMPARE(dirList()->item(0, 0)->text(), QStringLiteral("model.old"));

    // The search finds eight directories, yet Cancel gives 0 and leaves the two earlier rows as
    // they were.
    QCOMPARE(collectWith([this](directorySelector &dialog) {
                 ::search(dialog, m_root, QStringLiteral("*"));
                 child<QPushButton>(&dialog, "SB_PBT_Cancel")->click();
             }),
             0);
    QCOMPARE(rowDirectories(dirList()), twice);
}

void TestDirectories::collect_refusesQuotesAndLineBreaks()
{
    QTemporaryDir dir;
    for (const QString &name :
         {QStringLiteral("it's"), QStringLiteral("line\nbreak"), QStringLiteral("plain")})
        QVERIFY(QDir(dir.path()).mkdir(name));
    m_prompts->messageAnswers.enqueue(QMessageBox::Ok);
    QCOMPARE(collectWith([&](directorySelector &dialog) {
                 ::search(dialog, dir.path(), QStringLiteral("*"));
                 // A failing QCOMPARE returns from the function it stands in, here the lambda, so
                 // the button below would not be clicked.
                 QCOMPARE(dialog.resultList().size(), 3); // listed, refused only when added
                 child<QPushButton>(&dialog, "SB_PBT_AddToList")->click();
             }),
             1);
    // Refusal works per directory: the two names are held back with one common warning, while
    // "plain" is still added and the call returns 1.
    QCOMPARE(rowDirectories(dirList()), QStringList{dir.path() + QStringLiteral("/plain")});
    QCOMPARE(m_prompts->messages().size(), 1);
    const Message refused = m_prompts->messages().constFirst().message;
    QCOMPARE(refused.icon, QMessageBox::Warning);
    QVERIFY(refused.text.contains(dir.path() + QStringLiteral("/it's")));
    // The line break is shown as a bold \n, so that the name stays on one line in the message.
    QVERIFY(refused.text.contains(dir.path() + QStringLiteral("/line<b>\\n</b>break")));
    QVERIFY(!refused.text.contains(QStringLiteral("plain")));
}

void TestDirectories::remove()
{
    QCOMPARE(collectWith([this](directorySelector &dialog) {
                 ::search(dialog, m_root, QStringLiteral("*"));
                 selectRows(child<QTableWidget>(&dialog, "FP_TBL_FinalPaths"), {0, 1, 2, 3});
                 child<QPushButton>(&dialog, "SB_PBT_AddToList")->click();
             }),
             1);
    const QStringList four = under(m_root, {"alpha", "beta", "Run", "alpha/run"});
    QCOMPARE(rowDirectories(dirList()), four);

    QCOMPARE(m_window->directoryRemove(), 1); // nothing selected, nothing goes
    QCOMPARE(rowDirectories(dirList()), four);

    // Two rows that are not neighbours show that removal copes with shifting indexes. Taking out
    // row 0 and then the new row 2 would hit alpha/run and leave beta and Run.
    selectRows(dirList(), {0, 2});
    child<QPushButton>(m_window.get(), "DL_PBT_RemDir")->click();
    QCOMPARE(rowDirectories(dirList()), under(m_root, {"beta", "alpha/run"}));
    QCOMPARE(dirList()->columnCount(), 2);
}

// The test class is declared in this source file, so its moc output has to be included here for
// the meta object to be defined.
QTEST_MAIN(TestDirectories)
#include "tst_directories.moc"
