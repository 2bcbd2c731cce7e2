#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

// Small pictures of result files, read on worker threads so a grid of large
// pictures never holds up a repaint. Asking for one not yet read queues it and
// answers null; `loaded` says when to ask again.
class ThumbnailCache final : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailCache(QSize bound, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    QImage thumbnail(const QString &path);
    bool unreadable(const QString &path) const { return m_failed.contains(path); }
    // The file changed: read it again next time.
    void forget(const QString &path);
    QSize bound() const { return m_bound; }

Q_SIGNALS:
    void loaded(const QString &path);

private:
    void take(const QString &path, const QImage &image);

    QSize m_bound;
    QHash<QString, QImage> m_images;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    QThreadPool m_pool;
};
