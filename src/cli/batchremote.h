#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;
struct Setup;

// --submit, --ssh-config, --path-map, --watch, --fetch, --cancel and --poll.
void addRemoteOptions(QCommandLineParser &parser);

// --watch, --fetch, --cancel, and --resume of a folder submitted to a
// cluster: they take no FILE. nullopt when the command line asks for none.
std::optional<int> remoteCommandWithoutFile(const QCommandLineParser &parser, const QString &settingsDir);

bool wantsSubmit(const QCommandLineParser &parser);
// --submit: the split written, copied and submitted; 0 once every array is in the queue.
int submitToCluster(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
                    const QString &executable);
