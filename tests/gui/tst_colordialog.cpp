/*
 * Tests the colour dialog through its widgets: helpers find the grid and the status label by
 * object name, read the swatches in grid order and click them with mouse events. Each test builds
 * its own dialog from a map of names to colours, so no state passes between tests. Where swatches
 * are clicked, the dialog is shown first, and the ticks, the status text and the selected name are
 * then compared. Two static parts are tested without a click, the tick colour and the conversion
 * of colours from the settings.
 */
#include "dialogs/colordialog.h"
#include "dialogs/selectablelabel.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using ColorMap = QMap<QString, QColor>;

namespace {

ColorMap colorsNamed(const QStringList &names)
{
    ColorMap colors;
    int i = 0;
    for (const QString &name : names) {
        // Hue steps of 37 degrees wrap at 360, so the eleventh name gets 10. As 37 and 360 have no
        // common factor, the first 360 names all get different hues.
        colors.insert(name, QColor::fromHsv((i * 37) % 360, 200, 200));
        ++i;
    }
    return colors;
}

ColorMap basicColors()
{
    return {{"red", QColor(255, 0, 0)}, {"blue", QColor(0, 0, 255)}, {"white", QColor(255, 255, 255)}};
}

// A missing grid gives an empty list, and a grid item of another type gives a null entry, so
// swatch() and ticked() count on a grid that holds nothing but swatches.
QList<SelectableLabel *> swatches(const ColorDialog &dialog)
{
    QList<SelectableLabel *> found;
    auto *grid = dialog.findChild<QGridLayout *>("colorGridLayout");
    for (int i = 0; grid && i < grid->count(); ++i)
        found.append(qobject_cast<SelectableLabel *>(grid->itemAt(i)->widget()));
    return found;
}

SelectableLabel *swatch(const ColorDialog &dialog, const QString &name)
{
    for (SelectableLabel *s : swatches(dialog))
        if (s->name() == name)
            return s;
    return nullptr;
}

QString status(const ColorDialog &dialog)
{
    return dialog.findChild<QLabel *>("CD_LB_StatusBar")->text();
}

// Names come in grid order, not in the order of the clicks.
QStringList ticked(const ColorDialog &dialog)
{
    QStringList names;
    for (SelectableLabel *s : swatches(dialog))
        if (s->isSelected())
            names.append(s->name());
    return names;
}

void click(SelectableLabel *s)
{
    // The middle of a swatch, which is 25 by 25 pixels.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(12, 12));
}

} // namespace

class TestColorDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridTenPerRowInNameOrder_data();
    void gridTenPerRowInNameOrder();
    void swatchShowsItsColour();
    void emptyListOffersOnlyTheButtons();
    void clicksMoveTheTick_data();
    void clicksMoveTheTick();
    void stateOutlivesCloseAndReopen();
    void tickColour_data();
    void tickColour();
    void tickIsPaintedOnlyWhenSelected_data();
    void tickIsPaintedOnlyWhenSelected();
    void settingsColoursBecomeSwatchColours();
};

void TestColorDialog::gridTenPerRowInNameOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("perRow");
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("ten fill one row") << 10 << QList<int>{10};
    QTest::newRow("eleven start a second") << 11 << QList<int>{10, 1};
    QTest::newRow("twenty-three") << 23 << QList<int>{10, 10, 3};
}

void TestColorDialog::gridTenPerRowInNameOrder()
{
    QFETCH(int, count);
    QFETCH(QList<int>, perRow);
    // Mixed letter case: upper-case names come first.
    QStringList names;
    // Numbers run downwards and the letter alternates: a count of 11 gives C11, c10, C09 and so on
    // to C01. Sorted, the six names with C come before the five with c, so c10 is last and alone
    // in the second row. Padding to two digits makes text order equal number order within a
    // letter.
    for (int i = 0; i < count; ++i)
        names.append(QString(i % 2 ? "c%1" : "C%1").arg(count - i, 2, 10, QChar('0')));
    ColorDialog dialog(colorsNamed(names));
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());

    auto *grid = dialog.findChild<QGridLayout *>("colorGridLayout");
    QCOMPARE(grid->count(), count);
    QList<int> rows(perRow.size(), 0);
    for (int p = 0; p < count; ++p) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(p, &row, &column, &rowSpan, &columnSpan);
        auto *s = qobject_cast<SelectableLabel *>(grid->itemAt(p)->widget());
        QVERIFY(s);
        QCOMPARE(s->name(), sorted.at(p));
        QCOMPARE(s->index(), p);
        QCOMPARE(row, p / 10);
        QCOMPARE(column, p % 10);
        // The index is in range because row was just compared with p / 10.
        ++rows[row];
    }
    QCOMPARE(rows, perRow);
}

