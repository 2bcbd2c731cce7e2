#pragma once

#include "imagediff.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

// One picture large, or a reference and another against it. Every picture
// shown shares one zoom and one pan, so the same spot stays under the same
// place in each; the other picture is drawn at the reference's size.
class CompareView final : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { SideBySide, Blink, Swipe, Difference };

    explicit CompareView(QWidget *parent = nullptr);

    // An empty other path: the reference alone.
    void setPictures(const QString &reference, const QString &other);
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
};
