/*
 * Turns a chart into a flat scene of rectangles, lines, paths, marks and texts in page
 * coordinates, and that scene into SVG text. chartScene works out the margins first, since the
 * Frame that maps data values to positions needs the finished plot area; then it adds the axes,
 * the content for the chart's kind, the legend and the note. Marks carry the index of their point,
 * which lets markAt find what lies under a position and lets chartSvg ask its caller for a
 * tooltip. Within each list, order is drawing order.
 */
#include "results/chart.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fontSize = 11;
// Text is measured by its characters: the page's browser and the window's
// font differ, and margins need only be wide enough.
constexpr double charWidth = fontSize * 0.62;
constexpr ChartColour frameColour = 0xff888888;
constexpr ChartColour gridColour = 0xffe4e4e4;
constexpr ChartColour pointColour = 0xff2a62b0;
constexpr ChartColour spreadColour = 0xff9bb6dd;
constexpr ChartColour failedColour = 0xffcc0000;
constexpr ChartColour noteColour = 0xff777777;
constexpr ChartColour bestColour = 0xffe07b18;

double textWidth(const QString &text, double size = fontSize)
{
    return text.size() * size * 0.62;
}

// Cuts by the same estimate and gives the last place to the ellipsis: a width of 80 holds 11
// characters, so a longer text keeps 10 and the ellipsis. A tiny or negative width, as a crowded
// axis can pass, still leaves one character.
QString clipped(const QString &text, double width)
{
    const auto fits = qsizetype(std::max(1.0, width / charWidth));
    return text.size() <= fits ? text
                               : text.left(std::max<qsizetype>(1, fits - 1)) + QStringLiteral("\u2026");
}

// Maps data values into the plot area. Scene y grows downwards, so y() measures up from the bottom
// edge while x() measures from the left. The chart is held by reference and must outlive the
// frame.
struct Frame
{
    QRectF plot;
    const Chart &chart;
    double x(double value) const { return plot.left() + chart.x.position(value) * plot.width(); }
    double y(double value) const { return plot.bottom() - chart.y.position(value) * plot.height(); }
};

// Room to the right of the plot. A heat chart gets a fixed width for its colour key and the labels
// beside it. Otherwise the widest entry counts, up to the 130 at which addLegend clips, plus 26
// for swatch and gaps; no entries take no room. Bars count their measures too, because chartScene
// adds those to the legend.
double legendWidth(const Chart &chart)
{
    if (chart.kind == Chart::Kind::Heat)
        return 24 + 8 + charWidth * 8;
    double widest = 0;
    for (const LegendEntry &entry : chart.legend)
        widest = std::max(widest, textWidth(entry.text));
    if (chart.kind == Chart::Kind::Bars)
        for (const QString &measure : chart.measures)
            widest = std::max(widest, textWidth(measure));
    return widest > 0 ? std::min(widest, 130.0) + 26 : 0;
}

void addAxes(ChartScene &scene, const Frame &frame)
{
    const Chart &chart = frame.chart;
    const QRectF &plot = frame.plot;
    // The white background comes before all other rectangles, or it would cover cells and bars.
    scene.rects.append({plot, 0xffffffff, frameColour, {}});
    // Width one x label may take. Categories share the plot evenly, so a single one gets it all;
    // on other scales the divisor is at least 2, so a lone tick on a plot 300 wide gets 150.
    const double slot = chart.x.kind == ScaleKind::Categories && !chart.x.ticks.isEmpty()
                            ? plot.width() / std::max<qsizetype>(1, chart.x.ticks.size())
                            : plot.width() / std::max<qsizetype>(2, chart.x.ticks.size());
    for (const AxisTick &tick : chart.x.ticks) {
        const double at = frame.x(tick.value);
        // Grid lines are left out on category axes, where ticks name slots and not values.
        if (chart.x.kind != ScaleKind::Categories)
            scene.lines.append({{at, plot.top()}, {at, plot.bottom()}, gridColour, 1});
        scene.lines.append({{at, plot.bottom()}, {at, plot.bottom() + 4}, frameColour, 1});
        // The number after the text is its alignment, here and below: 0 centres it on the
        // position, 1 ends it there, -1 starts it there.
        scene.texts.append({{at, plot.bottom() + 6 + fontSize}, clipped(tick.label, slot - 4), 0});
    }
    for (const AxisTick &tick : chart.y.ticks) {
        const double at = frame.y(tick.value);
        if (chart.y.kind != ScaleKind::Categories)
            scene.lines.append({{plot.left(), at}, {plot.right(), at}, gridColour, 1});
        scene.lines.append({{plot.left() - 4, at}, {plot.left(), at}, frameColour, 1});
        scene.texts.append({{plot.left() - 6, at + fontSize * 0.35}, clipped(tick.label, 80), 1});
    }
    scene.texts.append(
        {{plot.center().x(), plot.bottom() + 8 + 2 * fontSize + 2}, clipped(chart.x.title, plot.width()), 0});
    scene.texts.append({{fontSize + 2, plot.center().y()}, clipped(chart.y.title, plot.height()), 0, true});
}

