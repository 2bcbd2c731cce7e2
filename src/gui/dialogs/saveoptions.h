#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class saveOptions;
}

// Asks how the loaded session goes into a GUI state file: its lines, or a
// link to the session file.
class saveOptions final : public QDialog
{
    Q_OBJECT

public:
    explicit saveOptions(QWidget *parent = nullptr);
    ~saveOptions() override;

    // True: store the session's lines. Meaningful only after Accepted.
    bool contentChoice() const { return m_contentChoice; }

public Q_SLOTS:
    void accept() override;

private:
    bool m_contentChoice = true;
    std::unique_ptr<Ui::saveOptions> ui;
};
