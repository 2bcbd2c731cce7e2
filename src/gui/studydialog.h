#pragma once

#include "study.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QTableWidget;

// Generate Loops: a values text per visible row, the way rows combine, and
// whether the loops replace or follow the table's. It only asks; the core
// counts and builds, the window applies.
class StudyDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Row
    {
        int row = 0; // in the Looper Table
        QString label;
    };

    // base: loop 1 of every table row; loopCount: loops the table has now.
    StudyDialog(const QList<Row> &rows, const QStringList &base, int loopCount, QWidget *parent = nullptr);

    void setSpec(int index, const QString &text);
    void setMode(StudyMode mode);
    void setReplace(bool replace);
    bool replace() const;
    StudyPlan plan() const { return m_plan; }
    QString statusText() const;
    // Shown texts of the preview: per previewed loop, the visible rows' values.
    QList<QStringList> preview() const;

    static constexpr int previewLoops = 5;

private:
    void refresh();

    QList<Row> m_rows;
    QStringList m_base;
    int m_loopCount;
    StudyPlan m_plan;
    QTableWidget *m_specs;
    QComboBox *m_mode;
    QRadioButton *m_replace;
    QRadioButton *m_append;
    QLabel *m_status;
    QTableWidget *m_preview;
    QDialogButtonBox *m_buttons;
};