void addPoints(ChartScene &scene, const Frame &frame)
{
    const Chart &chart = frame.chart;
    // Spreads go in as lines: a thick upright one from low to high and a short crossbar at the
    // mean.
    for (const ChartSpread &spread : chart.spreads) {
        const double x = frame.x(spread.x);
        scene.lines.append({{x, frame.y(spread.low)}, {x, frame.y(spread.high)}, spreadColour, 3});
        const double mean = frame.y(spread.mean);
        scene.lines.append({{x - 6, mean}, {x + 6, mean}, spreadColour, 2});
    }
    const qsizetype count = chart.points.size();
    // Marks shrink as points grow in number, to keep dense charts readable: 3.5 up to 200 points,
    // 2.5 up to 5000, 1.5 beyond.
    const double radius = count <= 200 ? 3.5 : count <= 5000 ? 2.5 : 1.5;
    scene.marks.reserve(count);
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const ChartPoint &point = chart.points.at(i);
        // Only the first best point with a finite value is held back for the end; a further one
        // flagged best is drawn like the rest.
        if (point.best && best < 0 && std::isfinite(point.y)) {
            best = i;
            continue;
        }
        // A failed job without a value still shows where it stood, on the floor.
        const double y = std::isfinite(point.y) ? frame.y(point.y) : frame.plot.bottom();
        scene.marks.append({{frame.x(point.x), y},
                            point.failed ? radius + 1 : radius,
                            point.failed ? failedColour : pointColour,
                            point.failed,
                            i});
    }
    // Last, so it is drawn over its neighbours and a click there finds it.
    if (best >= 0) {
        const ChartPoint &point = chart.points.at(best);
        scene.marks.append({{frame.x(point.x), frame.y(point.y)}, radius + 2.5, bestColour, false, best});
    }
}

void addCurves(ChartScene &scene, const Frame &frame)
{
    for (const ChartCurve &curve : frame.chart.curves) {
        ScenePath path{{}, curve.colour, curve.job};
        path.points.reserve(curve.points.size());
        for (const QPointF &point : curve.points)
            path.points.append({frame.x(point.x()), frame.y(point.y())});
        scene.paths.append(std::move(path));
    }
}

