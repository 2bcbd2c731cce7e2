#include "results/thumbnailcache.h"

#include "results/picturefile.h"

#include <QRunnable>

namespace {

// A few screens of cells; those asked for longer ago are asked again when painted.
constexpr qsizetype queueLimit = 256;

} // namespace

ThumbnailCache::ThumbnailCache(QSize bound, QObject *parent, qint64 byteBound)
    : QObject(parent)
    , m_bound(bound)
    , m_images(byteBound)
{}

ThumbnailCache::~ThumbnailCache()
{
    // A worker still reading would post to a cache that is gone.
    m_pool.clear();
    m_pool.waitForDone();
}

QImage ThumbnailCache::thumbnail(const QString &path)
{
    if (const QImage *found = m_images.object(path))
        return *found;
    if (m_reading.contains(path) || m_failed.contains(path))
        return {};
    m_queue.removeOne(path);
    m_queue.append(path);
    if (m_queue.size() > queueLimit)
        m_queue.removeFirst();
    startReads();
    return {};
}

void ThumbnailCache::startReads()
{
    while (m_reading.size() < m_pool.maxThreadCount() && !m_queue.isEmpty()) {
        const QString path = m_queue.takeLast();
        m_reading.insert(path);
        const QSize bound = m_bound;
        m_pool.start([this, path, bound] {
            const QImage image = readPictureFile(path, bound);
            QMetaObject::invokeMethod(
                this, [this, path, image] { take(path, image); }, Qt::QueuedConnection);
        });
    }
}

void ThumbnailCache::dropPending()
{
    m_queue.clear();
    m_pool.clear();
}

void ThumbnailCache::forget(const QString &path)
{
    m_images.remove(path);
    m_failed.remove(path);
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
        // A picture larger than the whole bound is not kept; it is read again when painted.
        m_images.insert(path, new QImage(image), qMax<qint64>(1, image.sizeInBytes()));
    }
    startReads();
    Q_EMIT loaded(path);
}
