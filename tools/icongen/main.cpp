// Paints Quenlor's icons and writes them as .ico (32, 48, 64 and 96 pixels in one
// file) and the directory list's folder as a GIF. Every drawing lives on a
// 48 x 48 canvas so pieces can be reused as badges of other icons.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace {

// Values are 0xRRGGBB; this QColor constructor ignores the alpha byte, so they are all opaque.
const QColor kOutline(0x4a5563);
const QColor kPaper(0xffffff);
const QColor kPaperEdge(0x7a8699);
const QColor kPaperLine(0xb8c2d0);
const QColor kFolderBack(0xe2a928);
const QColor kFolderFront(0xf7cb4d);
const QColor kFolderEdge(0xa8770f);
const QColor kBlue(0x3d7dd8);
const QColor kBlueDark(0x22528f);
const QColor kGreen(0x34a853);
const QColor kGreenDark(0x1f7a3a);
const QColor kRed(0xd9473f);
const QColor kRedDark(0x9e2b25);

// The width is in canvas units and scales with the painter: the default 1.5 becomes 1 pixel in a
// 32 pixel icon and 3 pixels in a 96 pixel one.
QPen edgePen(const QColor &colour, qreal width = 1.5)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Runs a drawing shrunk into the square at (x, y) of side `side`.
void inSquare(QPainter &p, qreal x, qreal y, qreal side, const std::function<void(QPainter &)> &draw)
{
    // Translating before scaling keeps x and y in the units of the outer canvas. With (22, 22) and
    // side 26 the factor is about 0.54, so the drawing's point (6, 6) lands at (25.25, 25.25). The
    // restore also undoes the pen and brush the drawing leaves behind.
    p.save();
    p.translate(x, y);
    p.scale(side / 48.0, side / 48.0);
    draw(p);
    p.restore();
}

// A sheet of paper filling the given rectangle, with its top right corner cut off by `ear` units.
// The fold is a separate triangle painted over the cut, so an ear of 0 gives a plain rectangle.
void page(QPainter &p, const QRectF &r, qreal ear, bool lines)
{
    QPainterPath sheet;
    sheet.moveTo(r.left(), r.top());
    sheet.lineTo(r.right() - ear, r.top());
    sheet.lineTo(r.right(), r.top() + ear);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    sheet.closeSubpath();
    p.setPen(edgePen(kPaperEdge));
    p.setBrush(kPaper);
    p.drawPath(sheet);

    if (ear > 0) {
        QPainterPath fold;
        fold.moveTo(r.right() - ear, r.top());
        fold.lineTo(r.right() - ear, r.top() + ear);
        fold.lineTo(r.right(), r.top() + ear);
        fold.closeSubpath();
        p.setBrush(QColor(0xdde3eb));
        p.drawPath(fold);
    }
    // Rules start 5 units below the ear and stop short of the bottom edge. Those whose y divides
    // by 3 end 5 units earlier, which gives a ragged right margin. For the first sheet of
    // copySheets (top 4, height 30, ear 7) they fall at 16, 21 and 26, and the one at 21 is the
    // short one.
    if (lines) {
        p.setPen(edgePen(kPaperLine, 2));
        const qreal left = r.left() + 4;
        for (qreal y = r.top() + ear + 5; y < r.bottom() - 3; y += 5)
            p.drawLine(QPointF(left, y), QPointF(r.right() - 4 - (int(y) % 3 == 0 ? 5 : 0), y));
    }
}

// The part both folders share: the back with its tab, then a white sheet in front of it. The sheet
// reaches down to y 27 and counts on the caller to paint a front panel over its lower part.
void folderBack(QPainter &p)
{
    QPainterPath back;
    back.moveTo(4, 14);
    back.quadTo(4, 9, 8, 9);
    back.lineTo(17, 9);
    back.lineTo(21, 13);
    back.lineTo(40, 13);
    back.quadTo(44, 13, 44, 17);
    back.lineTo(44, 38);
    back.lineTo(4, 38);
    back.closeSubpath();
    p.setPen(edgePen(kFolderEdge));
    p.setBrush(kFolderBack);
    p.drawPath(back);
    p.setPen(edgePen(kPaperEdge, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 15, 30, 12));
}

// The panel starts at y 19, so 4 units of the sheet from folderBack stay in sight above it.
void folderClosed(QPainter &p)
{
    folderBack(p);
    p.setPen(edgePen(kFolderEdge));
    p.setBrush(kFolderFront);
    p.drawRoundedRect(QRectF(4, 19, 40, 21), 2.5, 2.5);
    // A light line just inside the panel's top edge, drawn last so that the fill does not cover
    // it.
    p.setPen(edgePen(QColor(0xfbe08f), 1.5));
    p.drawLine(QPointF(7, 22.5), QPointF(41, 22.5));
}