void TestColorDialog::swatchShowsItsColour()
{
    const QColor sky(135, 206, 235);
    ColorDialog dialog({{"SkyBlue", sky}});
    QCOMPARE(dialog.windowTitle(), QString("Select a new color..."));
    QCOMPARE(dialog.objectName(), QString("ColorDialog"));
    SelectableLabel *s = swatch(dialog, "SkyBlue");
    QVERIFY(s);
    QCOMPARE(s->color(), sky);
    QCOMPARE(s->toolTip(), QString("SkyBlue"));
    QCOMPARE(s->minimumSize(), QSize(25, 25));
    QCOMPARE(s->maximumSize(), QSize(25, 25));
    QCOMPARE(s->frameShape(), QFrame::Box);
    QCOMPARE(s->frameShadow(), QFrame::Plain);
    QVERIFY(s->autoFillBackground());
    QVERIFY(!s->isSelected());
    // All three groups are checked, so the colour does not change when the dialog loses focus or
    // is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(s->palette().color(group, QPalette::Window), sky);
    const QImage image = s->grab().toImage();
    QCOMPARE(QColor(image.pixel(12, 12)), sky);
    // The layout fixes the dialog to its contents.
    QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
}

void TestColorDialog::emptyListOffersOnlyTheButtons()
{
    ColorDialog dialog({});
    QVERIFY(swatches(dialog).isEmpty());
    const auto buttons = dialog.findChild<QDialogButtonBox *>("CD_BB_finalOption")->buttons();
    QCOMPARE(buttons.size(), 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // OK works with nothing picked, so Accepted alone does not mean there is a colour; the empty
    // name and the invalid colour tell.
    dialog.findChild<QDialogButtonBox *>("CD_BB_finalOption")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.selectedName().isEmpty());
    QVERIFY(!dialog.selectedColor().isValid());
    QVERIFY(status(dialog).isEmpty());
}

void TestColorDialog::clicksMoveTheTick_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("selected");

    QTest::newRow("none") << QStringList{} << QStringList{} << "";
    QTest::newRow("one") << QStringList{"red"} << QStringList{"red"} << "red";
    QTest::newRow("red then blue") << QStringList{"red", "blue"} << QStringList{"blue"} << "blue";
    // Ticks and selection part here: a second click clears the tick, but selectedName() and the
    // status still say red. A click on another swatch moves both.
    QTest::newRow("again untick, name stays") << QStringList{"red", "red"} << QStringList{} << "red";
    QTest::newRow("third click ticks again")
        << QStringList{"red", "red", "red"} << QStringList{"red"} << "red";
    QTest::newRow("unticked, then another")
        << QStringList{"red", "red", "blue"} << QStringList{"blue"} << "blue";
    QTest::newRow("back to the first") << QStringList{"red", "blue", "red"} << QStringList{"red"} << "red";
}

void TestColorDialog::clicksMoveTheTick()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, ticked);
    QFETCH(QString, selected);
    ColorDialog dialog(basicColors());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QString &name : clicks)
        click(swatch(dialog, name));
    // The leading :: is needed, as the fetched variable hides the helper of the same name.
    QCOMPARE(::ticked(dialog), ticked);
    QCOMPARE(dialog.selectedName(), selected);
    QCOMPARE(status(dialog), selected);
    // With no click selected is empty, and value() then returns an invalid QColor, which is what
    // the dialog must return as well.
    QCOMPARE(dialog.selectedColor(), basicColors().value(selected));
}

