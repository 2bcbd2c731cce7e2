/*
 * Shows a reference picture alone or against another one, in one of four modes. setPictures()
 * reuses images already held and has a single worker thread read the rest; both ways end in
 * take(), which runs on the GUI thread and drops results of a replaced request by their generation
 * number. The zoom m_scale and the pan m_pan are shared by all panes and counted in the
 * reference's pixels and from a pane's top left. While m_fit is set, a resize or a change of mode
 * fits the picture again; zooming or panning by hand clears it. The difference picture has to be
 * updated before the note, which is made from it.
 */
#include "results/compareview.h"

#include "results/picturefile.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace {

QImage readPicture(const QString &path)
{
    return readPictureFile(path);
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1 \u00d7 %2").arg(size.width()).arg(size.height());
}

} // namespace

CompareView::CompareView(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(200, 150);
    setMouseTracking(true);
    // One request at a time; a newer one drops the queued rest.
    m_pool.setMaxThreadCount(1);
    m_blink.setInterval(600);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_blinkOther = !m_blinkOther;
        update();
    });
}

CompareView::~CompareView()
{
    // A worker still reading would post to a view that is gone.
    m_pool.clear();
    // clear() drops only queued requests, so the one running has to be waited for. A take() it has
    // already posted is discarded along with this object.
    m_pool.waitForDone();
}

void CompareView::setPictures(const QString &reference, const QString &other)
{
    // A picture already on screen is not read again.
    auto known = [this](const QString &path) -> std::optional<QImage> {
        if (path.isEmpty())
            return QImage();
        if (m_changed.contains(path))
            return std::nullopt;
        if (path == m_referencePath && !m_reference.isNull())
            return m_reference;
        if (path == m_otherPath && !m_other.isNull())
            return m_other;
        return std::nullopt;
    };
    const std::optional<QImage> knownReference = known(reference);
    const std::optional<QImage> knownOther = known(other);
    // Worked out before the paths are overwritten below. With the same reference, a zoom set by
    // hand survives a change of the other picture.
    const bool refit = reference != m_referencePath || m_reference.isNull() || m_fit;
    m_changed.clear();
    const quint64 generation = ++m_generation;
    // The worker reads this shared atomic, while m_generation itself stays with the GUI thread.
    m_wanted->store(generation);
    m_referencePath = reference;
    m_otherPath = other;
    if (knownReference && knownOther) {
        take(generation, refit, *knownReference, *knownOther);
        return;
    }

    // Meanwhile the reference alone, when it is at hand.
    m_loading = true;
    m_reference = knownReference.value_or(QImage());
    // With no other picture comparing() is false, so the view shows the reference alone until
    // take() brings both.
    m_other = {};
    m_difference = {};
    m_blink.stop();
    if (refit)
        fitToWindow();
    updateNote();
    update();

    // An empty path tells the worker to use the image at hand. When only the other picture is new,
    // referenceToRead is empty and just one file is read.
    const QString referenceToRead = knownReference ? QString() : reference;
    const QString otherToRead = knownOther ? QString() : other;
    const QImage otherAtHand = knownOther.value_or(QImage());
    const QImage referenceAtHand = m_reference;
    m_pool.clear();
    m_pool.start([this, generation, refit, referenceToRead, otherToRead, referenceAtHand, otherAtHand,
                  wanted = m_wanted] {
        if (wanted->load() != generation)
            return;
        const QImage first = referenceToRead.isEmpty() ? referenceAtHand : readPicture(referenceToRead);
        if (wanted->load() != generation)
            return;
        const QImage second = otherToRead.isEmpty() ? otherAtHand : readPicture(otherToRead);
        // Widgets may be touched only on the GUI thread, so the images travel there as a queued
        // call. A newer request can still arrive before it runs, which is why take() checks the
        // generation again.
        QMetaObject::invokeMethod(
            this, [this, generation, refit, first, second] { take(generation, refit, first, second); },
            Qt::QueuedConnection);
    });
}

void CompareView::take(quint64 generation, bool refit, const QImage &reference, const QImage &other)
{
    if (generation != m_generation)
        return; // the user has moved on
    m_loading = false;
    m_reference = reference;
    m_other = other;
    // Blinking starts over from the reference, with a full interval before the first switch.
    m_blinkOther = false;
    updateDifference();
    if (refit)
        fitToWindow();
    m_blink.stop();
    if (m_mode == Mode::Blink && comparing())
        m_blink.start();
    updateNote();
    update();
    Q_EMIT picturesShown();
}

void CompareView::setMode(Mode mode)
{
    m_mode = mode;
    m_blinkOther = false;
    m_blink.stop();
    if (mode == Mode::Blink && comparing())
        m_blink.start();
    updateDifference();
    // Side by side has narrower panes than the other modes, so a fitted picture needs a new scale.
    if (m_fit)
        fitToWindow();
    updateNote();
    update();
}

void CompareView::setThreshold(int threshold)
{
    m_threshold = std::clamp(threshold, 0, 255);
    // Outside Difference mode this computes nothing; the threshold is kept and used when that mode
    // is chosen.
    updateDifference();
    updateNote();
    update();
}

