#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// What quenlor-askpass shows when ssh asks: the host the question came from,
// then the question as plain text. A server's keyboard-interactive prompt is
// its own words, so it can neither draw in the dialog nor pose as Quenlor.
class AskpassDialog final : public QDialog
{
public:
    // `host` as Quenlor handed it to ssh; empty when unknown. `confirm`: a
    // yes/no question (a host key), no answer to type.
    AskpassDialog(const QString &prompt, const QString &host, bool confirm, QWidget *parent = nullptr);
    QString answer() const;

private:
    QLineEdit *m_answer = nullptr;
};