// One rectangle per cell, with row 0 at the bottom and column 0 at the left, coloured by where its
// value lies between heatLow and heatHigh. The tooltip names both categories and the value, and
// adds the job count when the value is a mean of several.
void addHeat(ChartScene &scene, const Frame &frame)
{
    const Chart &chart = frame.chart;
    const double width = frame.plot.width() / std::max<qsizetype>(1, chart.x.categories.size());
    const double height = frame.plot.height() / std::max<qsizetype>(1, chart.y.categories.size());
    // With equal ends a span of 1 avoids dividing by zero, and a cell at that value gets the
    // lowest colour.
    const double span = chart.heatHigh > chart.heatLow ? chart.heatHigh - chart.heatLow : 1;
    for (const HeatCell &cell : chart.cells) {
        const QRectF rect(frame.plot.left() + cell.column * width,
                          frame.plot.bottom() - (cell.row + 1) * height, width, height);
        const QString tip =
            chart.x.title + QStringLiteral(": ") + chart.x.categories.value(cell.column) + u'\n' +
            chart.y.title + QStringLiteral(": ") + chart.y.categories.value(cell.row) + u'\n' +
            chart.heatTitle + QStringLiteral(": ") + QString::number(cell.value, 'g', 6) +
            (cell.count > 1 ? QStringLiteral(" (mean of %1 jobs)").arg(cell.count) : QString());
        scene.rects.append({rect, scaleColour((cell.value - chart.heatLow) / span), 0, tip});
    }
    // The colour key: low at the bottom, high at the top.
    const double left = frame.plot.right() + 12;
    const int steps = 24;
    const double step = frame.plot.height() / steps;
    // Each of the 24 steps takes the colour at its middle, so the lowest uses 0.5 / 24, about
    // 0.02. The extra 0.5 of height makes neighbours overlap, so no seam shows between them.
    for (int i = 0; i < steps; ++i)
        scene.rects.append({QRectF(left, frame.plot.bottom() - (i + 1) * step, 14, step + 0.5),
                            scaleColour((i + 0.5) / steps),
                            0,
                            {}});
    const double labelled = std::max(std::fabs(chart.heatHigh), std::fabs(chart.heatLow));
    scene.texts.append(
        {{left + 18, frame.plot.top() + fontSize * 0.7}, tickLabel(chart.heatHigh, labelled / 1000), -1});
    scene.texts.append({{left + 18, frame.plot.bottom()}, tickLabel(chart.heatLow, labelled / 1000), -1});
}

// Groups bars by category, one place per measure. The bars fill 70% of a slot and leave 15% free
// on either side: with a slot of 100 and two measures each bar is 35 wide, and the second bar of
// the second category starts at 100 + 15 + 35 = 150 from the plot's left edge.
void addBars(ChartScene &scene, const Frame &frame)
{
    const Chart &chart = frame.chart;
    const qsizetype measures = std::max<qsizetype>(1, chart.measures.size());
    const double slot = frame.plot.width() / std::max<qsizetype>(1, chart.x.categories.size());
    const double width = slot * 0.7 / measures;
    // Bars grow from zero, or from the nearer end of the axis when zero lies outside it: on an
    // axis from 2 to 5 they stand on 2.
    const double zero = frame.y(std::clamp(0.0, chart.y.low, chart.y.high));
    for (const ChartBar &bar : chart.bars) {
        const int column = chart.x.categoryIndex.value(bar.label, -1);
        const auto measure = std::max<qsizetype>(0, chart.measures.indexOf(bar.measure));
        // A label the axis doesn't know has no slot, so its bar is left out.
        if (column < 0)
            continue;
        const double left = frame.plot.left() + column * slot + slot * 0.15 + measure * width;
        const double top = frame.y(bar.value);
        QString tip =
            bar.label + u' ' + bar.measure + QStringLiteral(": ") + QString::number(bar.value, 'g', 3);
        if (bar.bounded)
            tip += QStringLiteral(" [%1, %2]")
                       .arg(QString::number(bar.low, 'g', 3), QString::number(bar.high, 'g', 3));
        // A negative bar ends below the baseline, so the smaller y has to be taken as the top to
        // keep the height positive.
        scene.rects.append(
            {QRectF(QPointF(left, std::min(top, zero)), QPointF(left + width, std::max(top, zero))),
             groupColour(int(measure)), 0, tip});
        // The interval becomes an upright line with a cap at each end, each cap half a bar wide.
        if (bar.bounded) {
            const double middle = left + width / 2;
            const double low = frame.y(bar.low);
            const double high = frame.y(bar.high);
            scene.lines.append({{middle, low}, {middle, high}, 0xff222222, 1.5});
            scene.lines.append({{middle - width / 4, low}, {middle + width / 4, low}, 0xff222222, 1.5});
            scene.lines.append({{middle - width / 4, high}, {middle + width / 4, high}, 0xff222222, 1.5});
        }
    }
}

