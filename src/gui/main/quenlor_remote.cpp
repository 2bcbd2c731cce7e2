// Options > Clusters... and Execute > Submit to Cluster...: a study sent to a
// Slurm cluster over ssh, followed until its results are back here.
#include "main/quenlor.h"

#include "counted.h"
#include "files/recentstore.h"
#include "results/resultswindow.h"
#include "runs/clustersdialog.h"
#include "runs/remotecontroller.h"
#include "runs/runswindow.h"
#include "setup.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

namespace {

// Sends a study to a cluster and keeps the window in step with it. The dialogs here choose a
// profile and confirm the study, then RemoteController does the work and reports back through
// signals, from which the status bar, the Runs window and the Results window are updated. Before
// connecting for a run's folder, the controller can ask clusterProfileOf which profile to use, and
// that may put a question to the user. m_remote is made together with the menu actions, so
// addRemoteActions has to run before anything else here that uses it.
const QString submitTitle = QStringLiteral("Submit to Cluster");

// What a submission sends: its jobs, the session and the run directories.
QString submissionText(const Setup &setup)
{
    const qsizetype loops = setup.table.loops.size();
    const qsizetype directories = setup.directories.size();
    // One job per loop and directory: 4 loops in 3 directories give 12 jobs. Without directories
    // the factor is 1 and not 0, so 4 loops give 4 jobs in the session's folder.
    const qsizetype jobs = loops * std::max<qsizetype>(1, directories);
    QString text = QStringLiteral("%1 of %2: %3")
                       .arg(counted(jobs, QStringLiteral("job"), QStringLiteral("jobs")),
                            QFileInfo(setup.session.path).fileName(),
                            counted(loops, QStringLiteral("loop"), QStringLiteral("loops")));
    if (directories == 0)
        return text + QStringLiteral(" in the session's folder.");
    text += QStringLiteral(" in %1:").arg(
        counted(directories, QStringLiteral("run directory"), QStringLiteral("run directories")));
    // Keeps the dialog short for long lists: of 8 directories the first 5 are named, followed by
    // "and 3 more".
    constexpr qsizetype shown = 5;
    for (qsizetype i = 0; i < std::min(directories, shown); ++i)
        text += QStringLiteral("\n    ") + QDir::toNativeSeparators(setup.directories.at(i));
    if (directories > shown)
        text += QStringLiteral("\n    and %1 more").arg(directories - shown);
    return text;
}

// A destination hpc, base jobs and partition long without a time limit read "To hpc, into jobs/,
// partition long." Parts left empty in the profile are not mentioned.
QString profileText(const ClusterProfile &profile)
{
    QString text = QStringLiteral("To %1, into %2/").arg(profile.destination, profile.remoteBase);
    if (!profile.partition.isEmpty())
        text += QStringLiteral(", partition %1").arg(profile.partition);
    if (!profile.timeLimit.isEmpty())
        text += QStringLiteral(", time limit %1").arg(profile.timeLimit);
    return text + u'.';
}

// ssh asks through our prompt program, which the window's user can answer.
QProcessEnvironment askpassEnvironment(const QString &appDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString askpass = appDir + QStringLiteral("/quenlor-askpass");
    // Without the program beside the application the environment stays as inherited, and ssh asks
    // in whatever way that provides.
    if (QFileInfo(askpass).isExecutable()) {
        environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        // With force, ssh uses the prompt program even when a terminal is there, where it would
        // otherwise ask in the terminal.
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    }
    return environment;
}

} // namespace