void folderOpen(QPainter &p)
{
    folderBack(p);
    // The panel leans: its top edge runs from x 11 to 46 and its bottom edge from 3 to 39, which
    // makes the folder look tipped open.
    QPolygonF front;
    front << QPointF(11, 20) << QPointF(46, 20) << QPointF(39, 40) << QPointF(3, 40);
    p.setPen(edgePen(kFolderEdge));
    p.setBrush(kFolderFront);
    p.drawPolygon(front);
}

enum class Mark { Plus, Minus };

// Stroke widths and arm lengths follow the radius, so one routine serves both a whole icon and a
// badge. Radius 10 gives an edge of 1, arms of 5 and a stroke of 3.2; radius 19 gives 1.9, 9.5 and
// 6.08. A minus is the plus without its upright stroke.
void roundMark(QPainter &p, const QPointF &centre, qreal radius, const QColor &fill, const QColor &edge,
               Mark mark)
{
    p.setPen(edgePen(edge, radius / 10.0));
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
    p.setPen(edgePen(Qt::white, radius * 0.32));
    const qreal arm = radius * 0.5;
    p.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    if (mark == Mark::Plus)
        p.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
}

// A badge sits on a white halo so it stays readable over any drawing.
void badge(QPainter &p, Mark mark, const QColor &fill, const QColor &edge)
{
    // Without a pen the halo keeps its exact radius of 12 and just touches the canvas edge at 48.
    // The mark of radius 10 must come second, or the halo would hide it.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(36, 36), 12, 12);
    roundMark(p, QPointF(36, 36), 10, fill, edge, mark);
}

void floppy(QPainter &p)
{
    QPainterPath body;
    // Three corners are rounded by curves whose control point is the square corner itself; the top
    // right one is cut straight from (36, 6) to (42, 12). The last curve ends at the starting
    // point, so the outline is closed.
    body.moveTo(9, 6);
    body.lineTo(36, 6);
    body.lineTo(42, 12);
    body.lineTo(42, 39);
    body.quadTo(42, 42, 39, 42);
    body.lineTo(9, 42);
    body.quadTo(6, 42, 6, 39);
    body.lineTo(6, 9);
    body.quadTo(6, 6, 9, 6);
    p.setPen(edgePen(kBlueDark));
    p.setBrush(kBlue);
    p.drawPath(body);

    p.setPen(edgePen(QColor(0x7d8896), 1));
    p.setBrush(QColor(0xd3dae3));
    p.drawRect(QRectF(14, 6, 18, 12));
    // The pen is switched off for the slot and must be set again before the label, which has an
    // edge of its own.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a5563));
    p.drawRect(QRectF(25, 8.5, 4, 7));

    p.setPen(edgePen(kBlueDark, 1));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(11, 24, 26, 16), 1.5, 1.5);
    p.setPen(edgePen(kPaperLine, 2));
    p.drawLine(QPointF(15, 29), QPointF(33, 29));
    p.drawLine(QPointF(15, 34), QPointF(29, 34));
}

void copySheets(QPainter &p)
{
    // The second sheet is painted later and so covers the lower right part of the first.
    page(p, QRectF(6, 4, 24, 30), 7, true);
    page(p, QRectF(18, 14, 24, 30), 7, true);
}

// Painted from back to front: board, paper, clip, and last the loose sheet, which overlaps the
// board's right and lower edges.
void clipboard(QPainter &p)
{
    p.setPen(edgePen(QColor(0x7f5426)));
    p.setBrush(QColor(0xc08a50));
    p.drawRoundedRect(QRectF(6, 8, 30, 36), 3, 3);
    p.setPen(edgePen(kPaperEdge, 1));
    p.setBrush(QColor(0xf4f6f9));
    p.drawRect(QRectF(10, 13, 22, 27));
    p.setPen(edgePen(QColor(0x5e6875), 1.2));
    p.setBrush(QColor(0xaab4c1));
    p.drawRoundedRect(QRectF(14, 4, 14, 8), 2, 2);
    page(p, QRectF(20, 18, 23, 27), 6, true);
}

void monitor(QPainter &p)
{
    p.setPen(edgePen(QColor(0x333b45)));
    p.setBrush(kOutline);
    p.drawRoundedRect(QRectF(3, 5, 40, 29), 3, 3);
    // The screen and its shine have no outline, so the triangle's sides lie flush with the
    // screen's top and left edges.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7cc0f0));
    p.drawRect(QRectF(6, 8, 34, 23));
    p.setBrush(QColor(0xb9def7));
    QPolygonF shine;
    shine << QPointF(6, 8) << QPointF(24, 8) << QPointF(6, 24);
    p.drawPolygon(shine);
    p.setPen(edgePen(QColor(0x333b45)));
    p.setBrush(QColor(0x8a95a3));
    p.drawRect(QRectF(19, 34, 8, 5));
    p.drawRoundedRect(QRectF(12, 39, 22, 4), 1.5, 1.5);
}

