#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

// Small pictures of result files, read on worker threads so a grid of large
// pictures never holds up a repaint. Asking for one not yet read queues it and
// answers null; `loaded` says when to ask again. The latest asked is read
// first, so after a scroll the cells on screen come before those passed, and
// only the latest few hundred wait at all. What is kept is bounded by its
// bytes: the pictures asked for longest ago (far off screen) go first.
class ThumbnailCache final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 defaultByteBound = qint64(64) << 20;

    explicit ThumbnailCache(QSize bound, QObject *parent = nullptr, qint64 byteBound = defaultByteBound);
    ~ThumbnailCache() override;

    QImage thumbnail(const QString &path);
    bool unreadable(const QString &path) const { return m_failed.contains(path); }
    // The file changed: read it again next time.
    void forget(const QString &path);
    QSize bound() const { return m_bound; }
    // Bytes of the pictures kept, never more than the byte bound.
    qint64 keptBytes() const { return m_images.totalCost(); }
    int keptCount() const { return int(m_images.count()); }
    // Reads not yet started are dropped (a window closing).
    void dropPending();

Q_SIGNALS:
    void loaded(const QString &path);

private:
    void take(const QString &path, const QImage &image);
    void startReads();

    QSize m_bound;
    QCache<QString, QImage> m_images;
    QList<QString> m_queue; // waiting, the latest asked last
    QSet<QString> m_reading;
    QSet<QString> m_outdated; // changed while being read
    QSet<QString> m_failed;
    QThreadPool m_pool;
};
