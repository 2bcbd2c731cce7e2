#pragma once

#include "runs/remote.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

// Options > Clusters...: the cluster profiles, edited as a list. Nothing is
// stored until OK, and OK keeps the dialog open while a profile is unusable.
class ClustersDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ClustersDialog(QWidget *parent = nullptr);

    void setProfiles(const QList<ClusterProfile> &profiles);
    QList<ClusterProfile> profiles();

    QListWidget *list() const { return m_list; }
    // The form's field of a profile key ("name", "destination", ...).
    QWidget *field(const QString &key) const;
    QString problem() const;

public Q_SLOTS:
    void addProfile();
    void removeProfile();
    void accept() override;

private:
    void showProfile(int row);
    void storeShown();

    QList<ClusterProfile> m_profiles;
    int m_shown = -1;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_destination = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_sshConfig = nullptr;
    QLineEdit *m_remoteBase = nullptr;
    QLineEdit *m_animator = nullptr;
    QLineEdit *m_partition = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_timeLimit = nullptr;
    QPlainTextEdit *m_extra = nullptr;
    QPlainTextEdit *m_pathMap = nullptr;
    QSpinBox *m_poll = nullptr;
    QLabel *m_problem = nullptr;
};