// Drawn around its own origin and then placed: the centre goes to (33, 31), and a negative angle
// turns it anticlockwise on screen. The red and the pale half meet at x 2 in these local units. It
// restores the painter, so the turn does not leak into what follows.
void eraser(QPainter &p)
{
    p.save();
    p.translate(33, 31);
    p.rotate(-35);
    p.setPen(edgePen(kRedDark));
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(-12, -6, 14, 12), 2, 2);
    p.setPen(edgePen(QColor(0x7f8a99)));
    p.setBrush(QColor(0xf1f3f6));
    p.drawRoundedRect(QRectF(2, -6, 10, 12), 2, 2);
    p.restore();
}

void broom(QPainter &p)
{
    // The handle is drawn twice on the same line, 4.5 wide in dark and 2.5 wide in a lighter
    // brown, which leaves a rim of 1 unit on each side.
    p.setPen(edgePen(QColor(0x6b4423), 4.5));
    p.drawLine(QPointF(42, 5), QPointF(24, 25));
    p.setPen(edgePen(QColor(0x8b5a2b), 2.5));
    p.drawLine(QPointF(42, 5), QPointF(24, 25));

    QPainterPath bristles;
    bristles.moveTo(21, 22);
    bristles.lineTo(28, 29);
    bristles.quadTo(24, 40, 14, 45);
    bristles.lineTo(3, 34);
    bristles.quadTo(9, 24, 21, 22);
    p.setPen(edgePen(QColor(0xa97716)));
    p.setBrush(QColor(0xedbd4c));
    p.drawPath(bristles);
    p.setPen(edgePen(QColor(0xc4901f), 1.2));
    p.drawLine(QPointF(22, 28), QPointF(11, 41));
    p.drawLine(QPointF(19, 26), QPointF(7, 37));
    p.drawLine(QPointF(25, 30), QPointF(16, 42));

    // The red band comes after handle and bristles because it covers the place where they meet.
    p.setPen(edgePen(kRedDark));
    p.setBrush(kRed);
    QPolygonF band;
    band << QPointF(20, 20) << QPointF(24, 16) << QPointF(32, 24) << QPointF(28, 28);
    p.drawPolygon(band);

    p.setPen(edgePen(QColor(0x9aa6b5), 1.5));
    p.drawLine(QPointF(36, 38), QPointF(42, 38));
    p.drawLine(QPointF(33, 43), QPointF(40, 43));
}