// Rows are 16 apart, from the top of the plot down. An entry that would pass the bottom edge ends
// the list, so a long legend is cut short and never runs into the axis titles.
void addLegend(ChartScene &scene, const Frame &frame, const QList<LegendEntry> &entries)
{
    double y = frame.plot.top();
    const double left = frame.plot.right() + 10;
    for (const LegendEntry &entry : entries) {
        if (y + fontSize > frame.plot.bottom())
            break;
        scene.rects.append({QRectF(left, y + 1, 10, 10), entry.colour, 0, {}});
        scene.texts.append({{left + 14, y + fontSize - 1}, clipped(entry.text, 130), -1});
        y += fontSize + 5;
    }
}

// Drops the alpha byte and pads to six digits, so 0xff2a62b0 becomes "#2a62b0" and a colour with
// little red keeps its leading zeros.
QString colourText(ChartColour colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QChar(u'0'));
}

// One decimal keeps the SVG small. QString::number ignores the user's locale, so the decimal sign
// is a point, as SVG needs.
QString number(double value)
{
    return QString::number(value, 'f', 1);
}

// Text for SVG inside a page: markup escaped, and no control character a
// strict reader would refuse.
QString svgText(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean)
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            c = QChar(0xfffd);
    // Escapes double quotes as well, which the aria-label attribute in chartSvg depends on.
    return clean.toHtmlEscaped();
}

} // namespace

// Ten colours, then they repeat: group 10 looks like group 0. The absolute value keeps a negative
// group from indexing before the table.
ChartColour groupColour(int group)
{
    static constexpr ChartColour colours[] = {0xff2a62b0, 0xffe07b18, 0xff2e9e44, 0xffc62d2d, 0xff8a5cc2,
                                              0xff8c564b, 0xffd462b4, 0xff6f6f6f, 0xffa8a520, 0xff19a9bd};
    return colours[std::abs(group) % std::size(colours)];
}