void Quenlor::addRemoteActions()
{
    QAction *clusters = ui->menuOptions->addAction(QStringLiteral("C&lusters..."));
    clusters->setObjectName(QStringLiteral("actionClusters"));
    connect(clusters, &QAction::triggered, this, &Quenlor::editClusters);
    QAction *submit = ui->menuExecute->addAction(QStringLiteral("Su&bmit to Cluster..."));
    submit->setObjectName(QStringLiteral("actionSubmit_to_Cluster"));
    connect(submit, &QAction::triggered, this, &Quenlor::submitToCluster);
    QAction *cancel = ui->menuExecute->addAction(QStringLiteral("&Cancel Cluster Study"));
    cancel->setObjectName(QStringLiteral("actionCancel_Cluster_Study"));
    connect(cancel, &QAction::triggered, this, &Quenlor::cancelClusterStudy);
    QAction *rerun = ui->menuExecute->addAction(QStringLiteral("Rerun &Failed on Cluster"));
    rerun->setObjectName(QStringLiteral("actionRerun_Failed_on_Cluster"));
    connect(rerun, &QAction::triggered, this, &Quenlor::rerunFailedOnCluster);

    m_remote = new RemoteController(this);
    m_remote->setEnvironment(askpassEnvironment(QCoreApplication::applicationDirPath()));
    // Looked up when the controller asks and not stored here, so profiles edited meanwhile are
    // taken into account.
    m_remote->setAccess([this](const QString &folder) { return clusterProfileOf(folder); });
    // One rule for all three actions: none while the controller is busy, and cancel and rerun also
    // need a followed study, as they work on its folder.
    const auto enable = [this, submit, cancel, rerun] {
        const bool idle = !m_remote->busy();
        const bool study = !m_remote->folder().isEmpty();
        submit->setEnabled(idle);
        cancel->setEnabled(idle && study);
        rerun->setEnabled(idle && study);
    };
    connect(m_remote, &RemoteController::stateChanged, this, enable);
    // Called once by hand, since the actions need their first state before any change is
    // signalled.
    enable();
    connect(m_remote, &RemoteController::failed, this, [this](const QString &what, const QString &error) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = what;
        // Message texts are shown as rich text, so characters such as < in an error have to be
        // escaped to appear as they are.
        message.text = error.toHtmlEscaped();
        prompts().message(message);
    });
    connect(m_remote, &RemoteController::submitted, this, [this](const SubmitOutcome &outcome) {
        // Taken over even when there is an error: a submission can fail after its folder was made,
        // and the marks should then follow that folder.
        if (!outcome.folder.isEmpty())
            m_jobsFolder = outcome.folder;
        if (!outcome.error.isEmpty()) {
            Message message;
            message.icon = QMessageBox::Warning;
            message.title = submitTitle;
            message.text = outcome.error.toHtmlEscaped();
            // Tells the user where the run's files are when the submission got as far as making a
            // folder.
            if (!outcome.folder.isEmpty())
                message.informativeText = QStringLiteral("The run's folder: %1").arg(outcome.folder);
            prompts().message(message);
            return;
        }
        if (m_runsWindow)
            m_runsWindow->runChanged(outcome.folder);
        statusBar()->showMessage(
            QStringLiteral("Cluster: %1 submitted in %2 from %3")
                .arg(counted(outcome.jobs, QStringLiteral("job"), QStringLiteral("jobs")),
                     counted(outcome.sbatchCalls, QStringLiteral("array"), QStringLiteral("arrays")),
                     outcome.folder));
    });
    connect(m_remote, &RemoteController::roundDone, this, [this](const RoundOutcome &round) {
        // A round with an error stops here, so the status line, the Runs window and the results
        // keep what the last good round showed.
        if (!round.error.isEmpty())
            return;
        QString text = QStringLiteral("Cluster: ") + jobsSummary(round.jobs);
        if (!round.queued.isEmpty())
            text += QStringLiteral("; in the queue: ") + round.queued.join(QStringLiteral(", "));
        statusBar()->showMessage(text + QStringLiteral("; %1 result files here").arg(round.fetched));
        if (m_runsWindow)
            m_runsWindow->runChanged(m_remote->folder());
        // The Results window shows what came back, marks included.
        if (m_results && m_results->isVisible())
            showResults();
    });
}

// Finds the profile to connect with for a run's folder, or nothing, which means that no connection
// is wanted. A profile found in the user's own list is used without a question; one that is just
// named by the run's record needs a Yes.
std::optional<ClusterProfile> Quenlor::clusterProfileOf(const QString &folder)
{
    Message message;
    message.icon = QMessageBox::Warning;
    message.title = QStringLiteral("Cluster");
    const ProfilesRead read = readClusterProfiles(clusterProfilesPath(m_user.settingsDir()));
    if (!read.error.isEmpty()) {
        message.text = read.error.toHtmlEscaped();
        prompts().message(message);
        return std::nullopt;
    }
    const ClusterAccess access = clusterAccess(folder, read.profiles);
    if (access.profile)
        return access.profile;
    // Stops on an error, and also when there is no profile to ask about, so access.named is known
    // to hold one from here on.
    if (!access.error.isEmpty() || !access.named) {
        message.text = access.error.toHtmlEscaped();
        prompts().message(message);
        return std::nullopt;
    }
    // A record someone else may have written: what it would connect to is
    // shown, and used only when the user says so.
    message.icon = QMessageBox::Question;
    // The warning set up above becomes a question, with No as the default, so pressing Enter by
    // habit does not connect.
    message.text = access.question.toHtmlEscaped();
    message.informativeText = QStringLiteral("Connect to it with this ssh config and destination?");
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.defaultButton = QMessageBox::No;
    if (prompts().message(message) != QMessageBox::Yes)
        return std::nullopt;
    return access.named;
}