void CompareView::setActualSize(bool actual)
{
    if (!actual) {
        fitToWindow();
        return;
    }
    const QList<QRect> all = panes();
    const QPointF centre =
        all.isEmpty() ? QPointF() : QPointF(all.first().size().width(), all.first().size().height()) / 2;
    // Keep what is in the middle of the pane in the middle.
    const QPointF spot = (centre - m_pan) / m_scale;
    m_fit = false;
    m_scale = 1.0;
    m_pan = centre - spot;
    update();
}

void CompareView::fitToWindow()
{
    m_fit = true;
    const QList<QRect> all = panes();
    // Without a reference there is no size to divide by. m_fit stays true.
    if (m_reference.isNull() || all.isEmpty()) {
        m_scale = 1.0;
        m_pan = {};
        update();
        return;
    }
    const QSizeF pane = all.first().size();
    const QSizeF picture = m_reference.size();
    // The tighter side decides. A picture of 1600 by 800 in a pane of 800 by 600 gives min(0.5,
    // 0.75) = 0.5 and a pan of (0, 100). Small pictures are enlarged, as the scale has no upper
    // limit here.
    m_scale = std::min(pane.width() / picture.width(), pane.height() / picture.height());
    m_pan = QPointF((pane.width() - picture.width() * m_scale) / 2,
                    (pane.height() - picture.height() * m_scale) / 2);
    update();
}

void CompareView::setSwipePosition(double position)
{
    m_swipe = std::clamp(position, 0.0, 1.0);
    update();
}

QList<QRect> CompareView::panes() const
{
    // The strip cut off at the bottom leaves room for the captions. There is at least one pane in
    // every mode, which callers of first() rely on.
    const QRect all = rect().adjusted(0, 0, 0, -fontMetrics().height() - 4);
    if (comparing() && m_mode == Mode::SideBySide) {
        const int half = all.width() / 2;
        // Leaves a gap of 4 pixels: a width of 804 gives two panes of 400, the right one starting
        // at 404.
        return {QRect(all.left(), all.top(), half - 2, all.height()),
                QRect(all.left() + half + 2, all.top(), all.width() - half - 2, all.height())};
    }
    return {all};
}

