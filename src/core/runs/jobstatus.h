#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct Job
{
    int index = 0; // 1-based, the line of jobs.tsv after its header
    QString directory;
    int loop = 0; // 1-based Looper Table column
    QString file; // session file name inside the folder
};

enum class JobState { NotRun, Running, Done, Failed };

struct JobStatus
{
    Job job;
    JobState state = JobState::NotRun;
    int exitCode = 0; // Done and Failed only
    QString started;
    QString ended;
    qint64 pid = 0; // Running: the process that runs it, believed only with its start mark
    QString pidStart;
};

// A job's status, status/INDEX of its folder: its first line "running" or the
// exit code, then "started", "ended", "pid" and "pidstart" lines, each read
// only when there. The local pool and run_one.sh on a cluster both write it,
// and folders written long ago are read again: the format never changes.
QByteArray jobStatusText(const QString &first, const QString &started, const QString &ended = {},
                         qint64 pid = 0, const QString &pidStart = {});

// Fills the state, times and pid of `status` from a status file's text; false
// when its first line is neither "running" nor an exit code. An empty text,
// what a full disk left, leaves the job not run.
bool parseJobStatus(QByteArrayView text, JobStatus &status);

// The same from the file at `path`, read only when it is a regular file and
// at most a few kilobytes of it. The error names the file.
bool readJobStatusFile(const QString &path, JobStatus &status, QString &error);

QString jobStatusPath(const QString &folder, int index);

// Replaces status/INDEX of `folder` whole, never through a link; the old
// status stays when the new one cannot be written. The error: "cannot write
// PATH: no space left on device".
std::optional<QString> writeJobStatus(const QString &folder, int index, const QByteArray &text);

// The shell run_one.sh writes its status with, made from the same words as
// jobStatusText: with $status naming the file, it sets $started and defines
// put FIRST [ENDED], which replaces the file whole by a rename.
QString jobStatusShell();
// The shell line that marks the job running.
QString jobRunningShell();