// Edits a copy of the profiles and writes it back after OK. Gives 1 just when the file was
// written.
int Quenlor::editClusters()
{
    const QString path = clusterProfilesPath(m_user.settingsDir());
    const ProfilesRead read = readClusterProfiles(path);
    Message problem;
    problem.icon = QMessageBox::Warning;
    problem.title = QStringLiteral("Clusters");
    // Stops before the dialog opens: saving from a list that could not be read would replace the
    // file with an incomplete one.
    if (!read.error.isEmpty()) {
        problem.text = read.error.toHtmlEscaped();
        prompts().message(problem);
        return 0;
    }
    ClustersDialog dialog(this);
    dialog.setProfiles(read.profiles);
    if (prompts().exec(dialog) != QDialog::Accepted)
        return 0;
    if (const auto why = writeClusterProfiles(path, dialog.profiles())) {
        // The whole sentence is escaped after the path and the reason have been put in, so both
        // are covered.
        problem.text = QStringLiteral("cannot write %1: %2").arg(path, *why).toHtmlEscaped();
        prompts().message(problem);
        return 0;
    }
    return 1;
}

// Gives 1 once the submission has been handed to the controller, not when the cluster has accepted
// it; that is told by the submitted signal. Whatever stops it before gives 0.
int Quenlor::submitToCluster()
{
    // The menu action is disabled while the controller is busy, but the method can also be called
    // directly, so the state is checked again.
    if (m_remote->busy())
        return 0;
    Message problem;
    problem.icon = QMessageBox::Warning;
    problem.title = submitTitle;
    const ProfilesRead read = readClusterProfiles(clusterProfilesPath(m_user.settingsDir()));
    if (!read.error.isEmpty() || read.profiles.isEmpty()) {
        problem.text = read.error.isEmpty()
                           ? QStringLiteral("No cluster is set up yet: add one with Options > Clusters...")
                           : read.error.toHtmlEscaped();
        prompts().message(problem);
        return 0;
    }
    const Setup setup = currentSetup();
    // Checked before the dialog opens, so the user does not choose a cluster for a study that
    // cannot run.
    if (const auto refused = runRefusal(setup)) {
        problem.text = refused->reason.toHtmlEscaped();
        prompts().message(problem);
        return 0;
    }

    QDialog dialog(this);
    dialog.setWindowTitle(submitTitle);
    dialog.setObjectName(QStringLiteral("SubmitToClusterDialog"));
    auto *profiles = new QComboBox(&dialog);
    profiles->setObjectName(QStringLiteral("SC_CBX_Profile"));
    for (const ClusterProfile &profile : read.profiles)
        profiles->addItem(profile.name);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Submit"));
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *what = new QLabel(submissionText(setup), &dialog);
    what->setObjectName(QStringLiteral("SC_LBL_What"));
    // File names and directories are shown as typed; as rich text, some of their characters could
    // be taken for tags.
    what->setTextFormat(Qt::PlainText);
    what->setWordWrap(true);
    auto *where = new QLabel(&dialog);
    where->setObjectName(QStringLiteral("SC_LBL_Where"));
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);
    // Captures read by reference, which holds because the dialog and its connection end within
    // this function. The range check covers the index -1 a combo box reports when nothing is
    // selected.
    const auto showProfile = [&read, where](int index) {
        if (index >= 0 && index < read.profiles.size())
            where->setText(profileText(read.profiles.at(index)));
    };
    connect(profiles, &QComboBox::currentIndexChanged, &dialog, showProfile);
    // The first profile was selected while the items were added, before the connection existed, so
    // its text has to be set by hand.
    showProfile(profiles->currentIndex());
    auto *form = new QFormLayout(&dialog);
    form->addRow(what);
    form->addRow(QStringLiteral("Cluster"), profiles);
    form->addRow(where);
    form->addRow(box);
    // Wide enough for its title and for paths to read in a line or two.
    dialog.setMinimumWidth(std::max(480, dialog.fontMetrics().horizontalAdvance(submitTitle) + 200));
    if (prompts().exec(dialog) != QDialog::Accepted || profiles->currentIndex() < 0)
        return 0;
    // Asked after the dialog and before the request is built, so a No leaves the cluster and the
    // files untouched. The plan comes from the same Setup that is submitted.
    if (!confirmOverwrites(runPlanOf(setup), submitTitle))
        return 0;

    SubmitRequest request;
    // The box was filled in the order of read.profiles, so its index can be used in the list;
    // sorting the box would break that.
    request.profile = read.profiles.at(profiles->currentIndex());
    const QString chosen = ui->FE_CBX_Animator_EXE->currentText();
    // As for local jobs, the browse entry of the box stands for no executable.
    request.executable = chosen == browseItem() ? QString() : chosen;
    request.settingsDir = m_user.settingsDir();
    m_remote->submit(setup, request);
    statusBar()->showMessage(QStringLiteral("Cluster: submitting to %1...").arg(request.profile.name));
    return 1;
}

// Works on the study the controller follows. The menu action is enabled just while there is such a
// folder and the controller is idle.
int Quenlor::cancelClusterStudy()
{
    m_remote->cancel(m_remote->folder());
    return 1;
}

int Quenlor::rerunFailedOnCluster()
{
    // Uses the followed folder too; a rerun from the Runs window names its own folder instead and
    // comes through rerunFailedJobs.
    m_remote->rerunFailed(m_remote->folder());
    return 1;
}