void tableWithColumn(QPainter &p)
{
    // Fills come first without a pen, then the grid lines, then the frame, and last the outline of
    // the marked column. In another order the fills would cover half the width of the lines beside
    // them.
    const QRectF grid(4, 7, 40, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawRect(grid);
    p.setBrush(QColor(0xd5dee9));
    p.drawRect(QRectF(grid.left(), grid.top(), grid.width(), 8));
    // Three equal columns of about 13.3 units; the middle one is tinted, with a stronger blue in
    // its 8 unit header.
    const qreal col = grid.width() / 3;
    p.setBrush(QColor(0x9cc3f2));
    p.drawRect(QRectF(grid.left() + col, grid.top() + 8, col, grid.height() - 8));
    p.setBrush(kBlue);
    p.drawRect(QRectF(grid.left() + col, grid.top(), col, 8));

    p.setPen(edgePen(kPaperEdge, 1));
    for (int i = 1; i < 3; ++i)
        p.drawLine(QPointF(grid.left() + i * col, grid.top()), QPointF(grid.left() + i * col, grid.bottom()));
    // Starting under the header, this gives lines at y 15, 21.5, 28 and 34.5. The next would be at
    // 41, right on the frame, and the limit of 40 leaves it out.
    for (qreal y = grid.top() + 8; y < grid.bottom() - 1; y += 6.5)
        p.drawLine(QPointF(grid.left(), y), QPointF(grid.right(), y));
    p.setPen(edgePen(kOutline, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(grid, 1.5, 1.5);
    p.setPen(edgePen(kBlueDark, 2));
    p.drawRect(QRectF(grid.left() + col, grid.top(), col, grid.height()));
}

void playButton(QPainter &p)
{
    p.setPen(edgePen(kGreenDark, 2));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(24, 24), 20, 20);
    p.setPen(edgePen(QColor(0x6fcf8a), 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock, so this
    // highlight runs from 70 to 150 degrees along the upper left rim.
    p.drawArc(QRectF(8, 8, 32, 32), 70 * 16, 80 * 16);
    QPolygonF play;
    play << QPointF(19, 13) << QPointF(35, 24) << QPointF(19, 35);
    p.setPen(edgePen(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawPolygon(play);
}

// The window ends at (41, 36) and its contents stay clear of nothing in the lower right corner,
// where the session icons paint a second drawing over it.
void appWindow(QPainter &p)
{
    const QRectF frame(3, 4, 38, 32);
    p.setPen(edgePen(kBlueDark));
    p.setBrush(kPaper);
    p.drawRoundedRect(frame, 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The inset of 0.75 is half the frame's pen width of 1.5, so the title bar does not paint over
    // the inner half of the border.
    p.drawRect(QRectF(frame.left() + 0.75, frame.top() + 0.75, frame.width() - 1.5, 7));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(frame.right() - 5, frame.top() + 4.25), 1.6, 1.6);
    p.setPen(edgePen(kPaperLine, 2));
    p.drawLine(QPointF(8, 17), QPointF(22, 17));
    p.drawLine(QPointF(8, 23), QPointF(18, 23));
    p.drawLine(QPointF(8, 29), QPointF(20, 29));
    p.setPen(edgePen(kPaperEdge, 1));
    p.setBrush(QColor(0xe9eef5));
    p.drawRect(QRectF(26, 15, 11, 16));
}

// The points run clockwise from the upper left end of the shaft, with the tip at (42, 24). The
// highlight is part of this routine, so arrowLeft mirrors it as well.
void arrowRight(QPainter &p)
{
    QPolygonF arrow;
    arrow << QPointF(6, 18) << QPointF(23, 18) << QPointF(23, 8) << QPointF(42, 24) << QPointF(23, 40)
          << QPointF(23, 30) << QPointF(6, 30);
    p.setPen(edgePen(kBlueDark, 2));
    p.setBrush(kBlue);
    p.drawPolygon(arrow);
    p.setPen(edgePen(QColor(0x8db8ee), 1.5));
    p.drawLine(QPointF(8, 20.5), QPointF(24.5, 20.5));
}

void arrowLeft(QPainter &p)
{
    // Together these map x to 48 - x, so the tip at 42 moves to 6 while y stays the same.
    p.save();
    p.translate(48, 0);
    p.scale(-1, 1);
    arrowRight(p);
    p.restore();
}

void magnifier(QPainter &p)
{
    // The handle goes first so that the ring of the lens covers its upper end. Its two strokes, 7
    // and 4.5 wide, leave a dark rim of 1.25 units.
    p.setPen(edgePen(QColor(0x5b3a1c), 7));
    p.drawLine(QPointF(29, 29), QPointF(42, 42));
    p.setPen(edgePen(QColor(0x8b5a2b), 4.5));
    p.drawLine(QPointF(30, 30), QPointF(41.5, 41.5));

    const QPointF centre(19, 19);
    p.setPen(edgePen(kOutline, 4));
    p.setBrush(QColor(0xcfe6fa));
    p.drawEllipse(centre, 13, 13);
    p.setPen(edgePen(QColor(0x9aa6b5), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 11, 11);
    p.setPen(edgePen(Qt::white, 2.5));
    p.drawArc(QRectF(11, 11, 16, 16), 100 * 16, 70 * 16);
}

void programIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x17707a));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    // The lighter upper part is a rounded rectangle down to y 32, whose lower corners would curve
    // inwards from y 22. The plain rectangle from 20 to 32 fills them, so the two tones meet in a
    // straight line.
    p.setBrush(QColor(0x1f8f9b));
    p.drawRoundedRect(QRectF(2, 2, 44, 30), 10, 10);
    p.drawRect(QRectF(2, 20, 44, 12));

    // The loop: most of a circle, ending in an arrow head.
    const QPointF centre(24, 24);
    // The arc starts at 75 degrees and sweeps 285 anticlockwise, which ends it at 360, the three
    // o'clock point. The 75 degrees left over are the gap the arrow points into.
    const qreal radius = 13;
    const qreal start = 75;
    const qreal sweep = 285;
    QPainterPath arc;
    arc.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start);
    arc.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
    // A flat cap stops the stroke exactly at the end of the arc; a round one would bulge out by
    // half the pen width.
    QPen loopPen(Qt::white, 4.5);
    loopPen.setCapStyle(Qt::FlatCap);
    p.setPen(loopPen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);

    // Sines are negated because y grows downwards on the canvas. `along` is the direction of
    // travel at the end of the arc and `outward` points away from the centre. At 360 degrees the
    // tip is (37, 24), `along` is (0, -1) and `outward` is (1, 0), so the head has its point at
    // (37, 16) and its base from (43.5, 24) to (30.5, 24). Changing start or sweep moves the head
    // along with the arc.
    const qreal end = (start + sweep) * std::numbers::pi / 180.0;
    const QPointF tip = centre + QPointF(radius * std::cos(end), -radius * std::sin(end));
    const QPointF along(-std::sin(end), -std::cos(end));
    const QPointF outward(std::cos(end), -std::sin(end));
    QPolygonF head;
    head << tip + along * 8 << tip + outward * 6.5 << tip - outward * 6.5;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head);

    QPolygonF play;
    play << QPointF(20.5, 18) << QPointF(30, 24) << QPointF(20.5, 30);
    p.setBrush(QColor(0xffd24a));
    p.drawPolygon(play);
}

using Drawing = std::function<void(QPainter &)>;

// Pairs each output file name with its drawing; main writes the files in this order. A composed
// icon calls its pieces from back to front, as later ones cover earlier ones.
QList<std::pair<QString, Drawing>> icons()
{
    return {
        {QStringLiteral("folder.ico"), folderClosed},
        {QStringLiteral("copy.ico"), copySheets},
        {QStringLiteral("paste.ico"), clipboard},
        {QStringLiteral("save.ico"), floppy},
        {QStringLiteral("animClear.ico"),
         [](QPainter &p) {
             monitor(p);
             eraser(p);
         }},
        {QStringLiteral("clear.ico"), broom},
        {QStringLiteral("EditColumn.ico"), tableWithColumn},
        {QStringLiteral("startjob.ico"), playButton},
        {QStringLiteral("SaveSessionFile.ico"),
         [](QPainter &p) {
             appWindow(p);
             inSquare(p, 22, 22, 26, floppy);
         }},
        {QStringLiteral("OpenSessionFile.ico"),
         [](QPainter &p) {
             appWindow(p);
             inSquare(p, 20, 20, 28, folderOpen);
         }},
        {QStringLiteral("z_file_blank.ico"), [](QPainter &p) { page(p, QRectF(9, 4, 30, 40), 10, false); }},
        {QStringLiteral("Include-add.ico"),
         [](QPainter &p) { roundMark(p, QPointF(24, 24), 19, kGreen, kGreenDark, Mark::Plus); }},
        {QStringLiteral("unCheck.ico"),
         [](QPainter &p) { roundMark(p, QPointF(24, 24), 19, kRed, kRedDark, Mark::Minus); }},
        {QStringLiteral("left.ico"), arrowLeft},
        {QStringLiteral("right.ico"), arrowRight},
        {QStringLiteral("folder-add.ico"),
         [](QPainter &p) {
             // Shrunk to 42 of 48 units, the folder leaves a margin at the right and bottom. The
             // badge is drawn outside inSquare, so it keeps its full size.
             inSquare(p, 0, 0, 42, folderClosed);
             badge(p, Mark::Plus, kGreen, kGreenDark);
         }},
        {QStringLiteral("folder-remove.ico"),
         [](QPainter &p) {
             inSquare(p, 0, 0, 42, folderClosed);
             badge(p, Mark::Minus, kRed, kRedDark);
         }},
        {QStringLiteral("quenlor.ico"), programIcon},
        {QStringLiteral("Search.ico"), magnifier},
        // Run Jobs: one start per core.
        {QStringLiteral("runjobs.ico"),
         [](QPainter &p) {
             // Two buttons side by side and a third below, centred at x 24 (11 + 13).
             inSquare(p, 0, 0, 26, playButton);
             inSquare(p, 22, 0, 26, playButton);
             inSquare(p, 11, 21, 26, playButton);
         }},
    };
}

// Draws at the final size instead of scaling a finished picture, so edges stay sharp. At size 96
// every canvas unit is 2 pixels.
QImage render(const Drawing &draw, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    draw(p);
    // Painting has to be finished before the pixels are converted. The result is not
    // premultiplied, so colours can be read straight from it.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The ico writer leaves the row padding of the transparency mask
// uninitialised; zeroing it keeps regenerated files byte for byte the same.
bool clearMaskPadding(QByteArray &bitmap)
{
    // Each field is checked before it is used as a length or an offset: the buffer must hold the
    // 40 byte header, the sides must lie in 1 to 256 and the depth must be 32. Anything else
    // returns false with the bitmap untouched.
    if (bitmap.size() < 40)
        return false;
    const qint32 width = qFromLittleEndian<qint32>(bitmap.constData() + 4);
    // In an icon the header's height counts the colour rows and the mask rows together, hence the
    // half.
    const qint32 height = qFromLittleEndian<qint32>(bitmap.constData() + 8) / 2;
    const quint16 depth = qFromLittleEndian<quint16>(bitmap.constData() + 14);
    if (width <= 0 || width > 256 || height <= 0 || height > 256 || depth != 32)
        return false;
    // The mask has one bit per pixel, and its rows are padded to a multiple of 4 bytes. A width of
    // 48 uses 6 bytes of a stride of 8, so 2 bytes per row are cleared; at 32, 64 and 96 the used
    // bytes fill the stride and nothing changes.
    const qsizetype maskStride = ((width + 31) / 32) * 4;
    const qsizetype maskStart = 40 + qsizetype(width) * height * 4;
    if (bitmap.size() < maskStart + maskStride * height)
        return false;
    const qsizetype usedBytes = (width + 7) / 8;
    for (qint32 row = 0; row < height; ++row) {
        char *mask = bitmap.data() + maskStart + row * maskStride;
        // A width that is no multiple of 8 shares its last used byte with padding. At width 20,
        // 0xff << 4 cut to a byte is 0xf0, which keeps the 4 pixel bits at the top and clears the
        // rest.
        if (width % 8 != 0)
            mask[usedBytes - 1] = char(quint8(mask[usedBytes - 1]) & quint8(0xff << (8 - width % 8)));
        std::fill(mask + usedBytes, mask + maskStride, '\0');
    }
    return true;
}

// The ico writer stores one image per file; the sizes are joined here into
// one directory so the icon engine can pick the closest one.
QByteArray icoFile(const QList<QImage> &images)
{
    // Both lists grow together, so index i names the directory entry and the bitmap of the same
    // image. If one image fails, the whole result is empty, which save refuses to write.
    QList<QByteArray> entries;
    QList<QByteArray> bitmaps;
    for (const QImage &image : images) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        if (!writer.write(image))
            return {};
        const QByteArray single = buffer.data();
        // 22 bytes are the 6 byte file header plus one 16 byte entry; the count at byte 4 has to
        // be 1, as only the first entry is read.
        if (single.size() < 22 || qFromLittleEndian<quint16>(single.constData() + 4) != 1)
            return {};
        const quint32 length = qFromLittleEndian<quint32>(single.constData() + 14);
        const quint32 offset = qFromLittleEndian<quint32>(single.constData() + 18);
        // The offset is tested first, so the subtraction cannot wrap around. Adding offset and
        // length instead could overflow 32 bits and let a bad pair through.
        if (offset > quint32(single.size()) || length > quint32(single.size()) - offset)
            return {};
        QByteArray bitmap = single.mid(offset, length);
        if (!clearMaskPadding(bitmap))
            return {};
        entries.append(single.mid(6, 16));
        bitmaps.append(bitmap);
    }

    // The header's first two bytes stay zero, the next two hold type 1 for an icon, and the last
    // two the number of images.
    QByteArray out(6, '\0');
    qToLittleEndian<quint16>(1, out.data() + 2);
    qToLittleEndian<quint16>(quint16(images.size()), out.data() + 4);
    // Bitmaps start behind the header and all entries, at 6 + 16 * 4 = 70 for four images. A first
    // bitmap of 4264 bytes (40 + 32 * 32 * 4 + 4 * 32) would put the second at 4334.
    quint32 offset = quint32(6 + 16 * images.size());
    // Entries keep the size and depth fields from the writer. Length and offset are written anew,
    // because the offset counts from the start of the joined file.
    for (int i = 0; i < entries.size(); ++i) {
        QByteArray entry = entries.at(i);
        qToLittleEndian<quint32>(quint32(bitmaps.at(i).size()), entry.data() + 8);
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        offset += quint32(bitmaps.at(i).size());
        out.append(entry);
    }
    for (const QByteArray &bitmap : bitmaps)
        out.append(bitmap);
    return out;
}

// Median cut down to `limit` colours; flat drawings rarely need it, but the
// antialiased edges can add more shades than a GIF palette holds.
QList<QRgb> paletteFor(const QList<QRgb> &colours, int limit)
{
    if (colours.size() <= limit)
        return colours;
    // One box holds all colours at first. Each round takes a box out and puts its two halves back,
    // so the count rises by one until it reaches the limit.
    QList<QList<QRgb>> boxes{colours};
    auto channel = [](QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); };
    while (boxes.size() < limit) {
        int widest = -1;
        int widestChannel = 0;
        int widestRange = 0;
        for (int b = 0; b < boxes.size(); ++b) {
            if (boxes.at(b).size() < 2)
                continue;
            for (int k = 0; k < 3; ++k) {
                const auto [lo, hi] =
                    std::minmax_element(boxes.at(b).cbegin(), boxes.at(b).cend(),
                                        [&](QRgb x, QRgb y) { return channel(x, k) < channel(y, k); });
                const int range = channel(*hi, k) - channel(*lo, k);
                // The strict comparison keeps the first of equal ranges and leaves out boxes whose
                // colours are all the same. If no box has any spread, widest stays -1 and the loop
                // ends below the limit.
                if (range > widestRange) {
                    widestRange = range;
                    widest = b;
                    widestChannel = k;
                }
            }
        }
        if (widest < 0)
            break;
        QList<QRgb> box = boxes.takeAt(widest);
        std::sort(box.begin(), box.end(),
                  [&](QRgb x, QRgb y) { return channel(x, widestChannel) < channel(y, widestChannel); });
        // A chosen box has at least two colours, so neither half is empty: five colours split into
        // 2 and 3. The averages below rely on this, as they divide by the box size.
        const qsizetype half = box.size() / 2;
        boxes.append(box.mid(0, half));
        boxes.append(box.mid(half));
    }
    QList<QRgb> palette;
    for (const QList<QRgb> &box : std::as_const(boxes)) {
        // The plain average per channel, rounded down: reds of 10 and 15 give 12. Each colour
        // counts once, however many pixels use it.
        long r = 0, g = 0, b = 0;
        for (QRgb c : box) {
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
        const long n = box.size();
        palette.append(qRgb(int(r / n), int(g / n), int(b / n)));
    }
    return palette;
}

// Packs codes of varying width into bytes, lowest bit first, as GIF expects. Fewer than 8 bits
// remain between calls, so the widest code used here, 12 bits, brings the store to 19 at most.
class BitPacker
{
public:
    void put(int code, int width)
    {
        // After put(256, 9) the byte 0x00 is out and a single 1 bit remains. A following put(5, 9)
        // places 5 above that bit, which gives 0x0b as the next byte and leaves two zero bits.
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // Writes the leftover bits as a last byte with zeros on top. The collected bytes are not
    // cleared, so use one packer per stream.
    QByteArray finish()
    {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        m_bits = 0;
        m_count = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

// Compresses palette indices with GIF's form of LZW. The stream opens with a clear code, and codes
// from 258 up stand for runs met on the way. The indices 7, 7, 7 give 256, 7, 258, 257: the second
// 7 enters the pair as 258, and the third one completes that pair.
QByteArray lzw(const QByteArray &indices)
{
    const int minCodeSize = 8;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    BitPacker out;
    QHash<quint32, int> table;
    int nextCode = endCode + 1;
    int width = minCodeSize + 1;
    out.put(clearCode, width);
    if (indices.isEmpty()) {
        out.put(endCode, width);
        return out.finish();
    }
    int prefix = quint8(indices.at(0));
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const int next = quint8(indices.at(i));
        // A run is named by the code of all but its last index plus that index. The index takes
        // the low 8 bits, so two different runs cannot share a key.
        const quint32 key = (quint32(prefix) << 8) | quint32(next);
        const auto known = table.constFind(key);
        if (known != table.cend()) {
            prefix = *known;
            continue;
        }
        out.put(prefix, width);
        // The new run gets its number only after the code for its prefix is out, because a decoder
        // can build the entry only from codes it has read.
        table.insert(key, nextCode);
        // A new code that no longer fits the width widens the stream.
        if (nextCode == (1 << width) && width < 12)
            ++width;
        // Codes have at most 12 bits, so 4095 is the last one. The clear code still goes out at
        // the old width; table, next code and width then start over together, or the two sides
        // would disagree. The pending index is kept and becomes the prefix of the next run.
        if (++nextCode == 4096) {
            out.put(clearCode, width);
            table.clear();
            nextCode = endCode + 1;
            width = minCodeSize + 1;
        }
        prefix = next;
    }
    // The loop writes a run only when it breaks, so the last one is still waiting in prefix.
    out.put(prefix, width);
    out.put(endCode, width);
    return out.finish();
}

// Qt reads GIF but cannot write it, so this writes a single-frame GIF89a with
// a 256-entry palette; index 0 is the transparent colour.
QByteArray gifFile(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // GIF pixels are either opaque or transparent: alpha 95 becomes transparent, while alpha 96
    // keeps its colour at full strength.
    const int alphaCut = 96;
    QList<QRgb> colours;
    QHash<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < alphaCut)
                continue;
            // With the alpha dropped, edge pixels that differ only in alpha share one entry. The
            // hash serves just as a set; the list keeps the order in which colours were met, so
            // the palette does not depend on hash order.
            const QRgb opaque = qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            if (!seen.contains(opaque)) {
                seen.insert(opaque, 0);
                colours.append(opaque);
            }
        }
    }
    // 255 and not 256, because index 0 is reserved for transparent pixels.
    const QList<QRgb> palette = paletteFor(colours, 255);

    QHash<QRgb, int> nearest;
    // Returns the index of the closest palette colour by squared distance, moved up by one to skip
    // the transparent entry. Results are remembered per colour, so the search through the palette
    // runs once for each. It is called for opaque pixels only, and one such pixel is enough to
    // make the palette non-empty.
    auto indexOf = [&](QRgb c) {
        const auto hit = nearest.constFind(c);
        if (hit != nearest.cend())
            return *hit;
        int best = 0;
        int bestDistance = INT_MAX;
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(c) - qRed(palette.at(i));
            const int dg = qGreen(c) - qGreen(palette.at(i));
            const int db = qBlue(c) - qBlue(palette.at(i));
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        nearest.insert(c, best + 1);
        return best + 1;
    };

    QByteArray indices;
    indices.reserve(qsizetype(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < alphaCut)
                indices.append(char(0));
            else
                indices.append(char(indexOf(qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])))));
        }
    }

    // GIF stores its 16 bit numbers with the low byte first.
    auto word = [](QByteArray &out, int value) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    };
    QByteArray out("GIF89a");
    word(out, image.width());
    word(out, image.height());
    out.append(char(0xf7)); // global table of 256 entries, 8 bits per channel
    out.append(char(0));
    out.append(char(0));
    // All 256 entries must be written, as the flags above announce them. Palette colour i - 1 sits
    // at index i, to match indexOf; index 0 and the unused tail are white.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = (i == 0 || i > palette.size()) ? qRgb(255, 255, 255) : palette.at(i - 1);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append("\x21\xf9\x04\x01", 4); // graphic control: transparent index set
    // The rest of the control block: no delay, transparent index 0, and the zero that ends it.
    word(out, 0);
    out.append(char(0));
    out.append(char(0));
    // The image descriptor: position (0, 0), full size, and flags of 0 for no local palette and no
    // interlacing. The 8 after it must match minCodeSize in lzw.
    out.append(char(0x2c));
    word(out, 0);
    word(out, 0);
    word(out, image.width());
    word(out, image.height());
    out.append(char(0));
    out.append(char(8));
    const QByteArray data = lzw(indices);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    // A block of length zero ends the image data, and 0x3b ends the file.
    out.append(char(0));
    out.append(char(0x3b));
    return out;
}

