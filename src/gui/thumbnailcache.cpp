/*
 * Reads scaled pictures on a thread pool and keeps them by path. A request moves from m_queue to
 * m_reading, and take files the result under m_images or m_failed. Workers touch none of these
 * containers; they post to take, which runs in the cache's own thread, so no lock is needed.
 */
#include "thumbnailcache.h"

#include <QImageReader>
#include <QRunnable>

namespace {

// A few screens of cells; those asked for longer ago are asked again when painted.
constexpr qsizetype queueLimit = 256;

} // namespace

ThumbnailCache::ThumbnailCache(QSize bound, QObject *parent)
    : QObject(parent)
    , m_bound(bound)
{}

ThumbnailCache::~ThumbnailCache()
{
    // A worker still reading would post to a cache that is gone.
    m_pool.clear();
    m_pool.waitForDone();
}

QImage ThumbnailCache::thumbnail(const QString &path)
{
    const auto found = m_images.constFind(path);
    if (found != m_images.cend())
        return *found;
    if (m_reading.contains(path) || m_failed.contains(path))
        return {};
    // Asking again moves the path to the end, which is read first; the oldest request is the one
    // dropped at the limit.
    m_queue.removeOne(path);
    m_queue.append(path);
    if (m_queue.size() > queueLimit)
        m_queue.removeFirst();
    startReads();
    return {};
}

void ThumbnailCache::startReads()
{
    // No more reads start than the pool has threads, so waiting requests stay in m_queue, where
    // they can still be reordered or dropped.
    while (m_reading.size() < m_pool.maxThreadCount() && !m_queue.isEmpty()) {
        const QString path = m_queue.takeLast();
        m_reading.insert(path);
        const QSize bound = m_bound;
        m_pool.start([this, path, bound] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
                reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
            QImage image = reader.read();
            // The first scaling uses the size before rotation. With a bound of 200x100, a
            // 4000x2000 picture is read as 200x100, turned to 100x200, and shrunk here to 50x100.
            if (!image.isNull() && (image.width() > bound.width() || image.height() > bound.height()))
                image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QMetaObject::invokeMethod(
                this, [this, path, image] { take(path, image); }, Qt::QueuedConnection);
        });
    }
}

void ThumbnailCache::forget(const QString &path)
{
    m_images.remove(path);
    m_failed.remove(path);
    // A read under way may hold the old content, so take drops its result.
    if (m_reading.contains(path))
        m_outdated.insert(path);
}

void ThumbnailCache::take(const QString &path, const QImage &image)
{
    if (!m_reading.remove(path))
        return;
    if (m_outdated.remove(path)) {
        // Asked again at the next paint.
    } else if (image.isNull()) {
        m_failed.insert(path);
    } else {
        m_images.insert(path, image);
    }
    // The freed thread gets its next path before loaded is emitted, which also happens for failed
    // and dropped reads.
    startReads();
    Q_EMIT loaded(path);
}
