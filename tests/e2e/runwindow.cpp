// quenlor-e2e-run SESSION LOOPS [--reset] [--no-pause]
// Opens the main window as a user would have it, loads SESSION, fills the
// Looper Table from LOOPS (one loop per line, cells split by tabs), presses
// Run Session File and exits. A message the run shows goes to standard error
// and makes the exit status 3.
#include "dialogs/prompts.h"
#include "looper/loopermodel.h"
#include "main/quenlor.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTextStream>

namespace {

class ReportingPrompts final : public Prompts
{
public:
    bool asked = false;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return fail();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return fail();
    }
    QString existingDirectory(QWidget *, const QString &, const QString &) override { return fail(); }
    QMessageBox::StandardButton message(const Message &message) override
    {
        asked = true;
        QTextStream(stderr) << "message: " << message.text << '\n';
        return QMessageBox::Ok;
    }
    int exec(QDialog &) override
    {
        fail();
        return 0;
    }

private:
    QString fail()
    {
        asked = true;
        QTextStream(stderr) << "unexpected dialog\n";
        return {};
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    Quenlor window;
    auto prompts = std::make_unique<ReportingPrompts>();
    ReportingPrompts *reporting = prompts.get();
    window.setPrompts(std::move(prompts));
    window.loadSessionFile(args.at(0));

    QFile loops(args.at(1));
    if (!loops.open(QIODevice::ReadOnly))
        return 2;
    auto *table = window.findChild<LooperModel *>();
    const QList<QByteArray> lines = loops.readAll().split('\n');
    int column = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        if (column >= table->columnCount())
            table->appendLoops({QStringList()});
        const QList<QByteArray> cells = line.split('\t');
        for (int row = 0; row < cells.size() && row < table->rowCount(); ++row)
            table->setCell(row, column, QString::fromUtf8(cells.at(row)));
        ++column;
    }
    window.findChild<QAction *>(QStringLiteral("actionReset_before_loop"))
        ->setChecked(args.contains(QStringLiteral("--reset")));
    window.findChild<QAction *>(QStringLiteral("actionPause_after_Loop"))
        ->setChecked(!args.contains(QStringLiteral("--no-pause")));
    // The run goes on its own thread; the window says when it has ended.
    QObject::connect(&window, &Quenlor::runDone, &app, &QCoreApplication::quit);
    window.runSessionFile();
    if (window.runInProgress())
        app.exec();
    return reporting->asked ? 3 : 0;
}
