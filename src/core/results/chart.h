#pragma once

#include "results/chartaxis.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

// Colours as 0xAARRGGBB, so the core needs no painting library.
using ChartColour = quint32;

// One job's value: where it stands, which job it is (an index into the
// table the chart was made from), and whether the job failed.
struct ChartPoint
{
    double x = 0;
    double y = 0;
    int job = -1;
    bool failed = false;
    bool best = false; // the job an optimisation is after, marked apart
};

// Several jobs at one place along x: their lowest, highest and mean value.
struct ChartSpread
{
    double x = 0;
    double low = 0;
    double high = 0;
    double mean = 0;
    int count = 0;
};

struct ChartCurve
{
    QList<QPointF> points;
    int job = -1;
    ChartColour colour = 0xff3366aa;
};

// A cell of a heat map: the mean of the jobs that fall in it.
struct HeatCell
{
    int column = 0; // category index along x
    int row = 0;    // category index along y
    double value = 0;
    int count = 0;
};

// A bar with its interval, e.g. a sensitivity index and its 95% bounds.
struct ChartBar
{
    QString label; // the row it stands for
    QString measure;
    double value = 0;
    double low = 0;
    double high = 0;
    bool bounded = false;
};

struct LegendEntry
{
    QString text;
    ChartColour colour = 0;
};

struct Chart
{
    enum class Kind { Points, Curves, Heat, Bars };
    Kind kind = Kind::Points;
    QString title;
    ChartAxis x;
    ChartAxis y;
    QList<ChartPoint> points;
    QList<ChartSpread> spreads;
    QList<ChartCurve> curves;
    QList<HeatCell> cells;
    double heatLow = 0;
    double heatHigh = 1;
    QString heatTitle;
    QList<ChartBar> bars;
    QStringList measures; // Bars: one colour each, in this order
    QList<LegendEntry> legend;
    QString note; // what the chart leaves out, e.g. jobs without a value
};

// Colours that tell groups apart, and a scale from low (0) to high (1).
ChartColour groupColour(int group);
ChartColour scaleColour(double t);

// What to draw, laid out for a size: the window paints it, the page writes
// it as SVG, so both show the same chart. Layers are drawn in the order of
// the members.
struct SceneRect
{
    QRectF rect;
    ChartColour fill = 0;
    ChartColour stroke = 0; // 0: none
    QString tip;
};

struct SceneLine
{
    QPointF from;
    QPointF to;
    ChartColour colour = 0xff000000;
    double width = 1;
};

struct ScenePath
{
    QList<QPointF> points;
    ChartColour colour = 0;
    int job = -1;
};

// A job's point; `point` indexes Chart::points.
struct SceneMark
{
    QPointF at;
    double radius = 3;
    ChartColour colour = 0;
    bool failed = false;
    int point = -1;
};

struct SceneText
{
    QPointF at;
    QString text;
    int align = 0; // -1 left, 0 centred, 1 right of `at`
    bool vertical = false;
    bool bold = false;
    double size = 11;
    ChartColour colour = 0xff333333;
};

struct ChartScene
{
    QSizeF size;
    QRectF plot;
    QList<SceneRect> rects;
    QList<SceneLine> lines;
    QList<ScenePath> paths;
    QList<SceneMark> marks;
    QList<SceneText> texts;
};

ChartScene chartScene(const Chart &chart, const QSizeF &size);

// The mark nearest to `at`, within `reach`; -1 when none is.
int markAt(const ChartScene &scene, const QPointF &at, double reach = 6);

// The chart as an SVG element, inert: no script, no links, no outside
// reference; every text escaped. Each point carries `tip` as its title,
// which browsers show on hover.
QString chartSvg(const Chart &chart, const QSizeF &size,
                 const std::function<QString(const ChartPoint &)> &tip = {});