bool save(const QString &path, const QByteArray &bytes)
{
    // Empty bytes are how icoFile and pngFile report failure, so they must not replace a file that
    // is already there.
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Leaving without a commit discards the temporary file and keeps the old target.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QByteArray pngFile(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// The program's icon for desktop menus, in the theme's usual sizes:
// <dir>/<n>x<n>/apps/quenlor.png.
int writeThemeIcons(const QDir &target, QTextStream &err)
{
    int failures = 0;
    // Each size is drawn afresh from the vector drawing. A failure is reported and counted, and
    // the remaining sizes are still tried.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = folder + QStringLiteral("/quenlor.png");
        // The folder must exist before save runs, since QSaveFile does not create it. The single
        // argument fills both places of the pattern: size 48 gives 48x48/apps.
        if (!target.mkpath(folder) || !save(target.filePath(file), pngFile(render(programIcon, size)))) {
            err << "cannot write " << target.filePath(file) << '\n';
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing is shown, so a display is never needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    // Read after the application object exists, so options that Qt handles itself are already
    // taken out.
    QStringList args = QGuiApplication::arguments();
    // Once the switch is removed, both modes have the same shape, program name and directory, and
    // share the checks below.
    const bool theme = args.size() == 3 && args.at(1) == QStringLiteral("--hicolor");
    if (theme)
        args.removeAt(1);
    if (args.size() != 2) {
        err << "usage: quenlor-icongen [--hicolor] <output directory>\n";
        return 2;
    }
    const QDir target(args.at(1));
    if (!target.mkpath(QStringLiteral("."))) {
        err << "cannot create " << args.at(1) << '\n';
        return 1;
    }
    // Theme mode ends here and writes only PNG files; the icons and the GIF below belong to the
    // other mode.
    if (theme)
        return writeThemeIcons(target, err) == 0 ? 0 : 1;

    // One failed file does not stop the others; any failure makes the exit code 1, while wrong
    // usage gives 2.
    int failures = 0;
    for (const auto &[name, draw] : icons()) {
        // 64 and 96 keep the toolbars sharp on screens scaled by 1.5 and 2.
        if (!save(target.filePath(name),
                  icoFile({render(draw, 32), render(draw, 48), render(draw, 64), render(draw, 96)}))) {
            err << "cannot write " << name << '\n';
            ++failures;
        }
    }
    // The GIF holds a single 32 pixel image, as the format has no set of sizes to choose from.
    if (!save(target.filePath(QStringLiteral("folder_open.gif")), gifFile(render(folderOpen, 32)))) {
        err << "cannot write folder_open.gif\n";
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
