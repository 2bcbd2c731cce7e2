/*
 * Edits a working copy of the cluster profiles through one form that the rows of the list share.
 * Row n of the list stands for m_profiles[n], and m_shown says which row the form holds, -1 for
 * none. A change of row writes the form back with storeShown(), then loads the new row with
 * showProfile(). Code that adds, removes or replaces rows blocks the list's signals and calls
 * showProfile() itself. accept() checks the copy and keeps the dialog open at the first profile it
 * refuses.
 */
#include "runs/clustersdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Trims each line and drops blank ones, so "--mem=4G", an empty line and " --gres=gpu:1" give two
// entries, the second without its leading space.
QStringList linesOf(const QPlainTextEdit *edit)
{
    QStringList lines;
    for (const QString &line : edit->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    return lines;
}

} // namespace

ClustersDialog::ClustersDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Clusters"));
    setObjectName(QStringLiteral("ClustersDialog"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CL_LST_Profiles"));
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("CL_PBT_Add"));
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("CL_PBT_Remove"));
    auto *left = new QVBoxLayout;
    left->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    left->addLayout(buttons);

    // The object name is a prefix plus the profile key; field() finds the edit by it, so the two
    // must agree.
    const auto line = [this](const QString &key, const QString &placeholder) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("CL_LE_") + key);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    m_name = line(QStringLiteral("name"), QString());
    m_destination = line(QStringLiteral("destination"), QStringLiteral("host or user@host"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("CL_SB_port"));
    m_port->setRange(0, 65535);
    // Shown in place of the number at the range's minimum, so 0 stands for no port set here.
    m_port->setSpecialValueText(QStringLiteral("from the ssh config"));
    m_sshConfig = line(QStringLiteral("sshConfig"), QStringLiteral("your own (~/.ssh/config)"));
    m_remoteBase = line(QStringLiteral("remoteBase"), QStringLiteral("/scratch/you/quenlor"));
    m_animator = line(QStringLiteral("animator"), QStringLiteral("the one chosen here"));
    m_partition = line(QStringLiteral("partition"), QStringLiteral("the cluster's default"));
    m_account = line(QStringLiteral("account"), QString());
    m_timeLimit = line(QStringLiteral("timeLimit"), QStringLiteral("1:00:00"));
    m_extra = new QPlainTextEdit(this);
    m_extra->setObjectName(QStringLiteral("CL_PTE_extraSbatch"));
    m_extra->setPlaceholderText(QStringLiteral("--mem=4G\n--gres=gpu:1"));
    m_pathMap = new QPlainTextEdit(this);
    m_pathMap->setObjectName(QStringLiteral("CL_PTE_pathMap"));
    m_pathMap->setPlaceholderText(QStringLiteral("/data=/cluster/data"));
    m_poll = new QSpinBox(this);
    m_poll->setObjectName(QStringLiteral("CL_SB_poll"));
    // Up to one day, 86400 s. setValue() clamps to this range, so a profile with a shorter
    // interval takes the minimum once its row is shown and stored.
    m_poll->setRange(minimumPollSeconds, 24 * 3600);
    m_poll->setSuffix(QStringLiteral(" s"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("ssh destination"), m_destination);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("ssh config file"), m_sshConfig);
    form->addRow(QStringLiteral("Remote base folder"), m_remoteBase);
    form->addRow(QStringLiteral("Animator on the cluster"), m_animator);
    form->addRow(QStringLiteral("Partition"), m_partition);
    form->addRow(QStringLiteral("Account"), m_account);
    form->addRow(QStringLiteral("Time limit"), m_timeLimit);
    form->addRow(QStringLiteral("Extra #SBATCH lines"), m_extra);
    form->addRow(QStringLiteral("Path map (LOCAL=REMOTE)"), m_pathMap);
    form->addRow(QStringLiteral("Ask the cluster every"), m_poll);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("CL_LBL_Problem"));
    m_problem->setStyleSheet(QStringLiteral("color:#aa0000"));
    m_problem->setWordWrap(true);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(form, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_problem);
    layout->addWidget(box);

    connect(add, &QPushButton::clicked, this, &ClustersDialog::addProfile);
    connect(remove, &QPushButton::clicked, this, &ClustersDialog::removeProfile);
    connect(box, &QDialogButtonBox::accepted, this, &ClustersDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ClustersDialog::reject);
    // The order matters: storeShown() writes to m_shown, still the row being left, and
    // showProfile() then moves m_shown on. The other way round, the new row's values would replace
    // the edits before they were saved.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        storeShown();
        showProfile(row);
    });
    // textEdited comes from typing, not from setText(), so loading a row renames no list item.
    // With no row shown, item(-1) gives null.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QListWidgetItem *item = m_list->item(m_shown))
            item->setText(text);
    });
    showProfile(-1);
}

void ClustersDialog::setProfiles(const QList<ClusterProfile> &profiles)
{
    m_profiles = profiles;
    // The form still holds a profile of the old list; with no row shown, it cannot be stored over
    // a new one.
    m_shown = -1;
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const ClusterProfile &profile : profiles)
        m_list->addItem(profile.name);
    m_list->setCurrentRow(profiles.isEmpty() ? -1 : 0);
    // The blocked signal would have loaded the form, so it is done by hand; an empty list gives
    // -1, which disables the form.
    showProfile(m_list->currentRow());
}