ChartColour scaleColour(double t)
{
    // Dark blue through teal and green to yellow: ordered for every reader,
    // and still ordered in grey.
    static constexpr int stops[][3] = {
        {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    // Must come before the clamp: NaN would pass through it, and converting NaN to int is
    // undefined.
    if (!std::isfinite(t))
        t = 0;
    t = std::clamp(t, 0.0, 1.0) * 4;
    // The five stops make four stretches. For t = 0.625 the scaled value is 2.5, so i is 2 and f
    // is 0.5, halfway between the third and fourth stops: (64, 173, 119). The limit of 3 keeps i +
    // 1 inside the table at t = 1, where f becomes 1 and gives the last stop.
    const int i = std::min(3, int(t));
    const double f = t - i;
    auto mix = [&](int c) { return int(std::lround(stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f)); };
    return 0xff000000u | ChartColour(mix(0)) << 16 | ChartColour(mix(1)) << 8 | ChartColour(mix(2));
}

// Lays out the whole chart for a given size. Each margin is the sum of what stands in it, and
// title, note and legend take room only when present. For 400 by 300 with a four-character y
// label, about 27.3 wide, and none of those three, the left margin is 56.3, the right 12, the top
// 10 and the bottom 40, which leaves a plot of about 331.7 by 250.
ChartScene chartScene(const Chart &chart, const QSizeF &size)
{
    ChartScene scene;
    scene.size = size;
    double widestTick = 0;
    // Capped at 80, the width at which addAxes clips these labels, so one long label can't squeeze
    // the plot.
    for (const AxisTick &tick : chart.y.ticks)
        widestTick = std::max(widestTick, std::min(80.0, textWidth(tick.label)));
    const double left = fontSize + 8 + widestTick + 10;
    const double top = chart.title.isEmpty() ? 10 : fontSize + 16;
    const double bottom = 10 + 2 * fontSize + 8 + (chart.note.isEmpty() ? 0 : fontSize + 4);
    const double right = 12 + legendWidth(chart);
    // At least 20 either way, so a size smaller than its margins still gives a plot of positive
    // width and height; the content then reaches past the size asked for.
    scene.plot = QRectF(left, top, std::max(20.0, size.width() - left - right),
                        std::max(20.0, size.height() - top - bottom));
    const Frame frame{scene.plot, chart};
    if (!chart.title.isEmpty())
        scene.texts.append(
            {{size.width() / 2, fontSize + 4}, clipped(chart.title, size.width() - 8), 0, false, true});
    addAxes(scene, frame);
    switch (chart.kind) {
    case Chart::Kind::Points:
        // A line through the points, such as the best so far, lies under them.
        addCurves(scene, frame);
        addPoints(scene, frame);
        break;
    case Chart::Kind::Curves:
        addCurves(scene, frame);
        break;
    case Chart::Kind::Heat:
        addHeat(scene, frame);
        break;
    case Chart::Kind::Bars:
        addBars(scene, frame);
        break;
    }
    // A copy, since the chart is const. Measures are coloured by their index, just as addBars
    // colours their bars, so swatch and bar agree.
    QList<LegendEntry> legend = chart.legend;
    if (chart.kind == Chart::Kind::Bars)
        for (int i = 0; i < chart.measures.size(); ++i)
            legend.append({chart.measures.at(i), groupColour(i)});
    addLegend(scene, frame, legend);
    if (!chart.note.isEmpty())
        scene.texts.append({{4, size.height() - 4},
                            clipped(chart.note, size.width() - 8),
                            -1,
                            false,
                            false,
                            fontSize - 1,
                            noteColour});
    return scene;
}

// Gives an index into scene.marks, not into the chart's points, or -1 when no mark's centre lies
// within `reach`. Squared distances are compared, which saves the root. On a tie the later mark
// wins, which is the one drawn on top.
int markAt(const ChartScene &scene, const QPointF &at, double reach)
{
    int nearest = -1;
    double best = reach * reach;
    for (int i = 0; i < scene.marks.size(); ++i) {
        const QPointF d = scene.marks.at(i).at - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

// Writes the scene list by list: rectangles, lines, paths, marks, texts. SVG paints in document
// order, so marks cover lines and text lies over everything. `tip` may be empty; otherwise it is
// called once for each mark that has a point, and its answer becomes the mark's tooltip.
QString chartSvg(const Chart &chart, const QSizeF &size,
                 const std::function<QString(const ChartPoint &)> &tip)
{
    const ChartScene scene = chartScene(chart, size);
    QString svg;
    svg.reserve(256 + 120 * (scene.marks.size() + scene.rects.size() + scene.lines.size()));
    svg += QStringLiteral("<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"") +
           number(size.width()) + QStringLiteral("\" height=\"") + number(size.height()) +
           QStringLiteral("\" viewBox=\"0 0 ") + number(size.width()) + u' ' + number(size.height()) +
           QStringLiteral("\" role=\"img\" aria-label=\"") + svgText(chart.title) +
           QStringLiteral("\" font-family=\"sans-serif\" font-size=\"") + number(fontSize) +
           QStringLiteral("\">");
    for (const SceneRect &rect : scene.rects) {
        svg += QStringLiteral("<rect x=\"") + number(rect.rect.x()) + QStringLiteral("\" y=\"") +
               number(rect.rect.y()) + QStringLiteral("\" width=\"") + number(rect.rect.width()) +
               QStringLiteral("\" height=\"") + number(rect.rect.height()) + QStringLiteral("\" fill=\"") +
               colourText(rect.fill) + u'"';
        // A stroke of 0 stands for no outline, so the attribute is left out.
        if (rect.stroke)
            svg += QStringLiteral(" stroke=\"") + colourText(rect.stroke) + u'"';
        if (rect.tip.isEmpty())
            svg += QStringLiteral("/>");
        else
            svg += QStringLiteral("><title>") + svgText(rect.tip) + QStringLiteral("</title></rect>");
    }
    for (const SceneLine &line : scene.lines)
        svg += QStringLiteral("<line x1=\"") + number(line.from.x()) + QStringLiteral("\" y1=\"") +
               number(line.from.y()) + QStringLiteral("\" x2=\"") + number(line.to.x()) +
               QStringLiteral("\" y2=\"") + number(line.to.y()) + QStringLiteral("\" stroke=\"") +
               colourText(line.colour) + QStringLiteral("\" stroke-width=\"") + number(line.width) +
               QStringLiteral("\"/>");
    for (const ScenePath &path : scene.paths) {
        svg += QStringLiteral("<polyline fill=\"none\" stroke-width=\"1.2\" stroke=\"") +
               colourText(path.colour) + QStringLiteral("\" points=\"");
        for (const QPointF &point : path.points)
            svg += number(point.x()) + u',' + number(point.y()) + u' ';
        svg += QStringLiteral("\"/>");
    }
    for (const SceneMark &mark : scene.marks) {
        // mark.point indexes the chart the scene was built from, so both must come from the same
        // chart, as they do here.
        const QString title = tip && mark.point >= 0 ? tip(chart.points.at(mark.point)) : QString();
        // A failed point is a cross of two diagonals through its position, reaching one radius
        // each way, so it differs from the circles by shape and not by colour alone.
        if (mark.failed) {
            const double r = mark.radius;
            svg += QStringLiteral("<path class=\"failed\" stroke=\"") + colourText(mark.colour) +
                   QStringLiteral("\" stroke-width=\"2\" d=\"M") + number(mark.at.x() - r) + u' ' +
                   number(mark.at.y() - r) + QStringLiteral("L") + number(mark.at.x() + r) + u' ' +
                   number(mark.at.y() + r) + QStringLiteral("M") + number(mark.at.x() - r) + u' ' +
                   number(mark.at.y() + r) + QStringLiteral("L") + number(mark.at.x() + r) + u' ' +
                   number(mark.at.y() - r) + u'"';
        } else {
            svg += QStringLiteral("<circle cx=\"") + number(mark.at.x()) + QStringLiteral("\" cy=\"") +
                   number(mark.at.y()) + QStringLiteral("\" r=\"") + number(mark.radius) +
                   QStringLiteral("\" fill=\"") + colourText(mark.colour) +
                   QStringLiteral("\" fill-opacity=\"0.75\"");
        }
        // The element is still open here: without a title it closes itself, with one it needs the
        // end tag that matches what was opened above, path or circle.
        if (title.isEmpty())
            svg += QStringLiteral("/>");
        else
            svg += QStringLiteral("><title>") + svgText(title) +
                   (mark.failed ? QStringLiteral("</title></path>") : QStringLiteral("</title></circle>"));
    }
    for (const SceneText &text : scene.texts) {
        svg += QStringLiteral("<text x=\"") + number(text.at.x()) + QStringLiteral("\" y=\"") +
               number(text.at.y()) + u'"';
        // Left-aligned text needs no attribute, because "start" is the SVG default.
        if (text.align != -1)
            svg += text.align == 0 ? QStringLiteral(" text-anchor=\"middle\"")
                                   : QStringLiteral(" text-anchor=\"end\"");
        // Turns the text about its own position, so it stays centred there and reads upwards.
        if (text.vertical)
            svg += QStringLiteral(" transform=\"rotate(-90 ") + number(text.at.x()) + u' ' +
                   number(text.at.y()) + QStringLiteral(")\"");
        if (text.bold)
            svg += QStringLiteral(" font-weight=\"bold\"");
        // Text of the usual size inherits it from the svg element; the smaller note has to state
        // its own.
        if (text.size != fontSize)
            svg += QStringLiteral(" font-size=\"") + number(text.size) + u'"';
        if (text.colour != 0xff333333)
            svg += QStringLiteral(" fill=\"") + colourText(text.colour) + u'"';
        else
            svg += QStringLiteral(" fill=\"#333333\"");
        svg += u'>' + svgText(text.text) + QStringLiteral("</text>");
    }
    svg += QStringLiteral("</svg>");
    return svg;
}
