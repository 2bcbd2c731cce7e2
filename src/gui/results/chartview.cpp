/*
 * Paints one chart and finds the point under the mouse. setChart() and a resize only mark the
 * laid-out scene as stale; scene() rebuilds it when painting, hovering, clicking or pointOf() next
 * asks for it. Each mark holds an index into m_chart.points, so the scene must come from the
 * current chart, which the stale flag ensures. Rectangles, lines, paths, marks and texts are
 * painted in that order, later ones over earlier ones.
 */
#include "results/chartview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

QColor colourOf(ChartColour colour)
{
    // fromRgba() keeps the alpha; building a QColor straight from the number would make it opaque.
    return QColor::fromRgba(colour);
}

// Past this many, points are drawn without smoothing: a study of a hundred
// thousand jobs must still paint at once.
constexpr int smoothMarks = 5000;

} // namespace

ChartView::ChartView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent() has to cover the whole
    // widget, as its first fillRect() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::setChart(const Chart &chart)
{
    m_chart = chart;
    m_stale = true;
    update();
}

const ChartScene &ChartView::scene()
{
    if (m_stale) {
        m_scene = chartScene(m_chart, size());
        m_stale = false;
    }
    return m_scene;
}

QPointF ChartView::pointOf(int job)
{
    // Going through scene() makes this work before the first paint too. The first mark of the job
    // wins.
    for (const SceneMark &mark : scene().marks)
        if (m_chart.points.at(mark.point).job == job)
            return mark.at;
    return {};
}

void ChartView::resizeEvent(QResizeEvent *event)
{
    m_stale = true;
    QWidget::resizeEvent(event);
}

void ChartView::paintEvent(QPaintEvent *)
{
    const ChartScene &drawn = scene();
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    for (const SceneRect &r : drawn.rects) {
        // A stroke of 0 means no outline. Rectangles come before antialiasing is switched on,
        // which keeps their edges sharp.
        painter.setPen(r.stroke ? QPen(colourOf(r.stroke)) : QPen(Qt::NoPen));
        painter.setBrush(colourOf(r.fill));
        painter.drawRect(r.rect);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const SceneLine &line : drawn.lines) {
        // Upright and level lines (the grid, a study's spreads by the
        // thousand) are filled as the rectangles they are: stroking costs
        // many times more. The half width at each end is the pen's square cap.
        if (line.from.x() == line.to.x() || line.from.y() == line.to.y()) {
            const double half = line.width / 2;
            // A level line from (10, 50) to (110, 50) of width 2 fills x 9 to 111 and y 49 to 51.
            // The ends may come in either order, hence normalized().
            painter.fillRect(QRectF(line.from, line.to).normalized().adjusted(-half, -half, half, half),
                             colourOf(line.colour));
            continue;
        }
        painter.setPen(QPen(colourOf(line.colour), line.width));
        painter.drawLine(line.from, line.to);
    }
    painter.setBrush(Qt::NoBrush);
    for (const ScenePath &path : drawn.paths) {
        painter.setPen(QPen(colourOf(path.colour), 1.2));
        painter.drawPolyline(path.points.constData(), int(path.points.size()));
    }
    const bool many = drawn.marks.size() > smoothMarks;
    painter.setRenderHint(QPainter::Antialiasing, !many);
    // Dots a few pixels wide look alike as squares, which fill many times
    // faster: drawn together, a run of one colour at a time.
    QList<QRectF> squares;
    ChartColour squareColour = 0;
    // Paints the collected squares in one call and empties the list. It has to run before the
    // colour changes, before a cross is drawn and after the last mark; otherwise squares would
    // take the wrong colour, cover a later cross or be lost.
    const auto drawSquares = [&painter, &squares, &squareColour] {
        if (squares.isEmpty())
            return;
        QColor fill = colourOf(squareColour);
        fill.setAlphaF(0.75f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRects(squares.constData(), int(squares.size()));
        squares.clear();
    };
    for (const SceneMark &mark : drawn.marks) {
        const double r = mark.radius;
        if (mark.failed) {
            drawSquares();
            painter.setPen(QPen(colourOf(mark.colour), 2));
            painter.drawLine(mark.at + QPointF(-r, -r), mark.at + QPointF(r, r));
            painter.drawLine(mark.at + QPointF(-r, r), mark.at + QPointF(r, -r));
        } else if (many) {
            if (mark.colour != squareColour)
                drawSquares();
            squareColour = mark.colour;
            squares.append(QRectF(mark.at.x() - r, mark.at.y() - r, 2 * r, 2 * r));
        } else {
            QColor fill = colourOf(mark.colour);
            fill.setAlphaF(0.75f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(mark.at, r, r);
        }
    }
    drawSquares();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFont base = font();
    for (const SceneText &text : drawn.texts) {
        QFont shown = base;
        shown.setPixelSize(int(text.size));
        shown.setBold(text.bold);
        painter.setFont(shown);
        painter.setPen(colourOf(text.colour));
        const QFontMetricsF metrics(shown);
        const double width = metrics.horizontalAdvance(text.text);
        // The sign of align makes text.at the left end, middle or right end: a width of 40 gives a
        // dx of 0, -20 or -40. The shift is drawn after the rotation, so it runs along upright
        // text as well.
        const double dx = text.align < 0 ? 0 : text.align == 0 ? -width / 2 : -width;
        painter.save();
        painter.translate(text.at);
        if (text.vertical)
            painter.rotate(-90);
        painter.drawText(QPointF(dx, 0), text.text);
        painter.restore();
    }
}

void ChartView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    const ChartScene &drawn = scene();
    const int mark = markAt(drawn, at);
    // Marks go before rectangles because they are painted on top. With no tip function set the
    // text is empty, which hides the tip.
    if (mark >= 0) {
        const ChartPoint &point = m_chart.points.at(drawn.marks.at(mark).point);
        setCursor(Qt::PointingHandCursor);
        QToolTip::showText(event->globalPosition().toPoint(), m_tip ? m_tip(point) : QString(), this);
        return;
    }
    unsetCursor();
    for (const SceneRect &r : drawn.rects)
        if (!r.tip.isEmpty() && r.rect.contains(at)) {
            QToolTip::showText(event->globalPosition().toPoint(), r.tip, this);
            return;
        }
    QToolTip::hideText();
}

void ChartView::mousePressEvent(QMouseEvent *event)
{
    const ChartScene &drawn = scene();
    const int mark = markAt(drawn, event->position());
    if (event->button() == Qt::LeftButton && mark >= 0)
        Q_EMIT jobClicked(m_chart.points.at(drawn.marks.at(mark).point).job);
    // The base handler ignores the press, so the parent widget still gets it.
    QWidget::mousePressEvent(event);
}