QList<ClusterProfile> ClustersDialog::profiles()
{
    // Edits to the row on show may be in the form alone until now; without this they would be
    // missing from the result.
    storeShown();
    return m_profiles;
}

// Finds the line edits only. The port, poll interval, extra lines and path map have other name
// prefixes, so asking for them gives null.
QWidget *ClustersDialog::field(const QString &key) const
{
    return findChild<QWidget *>(QStringLiteral("CL_LE_") + key);
}

QString ClustersDialog::problem() const
{
    return m_problem->text();
}

void ClustersDialog::addProfile()
{
    storeShown();
    ClusterProfile profile;
    // Numbered by count: with two profiles there, the new one is "cluster 3". That names differ is
    // checked in accept(), not here.
    profile.name = QStringLiteral("cluster %1").arg(m_profiles.size() + 1);
    m_profiles.append(profile);
    {
        const QSignalBlocker blocker(m_list);
        m_list->addItem(profile.name);
        m_list->setCurrentRow(int(m_profiles.size() - 1));
    }
    showProfile(int(m_profiles.size() - 1));
    m_destination->setFocus();
}

void ClustersDialog::removeProfile()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    m_profiles.removeAt(row);
    // The form still holds the removed profile; without this it could be stored over the one that
    // moved up to its index.
    m_shown = -1;
    const QSignalBlocker blocker(m_list);
    delete m_list->takeItem(row);
    showProfile(m_list->currentRow());
}

void ClustersDialog::accept()
{
    storeShown();
    QStringList names;
    // names holds only the rows already passed, so of two profiles with the same name the later
    // one is refused.
    for (int row = 0; row < m_profiles.size(); ++row) {
        const ClusterProfile &profile = m_profiles.at(row);
        QString why = profileRefusal(profile);
        if (why.isEmpty() && (profile.name.isEmpty() || names.contains(profile.name)))
            why = QStringLiteral("each profile needs a name of its own");
        if (!why.isEmpty()) {
            // Loads the refused profile through currentRowChanged, so the message and the form
            // belong together. The form was stored above, so storing it once more on the way
            // changes nothing.
            m_list->setCurrentRow(row);
            m_problem->setText(why);
            return;
        }
        names.append(profile.name);
    }
    m_problem->clear();
    QDialog::accept();
}

void ClustersDialog::showProfile(int row)
{
    m_shown = row;
    const bool any = row >= 0 && row < m_profiles.size();
    // With no row to show, a default profile fills the disabled form, so nothing of the last one
    // stays visible.
    const ClusterProfile profile = any ? m_profiles.at(row) : ClusterProfile();
    for (QWidget *widget : std::initializer_list<QWidget *>{m_name, m_destination, m_port, m_sshConfig,
                                                            m_remoteBase, m_animator, m_partition, m_account,
                                                            m_timeLimit, m_extra, m_pathMap, m_poll})
        widget->setEnabled(any);
    m_name->setText(profile.name);
    m_destination->setText(profile.destination);
    m_port->setValue(profile.port);
    m_sshConfig->setText(profile.sshConfig);
    m_remoteBase->setText(profile.remoteBase);
    m_animator->setText(profile.animator);
    m_partition->setText(profile.partition);
    m_account->setText(profile.account);
    m_timeLimit->setText(profile.timeLimit);
    m_extra->setPlainText(profile.extraSbatch.join(u'\n'));
    // One LOCAL=REMOTE line per entry. A line typed without "=", such as "/data", was stored with
    // an empty remote side and comes back as "/data=".
    QStringList map;
    for (const PathMapEntry &entry : profile.pathMap)
        map.append(entry.local + u'=' + entry.remote);
    m_pathMap->setPlainText(map.join(u'\n'));
    m_poll->setValue(profile.pollSeconds);
}

void ClustersDialog::storeShown()
{
    // With no row shown the form holds only default values, which belong to no profile.
    if (m_shown < 0 || m_shown >= m_profiles.size())
        return;
    ClusterProfile &profile = m_profiles[m_shown];
    profile.name = m_name->text().trimmed();
    profile.destination = m_destination->text().trimmed();
    profile.port = m_port->value();
    profile.sshConfig = m_sshConfig->text().trimmed();
    profile.remoteBase = m_remoteBase->text().trimmed();
    profile.animator = m_animator->text().trimmed();
    profile.partition = m_partition->text().trimmed();
    profile.account = m_account->text().trimmed();
    profile.timeLimit = m_timeLimit->text().trimmed();
    profile.extraSbatch = linesOf(m_extra);
    profile.pathMap.clear();
    for (const QString &line : linesOf(m_pathMap)) {
        // A line without "=" is kept whole as its local side, so the check names it.
        const std::optional<PathMapEntry> entry = parsePathMap(line);
        profile.pathMap.append(entry.value_or(PathMapEntry{line, QString()}));
    }
    profile.pollSeconds = m_poll->value();
}
