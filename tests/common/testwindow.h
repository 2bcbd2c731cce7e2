#pragma once

#include "files/recentstore.h"
#include "looper/loopermodel.h"
#include "main/quenlor.h"
#include "scriptedprompts.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

// A fresh main window whose questions are answered by `prompts`.
inline std::unique_ptr<Quenlor> makeTestWindow(ScriptedPrompts *&prompts)
{
    auto window = std::make_unique<Quenlor>();
    auto scripted = std::make_unique<ScriptedPrompts>();
    prompts = scripted.get();
    window->setPrompts(std::move(scripted));
    return window;
}

// A window for runs: its executable box offers `executables` (through the
// profile's Recent.xml) and what it sends Animator goes to `out`.
inline std::unique_ptr<Quenlor> makeRunWindow(const TestProfile &profile, const QStringList &executables,
                                              ScriptedPrompts *&prompts, QBuffer &out)
{
    QDir().mkpath(profile.settingsDir());
    if (!executables.isEmpty() &&
        !writeRecentStore(recentStorePath(profile.settingsDir()), {{}, executables}))
        QTest::qFail("cannot write the executables into Recent.xml", __FILE__, __LINE__);
    auto window = makeTestWindow(prompts);
    out.close();
    out.setData(QByteArray());
    out.open(QIODevice::WriteOnly);
    window->setCommandOutput(&out);
    return window;
}

// A run as the Run button starts it, waited for until the window shows how
// it ended (or `timeout` passed).
inline void runToEnd(Quenlor &window, int timeout = 120000)
{
    QSignalSpy done(&window, &Quenlor::runDone);
    window.runSessionFile();
    if (window.runInProgress())
        done.wait(timeout);
}

// The window's Looper Table as tests read and drive it: texts come from the
// model, the one store of the loops; `->` reaches the view itself.
class LooperProbe
{
public:
    explicit LooperProbe(const Quenlor &window)
        : m_view(window.findChild<QTableView *>(QStringLiteral("LP_TBV_VariableValueTable")))
        , m_model(window.findChild<LooperModel *>())
    {}

    QTableView *view() const { return m_view; }
    QTableView *operator->() const { return m_view; }
    LooperModel &model() const { return *m_model; }

    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }
    QModelIndex index(int row, int column) const { return m_model->index(row, column); }
    QString text(int row, int column) const { return index(row, column).data().toString(); }
    QString toolTip(int row, int column) const { return index(row, column).data(Qt::ToolTipRole).toString(); }
    int alignment(int row, int column) const
    {
        return index(row, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>().toInt();
    }
    // Row labels and loop headers as the view shows them.
    QString label(int row) const { return m_model->headerData(row, Qt::Vertical).toString(); }
    QString header(int column) const { return m_model->headerData(column, Qt::Horizontal).toString(); }
    // The loops left to right, every row's text.
    QList<QStringList> loops() const { return m_model->loops(); }
    // Loop `column`, with empty loops made up to it, holding these texts from the top.
    void setLoop(int column, const QStringList &texts) const
    {
        if (m_model->rowCount() == 0)
            return;
        while (m_model->columnCount() <= column)
            m_model->appendLoops({QStringList()});
        for (int r = 0; r < texts.size(); ++r)
            m_model->setCell(r, column, texts.at(r));
    }
    // Rows shown or hidden in the model, as the window's own code does it.
    void setRowHidden(int row, bool hidden) const { m_model->setRowHidden(row, hidden); }
    // A text put in as another program part would, past the undo stack.
    void setText(int row, int column, const QString &text) const { m_model->setCell(row, column, text); }
    void setCurrentCell(int row, int column,
                        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect) const
    {
        m_view->selectionModel()->setCurrentIndex(index(row, column), flags);
    }
    QRect cellRect(int row, int column) const { return m_view->visualRect(index(row, column)); }
    // The cell editor opened, as a double click opens it.
    void edit(int row, int column) const { m_view->edit(index(row, column)); }

private:
    QTableView *m_view;
    LooperModel *m_model;
};

inline LooperProbe looperTable(const Quenlor &window)
{
    return LooperProbe(window);
}
