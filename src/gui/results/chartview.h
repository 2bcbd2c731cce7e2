#pragma once

#include "results/chart.h"

#include <QWidget>

#include <functional>

// Draws one chart of the core's model. Hovering a point names its job's
// values; clicking it says which job it is.
class ChartView final : public QWidget
{
    Q_OBJECT

public:
    explicit ChartView(QWidget *parent = nullptr);

    void setChart(const Chart &chart);
    const Chart &chart() const { return m_chart; }
    // What hovering a point shows.
    void setTip(std::function<QString(const ChartPoint &)> tip) { m_tip = std::move(tip); }
    // The scene as last drawn, for finding a point on screen.
    const ChartScene &scene();
    // Where a job's point is drawn; a null point when it is not.
    QPointF pointOf(int job);

    QSize sizeHint() const override { return {420, 300}; }
    QSize minimumSizeHint() const override { return {220, 160}; }

Q_SIGNALS:
    void jobClicked(int job);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Chart m_chart;
    ChartScene m_scene;
    bool m_stale = true;
    std::function<QString(const ChartPoint &)> m_tip;
};