void TestColorDialog::stateOutlivesCloseAndReopen()
{
    ColorDialog dialog(basicColors());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    click(swatch(dialog, "blue"));
    // Rejecting does not undo the pick: tick, name and status belong to the dialog object and are
    // still there when it is shown again.
    dialog.reject();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(ticked(dialog), QStringList{"blue"});
    QCOMPARE(status(dialog), QString("blue"));
    dialog.accept();
    QCOMPARE(dialog.selectedName(), QString("blue"));
    // The next pick still unticks the one left from before.
    dialog.show();
    click(swatch(dialog, "white"));
    QCOMPARE(ticked(dialog), QStringList{"white"});
}

// The expected values follow (255 - c) / 2 for each channel, rounded down: 10 gives 122, 100 gives
// 77 and 200 gives 27. Alpha is carried over unchanged, as the 128 in the last row shows.
void TestColorDialog::tickColour_data()
{
    QTest::addColumn<QColor>("swatch");
    QTest::addColumn<QColor>("tick");
    QTest::newRow("white") << QColor(255, 255, 255) << QColor(0, 0, 0);
    QTest::newRow("black") << QColor(0, 0, 0) << QColor(127, 127, 127);
    QTest::newRow("red") << QColor(255, 0, 0) << QColor(0, 127, 127);
    QTest::newRow("odd values round down") << QColor(10, 100, 200) << QColor(122, 77, 27);
    QTest::newRow("half transparent") << QColor(255, 255, 0, 128) << QColor(0, 0, 127, 128);
}

void TestColorDialog::tickColour()
{
    QFETCH(QColor, swatch);
    QFETCH(QColor, tick);
    QCOMPARE(SelectableLabel::tickColor(swatch), tick);
}

void TestColorDialog::tickIsPaintedOnlyWhenSelected_data()
{
    QTest::addColumn<QColor>("color");
    QTest::newRow("white") << QColor(255, 255, 255);
    QTest::newRow("black") << QColor(0, 0, 0);
    QTest::newRow("red") << QColor(255, 0, 0);
}

void TestColorDialog::tickIsPaintedOnlyWhenSelected()
{
    QFETCH(QColor, color);
    ColorDialog dialog({{"c", color}});
    SelectableLabel *s = swatch(dialog, "c");
    // Inside the tick's broad stroke, and a corner it never reaches.
    const QPoint inside(8, 14);
    const QPoint outside(20, 20);
    // Taken before any click, to show that this point has the plain swatch colour without a tick.
    // For all three colours the tick colour differs, so the same point tells both states apart.
    QImage image = s->grab().toImage();
    QCOMPARE(QColor(image.pixel(inside)), color);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    click(s);
    QVERIFY(s->isSelected());
    image = s->grab().toImage();
    QCOMPARE(QColor(image.pixel(inside)), SelectableLabel::tickColor(color));
    QCOMPARE(QColor(image.pixel(outside)), color);
}

void TestColorDialog::settingsColoursBecomeSwatchColours()
{
    const QMap<QString, NamedColor> named{
        {"Red", {255, 0, 0, 255}}, {"Glass", {0, 0, 255, 127}}, {"Broken", {300, 0, 0, 255}}};
    const ColorMap colors = toQColors(named);
    // The keys are compared first because value() returns an invalid colour for a missing key too;
    // only both checks together show that "Broken", with its red of 300 beyond the limit of 255,
    // was kept as an invalid entry.
    QCOMPARE(colors.keys(), (QStringList{"Broken", "Glass", "Red"}));
    QCOMPARE(colors.value("Red"), QColor(255, 0, 0));
    QCOMPARE(colors.value("Glass"), QColor(0, 0, 255, 127));
    // Still offered, so the user sees the settings asked for something.
    QVERIFY(!colors.value("Broken").isValid());
    ColorDialog dialog(colors);
    // An invalid colour gets a swatch like the others.
    QCOMPARE(swatches(dialog).size(), 3);
}

QTEST_MAIN(TestColorDialog)
#include "tst_colordialog.moc"
