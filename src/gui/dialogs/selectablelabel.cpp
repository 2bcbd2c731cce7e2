/*
 * A mouse release flips the selection, emits LabelSelected whether the label is now selected or
 * not, and schedules a repaint. The repaint draws the tick first and lets QLabel paint its text
 * over it.
 */
#include "dialogs/selectablelabel.h"

#include <QPainter>
#include <QPainterPath>

SelectableLabel::SelectableLabel(QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{}

SelectableLabel::SelectableLabel(const QString &text, QWidget *parent, Qt::WindowFlags f)
    : QLabel(text, parent, f)
{}

// White gives a black tick and black gives (127, 127, 127), as 255 / 2 is cut to 127.
QColor SelectableLabel::tickColor(const QColor &swatch)
{
    return QColor((255 - swatch.red()) / 2, (255 - swatch.green()) / 2, (255 - swatch.blue()) / 2,
                  swatch.alpha());
}

void SelectableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    m_selected = !m_selected;
    Q_EMIT LabelSelected(m_name, m_color);
    update();
    QLabel::mouseReleaseEvent(event);
}

void SelectableLabel::paintEvent(QPaintEvent *event)
{
    if (m_selected) {
        const QColor tick = tickColor(m_color);
        QPainter painter(this);
        painter.setPen(QPen(tick, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(QBrush(tick, Qt::SolidPattern));
        QPainterPath path(QPointF(5, 11));
        path.lineTo(10, 19);
        path.lineTo(21, 4);
        path.lineTo(11, 14);
        path.lineTo(5, 11);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPath(path);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    QLabel::paintEvent(event);
}
