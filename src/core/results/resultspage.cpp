/*
 * Gathers what a study's jobs left on disk and writes it as one HTML page. resultsReportOf fills a
 * ResultsReport with the expected files, their presence, overwrite warnings, job marks and
 * numbers; resultsPage turns that report into text, and writeResultsPage saves it. The page shows
 * directories by loops, or, when report.by names keys, the grid jobGrid lays out. The append
 * functions all add to one growing string, so their order is the order on the page. Texts from the
 * study are escaped where they are written, and links are relative to the page's folder.
 */
#include "results/resultspage.h"

#include "results/jobcharts.h"
#include "results/resultslayout.h"
#include "results/sensitivity.h"

#include "files/savefile.h"
#include "runs/jobs.h"
#include "runs/remoterun.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

// At most this many differing values under a loop's number; all of them on hover.
constexpr int shownValues = 4;

// resultsPage copies this into the head through fromLatin1, so it has to stay within Latin-1. The
// class names must match those the append functions write; the job states are styled on both td
// and div because appendJob can write either.
const char *const styleSheet = R"css(
body { font: 14px/1.4 sans-serif; margin: 1em; color: #222; background: #fafafa; }
h1 { font-size: 1.3em; margin: 0 0 .4em; }
.summary { margin: 0 0 .6em; }
.summary .missing-count { color: #a00; font-weight: bold; }
.warnings { color: #8a5a00; margin: 0 0 1em; padding-left: 1.2em; }
table.grid { border-collapse: collapse; }
.grid th, .grid td { border: 1px solid #ccc; padding: 4px; vertical-align: top; background: #fff; }
.grid thead th { position: sticky; top: 0; z-index: 2; background: #eef; text-align: left; }
.grid th.dir { position: sticky; left: 0; z-index: 1; background: #eef; max-width: 16em; overflow-wrap: anywhere; text-align: left; }
.grid thead th.corner { left: 0; z-index: 3; }
.loop { font-weight: bold; }
.vals { font-weight: normal; font-size: .85em; color: #444; white-space: pre-line; }
td.job { width: 240px; min-width: 160px; }
figure { margin: 0 0 6px; }
figure img, figure video { display: block; max-width: 240px; max-height: 180px; width: auto; height: auto; }
figcaption { font-size: .8em; color: #555; overflow-wrap: anywhere; }
figure.missing { border: 2px dashed #c00; background: #fee; padding: 6px; }
figure.missing .gone { color: #c00; font-weight: bold; text-transform: uppercase; }
td.failed { background: #fdd; }
td.not-run { background: #eee; }
.state { font-weight: bold; color: #a00; margin-bottom: 4px; }
td.not-run .state { color: #666; }
td.running { background: #ffd; }
td.running .state { color: #875; }
.none { color: #999; font-size: .85em; }
.count { font-weight: bold; color: #335; margin-bottom: 4px; }
div.job { border-top: 1px solid #eee; padding-top: 4px; }
.who { font-size: .8em; color: #335; overflow-wrap: anywhere; }
div.failed { background: #fdd; }
div.not-run { background: #eee; }
div.running { background: #ffd; }
h2 { font-size: 1.1em; margin: 1em 0 .4em; }
.charts { display: flex; flex-wrap: wrap; gap: 8px; margin-bottom: 1em; }
svg.chart { background: #fff; border: 1px solid #ccc; }
table.numbers { border-collapse: collapse; margin-bottom: 1em; font-size: .9em; }
.numbers th, .numbers td { border: 1px solid #ccc; padding: 2px 6px; background: #fff; }
.numbers td.n { text-align: right; font-variant-numeric: tabular-nums; }
.numbers td.none { color: #a00; }
.numbers tr.failed td { background: #fdd; }
)css";

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Line breaks inside an attribute, where a hover text shows them.
QString escapedAttribute(const QString &text)
{
    QString attribute = text.toHtmlEscaped();
    // After the escaping, not before: the ampersand of "&#10;" would otherwise become "&amp;" and
    // the hover text would show the code instead of a line break.
    attribute.replace(u'\n', QStringLiteral("&#10;"));
    return attribute;
}

// Browsers show these inline; the rest of the pictures become links.
bool browserShows(const QString &name)
{
    // The suffix is what follows the last dot, in lower case, so "plot.v2.PNG" counts as "png". A
    // picture with another suffix, such as "tif", falls through to the plain link in appendFile.
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == u"png" || suffix == u"jpg" || suffix == u"jpeg" || suffix == u"gif" ||
           suffix == u"bmp" || suffix == u"svg";
}

QString rowValue(const QStringList &labels, const QStringList &loop, int row)
{
    const QString label = labels.value(row);
    return (label.isEmpty() ? QStringLiteral("Row %1").arg(row + 1) : label) + QStringLiteral(": ") +
           loop.value(row);
}

void appendHeader(QString &page, const ResultsReport &report, const QList<int> &differing)
{
    page += QStringLiteral("<thead><tr><th class=\"corner\">Directory</th>");
    for (int k = 0; k < report.loops.size(); ++k) {
        const QStringList &loop = report.loops.at(k);
        QStringList all;
        for (int row = 0; row < loop.size(); ++row)
            all.append(rowValue(report.rowLabels, loop, row));
        QStringList shown;
        // With six differing rows the first four are shown and an ellipsis follows; with four
        // there is no ellipsis. The hover text lists all rows, also those that are the same in all
        // loops.
        for (int i = 0; i < differing.size() && i < shownValues; ++i)
            shown.append(rowValue(report.rowLabels, loop, differing.at(i)));
        if (differing.size() > shownValues)
            shown.append(QStringLiteral("\u2026"));
        page += QStringLiteral("<th title=\"") + escapedAttribute(all.join(u'\n')) +
                QStringLiteral("\"><div class=\"loop\">Loop ") + QString::number(k + 1) +
                QStringLiteral("</div>");
        if (!shown.isEmpty())
            page += QStringLiteral("<div class=\"vals\">") + escaped(shown.join(u'\n')) +
                    QStringLiteral("</div>");
        page += QStringLiteral("</th>");
    }
    page += QStringLiteral("</tr></thead>\n");
}

// Links to many files in few folders: each folder's way from the page is
// worked out once.
class Links
{
public:
    explicit Links(const QString &pageDir)
        : m_pageDir(pageDir)
    {}
    QString to(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = slash < 0    ? QStringLiteral(".")
                               : slash == 0 ? QStringLiteral("/")
                                            : path.left(slash);
        // Files of one folder share an entry, so only the first of them costs a relativeLink call.
        // An entry ends in a slash, or is empty for the page's own folder, where the bare file
        // name is the link.
        auto found = m_folders.constFind(folder);
        if (found == m_folders.constEnd()) {
            const QString link = relativeLink(m_pageDir, folder);
            found = m_folders.insert(folder, link.isEmpty() || link == u"." ? QString() : link + u'/');
        }
        // The name is encoded because a "#" or "?" in it would end the path part of the link. From
        // a page in /s, the file "/s/run 1/a#1.png" becomes "run%201/a%231.png".
        return *found + QString::fromLatin1(QUrl::toPercentEncoding(path.mid(slash + 1)));
    }

private:
    QString m_pageDir;
    QHash<QString, QString> m_folders;
};

// Writes one closed figure per file, so figures can follow each other in a cell. A missing file is
// named in a marked box without a link, as there is nothing to open.
void appendFile(QString &page, const OutputFile &file, Links &links)
{
    const QString name = escaped(file.name);
    const QString caption = QStringLiteral("<figcaption>") + name + QStringLiteral("</figcaption></figure>");
    if (!file.exists) {
        page += QStringLiteral("<figure class=\"missing\"><div class=\"gone\">missing</div>") + caption;
        return;
    }
    const QString link = escaped(links.to(file.path));
    if (file.kind == OutputKind::Picture && browserShows(file.name)) {
        page += QStringLiteral("<figure class=\"picture\"><a href=\"") + link +
                QStringLiteral("\"><img src=\"") + link + QStringLiteral("\" loading=\"lazy\" alt=\"") +
                name + QStringLiteral("\"></a>") + caption;
    } else if (file.kind == OutputKind::Movie) {
        // preload="none" here and loading="lazy" on the pictures ask the browser to put off
        // fetching, so that a page with many files opens without reading them all.
        page += QStringLiteral("<figure class=\"movie\"><video controls preload=\"none\" src=\"") + link +
                QStringLiteral("\"></video><figcaption><a href=\"") + link + QStringLiteral("\">") + name +
                QStringLiteral("</a></figcaption></figure>");
    } else {
        page += QStringLiteral("<figure class=\"file\"><figcaption><a href=\"") + link +
                QStringLiteral("\">") + name + QStringLiteral("</a></figcaption></figure>");
    }
}

// Writes one job as a whole element: a td in the plain table, a div where several jobs may share a
// cell. The caption is put in as it is, so the caller must pass finished HTML with its texts
// already escaped, as byCaption does.
void appendJob(QString &page, const ResultsReport &report, const OutputJob &job, Links &links,
               const QString &element = QStringLiteral("td"), const QString &caption = QString())
{
    const auto mark = report.marks.constFind(job.number);
    QString state;
    page += u'<' + element + QStringLiteral(" class=\"job");
    // splitJobMarks gives finished jobs no mark, so they get the plain class and no state line.
    // Without a record of the run the marks are empty and all jobs look that way.
    if (mark != report.marks.constEnd()) {
        switch (mark->kind) {
        case JobMark::Failed:
            page += QStringLiteral(" failed");
            break;
        case JobMark::NotRun:
            page += QStringLiteral(" not-run");
            break;
        case JobMark::Running:
            page += QStringLiteral(" running");
            break;
        }
        state = jobMarkText(*mark);
    }
    // The id is built from the job's number, not its position, so a link such as "#job-7" leads to
    // the same job in both layouts.
    page += QStringLiteral("\" id=\"job-") + QString::number(job.number) + QStringLiteral("\">");
    if (!caption.isEmpty())
        page += caption;
    if (!state.isEmpty())
        page += QStringLiteral("<div class=\"state\">") + escaped(state) + QStringLiteral("</div>");
    if (job.files.isEmpty())
        page += QStringLiteral("<div class=\"none\">no pictures or movies</div>");
    for (const OutputFile &file : job.files)
        appendFile(page, file, links);
    page += QStringLiteral("</") + element + u'>';
}

void appendNumbers(QString &page, const JobTable &table, const QList<QList<ResponseCurve>> &curves)
{
    QList<int> all(table.jobs.size());
    for (int j = 0; j < all.size(); ++j)
        all[j] = j;
    page += QStringLiteral("<h2>Numbers</h2>\n<div class=\"charts\">");
    const auto tip = [&table](const ChartPoint &point) { return pointTip(table, point.job); };
    // Curves coloured by the first row the study varies, as the window first shows them.
    const int colourBy = sensitivityInputs(table).value(0, -1);
    // Charts are drawn per response, which puts those of one response next to each other. value(r)
    // allows for a list of curves shorter than the responses; a response without curves just gets
    // no curve chart.
    for (int r = 0; r < table.responses.size(); ++r) {
        for (const Chart &chart : numbersCharts(table, all, r))
            page += chartSvg(chart, {480, 320}, tip);
        if (!curves.value(r).isEmpty())
            page += chartSvg(curvesChart(table, r, curves.at(r), colourBy, all), {480, 320});
    }
    page += QStringLiteral("</div>\n<table class=\"numbers\"><thead><tr><th>Directory</th><th>Loop</th>");
    for (const QString &label : table.variedLabels)
        page += QStringLiteral("<th>") + escaped(label) + QStringLiteral("</th>");
    for (const Response &response : table.responses)
        page += QStringLiteral("<th>") + escaped(response.name) + QStringLiteral("</th>");
    page += QStringLiteral("<th>Status</th></tr></thead>\n<tbody>\n");
    for (const JobRow &job : table.jobs) {
        page +=
            job.state == JobState::Failed ? QStringLiteral("<tr class=\"failed\">") : QStringLiteral("<tr>");
        page += QStringLiteral("<td>") +
                escaped(job.directory.isEmpty() ? QStringLiteral(".") : job.directory) +
                QStringLiteral("</td><td class=\"n\">") + QString::number(job.loop) + QStringLiteral("</td>");
        for (const QString &value : job.varied)
            page += QStringLiteral("<td>") + escaped(value) + QStringLiteral("</td>");
        for (const ResponseValue &value : job.responses) {
            // Tests whether there is a number, not what it is, so a 0 is printed like others. Ten
            // significant digits are kept: a third reads 0.3333333333. Without a number the cell
            // stays, to keep the columns aligned, and gives the reason on hover.
            if (value.value)
                page += QStringLiteral("<td class=\"n\">") + QString::number(*value.value, 'g', 10) +
                        QStringLiteral("</td>");
            else
                page += QStringLiteral("<td class=\"none\" title=\"") + escapedAttribute(value.reason) +
                        QStringLiteral("\"></td>");
        }
        page += QStringLiteral("<td>") + escaped(jobStateWord(job.state)) + QStringLiteral("</td></tr>\n");
    }
    page += QStringLiteral("</tbody></table>\n");
}

QString keyName(const ResultsReport &report, int key)
{
    if (key == byDirectory)
        return QStringLiteral("Directory");
    if (key == byJob)
        return QStringLiteral("Job");
    return report.rowLabels.value(key);
}

// The job, and the varied rows the layout does not show, above its files:
// jobs that share a cell are told apart by them.
QString byCaption(const ResultsReport &report, const OutputJob &job, const QList<int> &others)
{
    QString caption = QStringLiteral("<div class=\"who\">") + escaped(jobCaption(job, report.directories)) +
                      QStringLiteral("</div>");
    if (others.isEmpty())
        return caption;
    QStringList all;
    QStringList shown;
    // The same shortening as in appendHeader, but over the job's own values: the hover text has
    // all the rows in others, the visible one the first four.
    for (int row : others) {
        all.append(rowValue(report.rowLabels, job.values, row));
        if (shown.size() < shownValues)
            shown.append(all.constLast());
    }
    if (all.size() > shown.size())
        shown.append(QStringLiteral("\u2026"));
    return caption + QStringLiteral("<div class=\"vals\" title=\"") + escapedAttribute(all.join(u'\n')) +
           QStringLiteral("\">") + escaped(shown.join(u'\n')) + QStringLiteral("</div>");
}

QString axisName(const ResultsReport &report, int key, bool ranges)
{
    return keyName(report, key) + (ranges ? QStringLiteral(" (ranges)") : QString());
}

// Rows and columns by parameters; jobs sharing both values stack in one cell.
// Only cells holding jobs are written, empty runs between them as one cell.
void appendByParameters(QString &page, const ResultsReport &report, const JobGrid &grid, Links &links)
{
    const int rowKey = report.by.value(0);
    // One key is enough for a layout: the columns are then the run directories. byGrid makes the
    // same choice, and the two must agree or the corner would name another key than the grid was
    // laid out by.
    const int columnKey = report.by.size() > 1 ? report.by.at(1) : byDirectory;
    // The rows that vary but stand on neither axis. They go into the captions, because two jobs in
    // one cell may differ in nothing else the reader can see there.
    QList<int> others;
    for (int row : differingRows(report.loops))
        if (!report.by.contains(row))
            others.append(row);
    page += QStringLiteral("<table class=\"grid by\">\n<thead><tr><th class=\"corner\">") +
            escaped(axisName(report, rowKey, grid.rowRanges)) + QStringLiteral(" \\ ") +
            escaped(axisName(report, columnKey, grid.columnRanges)) + QStringLiteral("</th>");
    for (const QString &column : grid.columns)
        page += QStringLiteral("<th>") + escaped(column) + QStringLiteral("</th>");
    page += QStringLiteral("</tr></thead>\n<tbody>\n");
    // One cell spanning the gap replaces a run of empty ones, which keeps a sparse grid's page
    // small. A count of 0, between neighbouring cells, writes nothing.
    const auto emptyCells = [&page](qsizetype count) {
        if (count == 1)
            page += QStringLiteral("<td class=\"cell\"></td>");
        else if (count > 1)
            page += QStringLiteral("<td class=\"cell\" colspan=\"") + QString::number(count) +
                    QStringLiteral("\"></td>");
    };
    // Runs through the cells once over all rows, which works because jobGrid sorts them by row,
    // then column.
    qsizetype next = 0;
    for (int r = 0; r < grid.rows.size(); ++r) {
        page += QStringLiteral("<tr><th class=\"dir\">") + escaped(grid.rows.at(r)) + QStringLiteral("</th>");
        int column = 0;
        for (; next < grid.cells.size() && grid.cells.at(next).row == r; ++next) {
            const GridCell &cell = grid.cells.at(next);
            // Column is the next one not yet written. In a row of 5 columns with a single cell at
            // 3, a gap of 3 comes first, then the cell, and the closing call below the loop fills
            // the last one.
            emptyCells(cell.column - column);
            column = cell.column + 1;
            page += QStringLiteral("<td class=\"cell\">");
            if (cell.jobs.size() > 1)
                page += QStringLiteral("<div class=\"count\">") + QString::number(cell.jobs.size()) +
                        QStringLiteral(" jobs</div>");
            for (int j : cell.jobs) {
                const OutputJob &job = report.jobs.at(j);
                appendJob(page, report, job, links, QStringLiteral("div"), byCaption(report, job, others));
            }
            page += QStringLiteral("</td>");
        }
        emptyCells(grid.columns.size() - column);
        page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</tbody></table>\n</body></html>\n");
}

// Lays out all jobs in their own order, so jobs sharing a cell stack in that order. Callers check
// that report.by is not empty first: value(0) of an empty list is 0, which would quietly lay out
// by the first row.
JobGrid byGrid(const ResultsReport &report)
{
    QList<int> all(report.jobs.size());
    for (int j = 0; j < all.size(); ++j)
        all[j] = j;
    return jobGrid(report.jobs, report.directories, report.by.value(0),
                   report.by.size() > 1 ? report.by.at(1) : byDirectory, all);
}

} // namespace

// The detail follows in brackets when there is one: a Failed mark with "exit 3" reads "failed
// (exit 3)".
QString jobMarkText(const JobMark &mark)
{
    QString text;
    switch (mark.kind) {
    case JobMark::Failed:
        text = QStringLiteral("failed");
        break;
    case JobMark::NotRun:
        text = QStringLiteral("not run");
        break;
    case JobMark::Running:
        text = QStringLiteral("running");
        break;
    }
    if (!mark.detail.isEmpty())
        text += QStringLiteral(" (") + mark.detail + u')';
    return text;
}

// Reads everything the page shows except the choice of layout: report.by is left as it is by
// default. On a failed read of the job record the outcome carries the error beside a report that
// still has its files and warnings, but no marks and no numbers.
ResultsReportOutcome resultsReportOf(const RunPlan &plan, const ResultsRequest &request)
{
    ResultsReportOutcome outcome;
    ResultsReport &report = outcome.report;
    report.title = request.title;
    // A study run on a cluster is looked at in the mirror its fetches fill.
    const MirrorView view = mirrorViewOf(request.jobsDir, plan, request.resultsDir);
    // Jobs are listed first and then checked on disk, since the marks, the warnings and the counts
    // all work on this one list.
    report.jobs = outputJobs(view.filesPlan, view.resultsDir);
    markExistingOutputs(report.jobs);
    report.directories = plan.directories;
    report.resultsDir = request.resultsDir;
    report.rowLabels = request.rowLabels;
    report.loops = plan.loops;
    report.warnings = collisionWarnings(report.jobs, outputCollisions(report.jobs));
    // Without a jobs folder there is no record to compare with, and the marks stay empty rather
    // than calling the jobs not run.
    if (!request.jobsDir.isEmpty()) {
        SplitMarks read = splitJobMarks(request.jobsDir, report.jobs, view.jobDirectories);
        if (!read.error.isEmpty())
            outcome.error = read.error;
        else
            report.marks = std::move(read.marks);
    }
    // Skipped after an error, because the numbers lean on the same job record through jobStatesOf.
    if (!request.responses.isEmpty() && outcome.error.isEmpty()) {
        StudyNumbers read = studyNumbersOf(plan, request);
        report.numbers = std::move(read.table);
        report.numberCurves = std::move(read.curves);
    }
    return outcome;
}

StudyNumbers studyNumbersOf(const RunPlan &plan, const ResultsRequest &request)
{
    StudyNumbers read;
    read.table = buildJobTable(plan, request.rowLabels, request.responses, jobStatesOf(plan, request.jobsDir),
                               request.resultsDir, request.jobsDir);
    // One entry is added per response, also when it holds no curves, so that index r means the
    // same response in the curves and in the table. appendNumbers relies on that.
    for (int r = 0; r < read.table.responses.size(); ++r)
        read.curves.append(readResponseCurves(read.table, r, mostCurves));
    return read;
}

QList<JobStatus> jobStatesOf(const RunPlan &plan, const QString &jobsDir)
{
    if (!jobsDir.isEmpty())
        return readJobs(jobsDir).jobs;
    // Without a record of the run, what is on disk is all there is to go by.
    QList<JobStatus> states;
    // A study without run directories still has one set of loops, under an empty directory. Two
    // directories and three loops give six states, directory by directory, with loops counted from
    // 1 as in the job record.
    const QStringList directories = plan.directories.isEmpty() ? QStringList{QString()} : plan.directories;
    for (const QString &directory : directories)
        for (int loop = 1; loop <= plan.loops.size(); ++loop) {
            JobStatus status;
            status.job.directory = directory;
            status.job.loop = loop;
            status.state = JobState::Done;
            states.append(status);
        }
    return states;
}

ResultsCount countResults(const QList<OutputJob> &jobs)
{
    ResultsCount count;
    count.jobs = jobs.size();
    // Found and missing count files, not jobs: two jobs with three files each, one of them absent,
    // give 2 jobs, 5 found and 1 missing.
    for (const OutputJob &job : jobs)
        for (const OutputFile &file : job.files)
            ++(file.exists ? count.found : count.missing);
    return count;
}

// Gives row indices in ascending order. With fewer than two loops there is nothing to compare, and
// the list is empty.
QList<int> differingRows(const QList<QStringList> &loops)
{
    QList<int> rows;
    if (loops.size() < 2)
        return rows;
    qsizetype rowCount = 0;
    for (const QStringList &loop : loops)
        rowCount = std::max(rowCount, loop.size());
    for (int row = 0; row < rowCount; ++row) {
        // Loops may differ in length; a value that is not there reads as empty and so equals an
        // empty one. The comparison is by text, which makes "1" and "1.0" differ.
        const QString first = loops.constFirst().value(row);
        for (const QStringList &loop : loops)
            if (loop.value(row) != first) {
                rows.append(row);
                break;
            }
    }
    return rows;
}

QString relativeLink(const QString &pageDir, const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString relative = QDir(pageDir).relativeFilePath(absolute);
    // Another drive has no relative way there.
    if (QDir::isAbsolutePath(relative))
        return QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded());
    // Encoded piece by piece, because encoding the whole path would turn its slashes into "%2F".
    // The ".." pieces come through unchanged, so "../run 1" becomes "../run%201".
    QStringList pieces = relative.split(u'/');
    for (QString &piece : pieces)
        piece = QString::fromLatin1(QUrl::toPercentEncoding(piece));
    return pieces.join(u'/');
}

QString resultsPage(const ResultsReport &report, const QString &pageDir)
{
    const ResultsCount count = countResults(report.jobs);
    QString page;
    // A first guess at the length to save reallocations, not a limit: the string grows past it
    // when needed.
    page.reserve(512 * (report.jobs.size() + 8));
    page += QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Results of ") +
            escaped(report.title) + QStringLiteral("</title>\n<style>") + QString::fromLatin1(styleSheet) +
            QStringLiteral("</style></head>\n<body>\n<h1>Results of ") + escaped(report.title) +
            QStringLiteral("</h1>\n<p class=\"summary\">") + QString::number(count.jobs) +
            QStringLiteral(" jobs, ") + QString::number(count.found) +
            QStringLiteral(" files found, <span class=\"") +
            (count.missing > 0 ? QStringLiteral("missing-count") : QStringLiteral("found-all")) +
            QStringLiteral("\">") + QString::number(count.missing) + QStringLiteral(" missing</span>, ") +
            QString::number(report.warnings.size()) + QStringLiteral(" overwrite warnings");
    // Indexed by the mark's kind, so the kinds' values must stay within 0 to 2; a further kind
    // needs a larger array as well as its own words in the summary.
    qsizetype byKind[3] = {0, 0, 0};
    for (const JobMark &mark : report.marks)
        ++byKind[mark.kind];
    // Left out when no job has a mark, which is so both when all of them finished and when there
    // was no record to read.
    if (!report.marks.isEmpty())
        page += QStringLiteral(", ") + QString::number(byKind[JobMark::Failed]) +
                QStringLiteral(" jobs failed, ") + QString::number(byKind[JobMark::Running]) +
                QStringLiteral(" running, ") + QString::number(byKind[JobMark::NotRun]) +
                QStringLiteral(" not run");
    page += QStringLiteral("</p>\n");
    if (!report.warnings.isEmpty()) {
        page += QStringLiteral("<ul class=\"warnings\">");
        for (const QString &warning : report.warnings)
            page += QStringLiteral("<li>") + escaped(warning) + QStringLiteral("</li>");
        page += QStringLiteral("</ul>\n");
    }
    if (!report.numbers.responses.isEmpty())
        appendNumbers(page, report.numbers, report.numberCurves);

    // The layout by keys closes the document itself in appendByParameters, so the page must be
    // returned here; going on would add a second table after the end.
    if (!report.by.isEmpty()) {
        Links links(pageDir);
        appendByParameters(page, report, byGrid(report), links);
        return page;
    }
    page += QStringLiteral("<table class=\"grid\">\n");
    appendHeader(page, report, differingRows(report.loops));
    page += QStringLiteral("<tbody>\n");
    const qsizetype loops = report.loops.size();
    Links links(pageDir);
    // A study without run directories gets a single row, headed by the results folder.
    const QStringList rows =
        report.directories.isEmpty() ? QStringList{report.resultsDir} : report.directories;
    for (int d = 0; d < rows.size(); ++d) {
        const QString &directory = rows.at(d);
        const QString shown = directory.isEmpty() ? QStringLiteral(".") : directory;
        page += QStringLiteral("<tr><th class=\"dir\" title=\"") + escapedAttribute(shown) +
                QStringLiteral("\">") + escaped(QDir::toNativeSeparators(shown)) + QStringLiteral("</th>");
        for (qsizetype k = 0; k < loops; ++k) {
            // Counts on the jobs being listed directory by directory with the loops in order
            // inside: with 4 loops, row 2 and loop 1, both from 0, give job 9. An index past the
            // list writes an empty cell, so the row keeps its width.
            const qsizetype index = d * loops + k;
            if (index < report.jobs.size())
                appendJob(page, report, report.jobs.at(index), links);
            else
                page += QStringLiteral("<td></td>");
        }
        page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</tbody></table>\n</body></html>\n");
    return page;
}

// Gives the reason a layout by keys cannot be made, or an empty text. resultsPage does not read
// that error, and a refused grid reaches it without rows, so this is the place to ask before a
// page is written.
QString layoutRefusal(const ResultsReport &report)
{
    return report.by.isEmpty() ? QString() : byGrid(report).error;
}

// Charts come response by response: one for each varied row, one over the directories, then a heat
// chart. A negative response means all of them; the indices in shown must be valid for table.jobs.
QList<Chart> numbersCharts(const JobTable &table, const QList<int> &shown, int response, int heatX, int heatY)
{
    QList<Chart> charts;
    const QList<int> rows = sensitivityInputs(table);
    // A missing or doubled choice falls back to the first two varied rows. If just one row varies,
    // heatY becomes -1 and the heat chart below is left out.
    if (heatX < 0 || heatY < 0 || heatX == heatY) {
        heatX = rows.value(0, -1);
        heatY = rows.value(1, -1);
    }
    QSet<QString> directories;
    for (int j : shown)
        directories.insert(table.jobs.at(j).directory);
    for (int r = 0; r < table.responses.size(); ++r) {
        if (response >= 0 && r != response)
            continue;
        for (int v : rows)
            charts.append(responseChart(table, r, v, shown));
        // Counted over the shown jobs, not the whole table: a selection from a single directory
        // gives no chart that compares directories.
        if (directories.size() > 1)
            charts.append(directoryChart(table, r, shown));
        if (heatX >= 0 && heatY >= 0)
            charts.append(heatChart(table, r, heatX, heatY, shown));
    }
    return charts;
}

std::optional<QString> writeResultsPage(const QString &path, const ResultsReport &report)
{
    // The folder the page goes into is also the base of its links, so a page moved away from its
    // files loses them.
    const QString pageDir = QFileInfo(path).absolutePath();
    // Like every other output, a page goes into a folder that is there.
    if (!QFileInfo(pageDir).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(pageDir));
    const QByteArray bytes = resultsPage(report, pageDir).toUtf8();
    return saveWholeFile(path, bytes);
}

namespace {

// Tabs cannot stand in a job list's directory field; the split writes them as spaces.
QString jobKey(QString directory, int loop)
{
    // Both sides of the lookup in splitJobMarks must build their keys here. A directory "a", a tab
    // and "b" with loop 2 gives the same key as the record's "a b" with loop 2.
    directory.replace(u'\t', u' ');
    return directory + u'\n' + QString::number(loop);
}

} // namespace

// Matches jobs to the record by directory and loop, not by number or position, so the record may
// be in another order. The directories must be those the record was written with, indexed by
// job.directory.
SplitMarks splitJobMarks(const QString &outDir, const QList<OutputJob> &jobs, const QStringList &directories)
{
    SplitMarks result;
    const JobsRead read = readJobs(outDir);
    if (!read.error.isEmpty()) {
        result.error = read.error;
        return result;
    }
    QHash<QString, qsizetype> listed;
    // If the record lists a directory and loop twice, the later entry replaces the earlier one.
    for (qsizetype i = 0; i < read.jobs.size(); ++i)
        listed.insert(jobKey(read.jobs.at(i).job.directory, read.jobs.at(i).job.loop), i);
    for (const OutputJob &job : jobs) {
        const QString directory = job.directory < 0 ? QString() : directories.value(job.directory);
        // OutputJob counts loops from 0, the record from 1.
        const auto found = listed.constFind(jobKey(directory, job.loop + 1));
        // A job the record does not mention is marked like one it lists as not run.
        if (found == listed.constEnd()) {
            result.marks.insert(job.number, {JobMark::NotRun, {}});
            continue;
        }
        const JobStatus &status = read.jobs.at(*found);
        switch (status.state) {
        case JobState::Done:
            break;
        case JobState::Failed:
            result.marks.insert(
                job.number, {JobMark::Failed, QStringLiteral("exit ") + QString::number(status.exitCode)});
            break;
        case JobState::Running:
            result.marks.insert(job.number, {JobMark::Running, {}});
            break;
        case JobState::NotRun:
            result.marks.insert(job.number, {JobMark::NotRun, {}});
            break;
        }
    }
    return result;
}