void CompareView::drawPane(QPainter &painter, const QRect &pane, const QImage &image, const QString &caption)
{
    painter.save();
    // Keeps an enlarged picture out of the neighbouring pane and the caption strip. The clip is
    // lifted below because the caption lies outside the pane.
    painter.setClipRect(pane);
    painter.fillRect(pane, QColor(0x40, 0x40, 0x40));
    if (!image.isNull()) {
        // The other picture at the reference's size, so both line up.
        const QSizeF frame = m_reference.isNull() ? QSizeF(image.size()) : QSizeF(m_reference.size());
        drawPicture(painter, QRectF(pane.topLeft() + m_pan, frame * m_scale), image);
    }
    painter.setClipping(false);
    const QRect text = painter.fontMetrics().boundingRect(caption).adjusted(-4, -2, 4, 2);
    const QRect box(pane.bottomLeft() + QPoint(0, 2),
                    QSize(std::min(text.width(), pane.width()), text.height()));
    painter.fillRect(box, palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawText(box.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
    painter.restore();
}

void CompareView::drawPicture(QPainter &painter, const QRectF &target, const QImage &image) const
{
    if (m_scale >= 1.0) {
        painter.drawImage(target, image);
        return;
    }
    // Smoothing a large picture down on every paint would hold up blinking,
    // swiping and panning: the shrunk copy is kept while the zoom stays.
    const QSize size = target.size().toSize();
    // A small picture zoomed far out can round to nothing: 10 pixels at scale 0.02 are 0.2, hence
    // 0.
    if (size.isEmpty())
        return;
    auto kept = std::find_if(m_shrunk.begin(), m_shrunk.end(), [&](const Shrunk &shrunk) {
        // The size is part of the match, so a new zoom makes new copies and the oldest ones fall
        // off the end of the list.
        return shrunk.key == image.cacheKey() && shrunk.image.size() == size;
    });
    if (kept == m_shrunk.end()) {
        m_shrunk.prepend(
            {image.cacheKey(), image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
        if (m_shrunk.size() > 3) // the reference, the other and their difference
            m_shrunk.removeLast();
        kept = m_shrunk.begin();
    }
    painter.drawImage(target.topLeft(), kept->image);
}

double CompareView::swipeScreenX() const
{
    const QList<QRect> all = panes();
    const double left = all.first().left() + m_pan.x();
    // With a pan of 100, a width of 1000, a scale of 0.5 and a swipe of 0.5 the line stands 350
    // pixels from the pane's left. mouseMoveEvent() does the reverse, so the two must change
    // together.
    return left + m_swipe * m_reference.width() * m_scale;
}

void CompareView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QList<QRect> all = panes();
    const QString referenceName = QFileInfo(m_referencePath).fileName();
    const QString otherName = QFileInfo(m_otherPath).fileName();
    if (m_reference.isNull()) {
        QString text = QStringLiteral("Click a picture to see it here");
        if (m_loading)
            text = QStringLiteral("Reading %1\u2026").arg(referenceName);
        else if (!m_referencePath.isEmpty())
            text = QStringLiteral("Cannot read ") + referenceName;
        painter.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    // Also the case while the other picture is being read, or when reading it failed.
    if (!comparing()) {
        drawPane(painter, all.first(), m_reference, referenceName);
        return;
    }
    switch (m_mode) {
    case Mode::SideBySide:
        // all[1] exists because panes() returns two under the same conditions: comparing, and side
        // by side.
        drawPane(painter, all[0], m_reference, QStringLiteral("Reference: ") + referenceName);
        drawPane(painter, all[1], m_other, otherName);
        break;
    case Mode::Blink:
        if (m_blinkOther)
            drawPane(painter, all.first(), m_other, otherName);
        else
            drawPane(painter, all.first(), m_reference, QStringLiteral("Reference: ") + referenceName);
        break;
    case Mode::Swipe: {
        const QRect pane = all.first();
        const int x = int(swipeScreenX());
        // The other picture fills the pane first; the reference then covers it up to the line, at
        // the same target rectangle so both stay aligned.
        drawPane(painter, pane, m_other,
                 QStringLiteral("Reference: ") + referenceName + QStringLiteral(" | ") + otherName);
        QRect left = pane;
        left.setRight(std::min(x, pane.right()));
        painter.save();
        painter.setClipRect(left);
        drawPicture(painter, QRectF(pane.topLeft() + m_pan, QSizeF(m_reference.size()) * m_scale),
                    m_reference);
        painter.restore();
        painter.setPen(QPen(Qt::yellow, 2));
        painter.drawLine(x, pane.top(), x, pane.bottom());
        break;
    }
    case Mode::Difference:
        drawPane(painter, all.first(), m_difference.picture,
                 QStringLiteral("Difference: ") + referenceName + QStringLiteral(" \u2192 ") + otherName);
        break;
    }
}

void CompareView::resizeEvent(QResizeEvent *)
{
    if (m_fit)
        fitToWindow();
}

void CompareView::wheelEvent(QWheelEvent *event)
{
    // The two factors are inverse, so a step in and a step out restore the scale.
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    QPointF at = event->position();
    for (const QRect &pane : panes())
        if (pane.contains(at.toPoint()))
            at -= pane.topLeft();
    // The picture spot under the cursor stays there: at 200 with pan 0 and scale 1, a step in
    // gives scale 1.25 and pan -50. The pan uses the clamped scale, so nothing moves once a limit
    // is reached.
    const QPointF spot = (at - m_pan) / m_scale;
    m_scale = std::clamp(m_scale * factor, 0.02, 64.0);
    m_pan = at - spot * m_scale;
    m_fit = false;
    update();
}

void CompareView::mousePressEvent(QMouseEvent *event)
{
    m_dragFrom = event->position();
    // Within 8 pixels counts as on the line. The choice made here holds until release, however far
    // the mouse then strays from the line.
    const bool onLine =
        comparing() && m_mode == Mode::Swipe && std::abs(event->position().x() - swipeScreenX()) < 8;
    m_drag = onLine ? Drag::Swipe : Drag::Pan;
}

void CompareView::mouseMoveEvent(QMouseEvent *event)
{
    const bool nearLine =
        comparing() && m_mode == Mode::Swipe && std::abs(event->position().x() - swipeScreenX()) < 8;
    setCursor(m_drag == Drag::Swipe || nearLine ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (m_drag == Drag::Swipe && m_reference.width() > 0) {
        const double left = panes().first().left() + m_pan.x();
        setSwipePosition((event->position().x() - left) / (m_reference.width() * m_scale));
    } else if (m_drag == Drag::Pan) {
        m_pan += event->position() - m_dragFrom;
        // Each move adds only the step since the last one, so the start point has to follow the
        // mouse.
        m_dragFrom = event->position();
        m_fit = false;
        update();
    }
}

void CompareView::mouseReleaseEvent(QMouseEvent *)
{
    m_drag = Drag::None;
}

void CompareView::updateDifference()
{
    if (m_mode == Mode::Difference && comparing())
        m_difference = imageDifference(m_reference, m_other, m_threshold);
    else
        m_difference = {};
}

void CompareView::updateNote()
{
    QString note;
    // The order matters: while reading, m_other is null and would otherwise pass for a reference
    // shown alone.
    if (m_loading)
        note = QStringLiteral("Reading\u2026");
    else if (m_reference.isNull())
        note = QString();
    else if (!comparing())
        note = QFileInfo(m_referencePath).fileName() + QStringLiteral(": ") + sizeText(m_reference.size());
    else if (m_mode == Mode::Difference)
        note = differenceNote(m_difference);
    else if (m_other.size() != m_reference.size())
        note = QStringLiteral("Shown at the reference's size %1; the other picture is %2")
                   .arg(sizeText(m_reference.size()), sizeText(m_other.size()));
    else
        note = sizeText(m_reference.size());
    // Callers update freely; the signal goes out only when the text differs.
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT noteChanged(note);
}
