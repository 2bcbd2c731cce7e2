#pragma once

#include "results/imagediff.h"

#include <QImage>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

// One picture large, or a reference and another against it. Every picture
// shown shares one zoom and one pan, so the same spot stays under the same
// place in each; the other picture is drawn at the reference's size.
class CompareView final : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { SideBySide, Blink, Swipe, Difference };

    explicit CompareView(QWidget *parent = nullptr);
    ~CompareView() override;

    // An empty other path: the reference alone. Pictures not already shown
    // are read on a worker thread and appear when read; a newer call drops
    // what an older one still reads.
    void setPictures(const QString &reference, const QString &other);
    // The file changed on disk: the next setPictures reads it again.
    void forget(const QString &path) { m_changed.insert(path); }
    // Pictures asked for are still being read.
    bool loading() const { return m_loading; }
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setThreshold(int threshold);
    // True: one picture pixel per screen pixel; false: fitted to the window.
    void setActualSize(bool actual);
    void fitToWindow();

    bool comparing() const { return !m_other.isNull(); }
    double zoom() const { return m_scale; }
    QPointF pan() const { return m_pan; }
    // 0..1 across the reference: left of it the reference, right the other.
    double swipePosition() const { return m_swipe; }
    void setSwipePosition(double position);
    // In blink mode: whether the other picture is the one on screen.
    bool showingOther() const { return m_blinkOther; }
    const ImageDifference &difference() const { return m_difference; }
    QString note() const { return m_note; }

Q_SIGNALS:
    void noteChanged(const QString &note);
    // The pictures of the last setPictures are read and on screen.
    void picturesShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<QRect> panes() const;
    void drawPane(QPainter &painter, const QRect &pane, const QImage &image, const QString &caption);
    void drawPicture(QPainter &painter, const QRectF &target, const QImage &image) const;
    void take(quint64 generation, bool refit, const QImage &reference, const QImage &other);
    void updateDifference();
    void updateNote();
    double swipeScreenX() const;

    QString m_referencePath;
    QString m_otherPath;
    QImage m_reference;
    QImage m_other;
    ImageDifference m_difference;
    Mode m_mode = Mode::SideBySide;
    int m_threshold = 16;
    double m_scale = 1.0;
    QPointF m_pan; // where the picture's top left sits in a pane
    bool m_fit = true;
    double m_swipe = 0.5;
    bool m_blinkOther = false;
    QTimer m_blink;
    enum class Drag { None, Pan, Swipe } m_drag = Drag::None;
    QPointF m_dragFrom;
    QString m_note;
    struct Shrunk
    {
        qint64 key = 0; // QImage::cacheKey of the picture shrunk
        QImage image;
    };
    mutable QList<Shrunk> m_shrunk;
    QSet<QString> m_changed;
    bool m_loading = false;
    quint64 m_generation = 0;
    // What the worker checks, so it skips reading for a request already replaced.
    std::shared_ptr<std::atomic<quint64>> m_wanted = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_pool;
};
