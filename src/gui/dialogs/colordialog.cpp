/*
 * Shows named colours as a grid of clickable swatches and remembers the one picked. The
 * constructor makes a swatch for each map entry in key order, and a click on one arrives in
 * colorSelected(), which unticks the previous swatch and stores the new name and colour. The map
 * position of a name doubles as its position in the grid layout, so the map must not change after
 * construction.
 */
#include "dialogs/colordialog.h"

#include "dialogs/selectablelabel.h"
#include "ui_colordialog.h"

#include <QPalette>

namespace {

constexpr int swatchesPerRow = 10;
constexpr int swatchSize = 25;

} // namespace

QMap<QString, QColor> toQColors(const QMap<QString, NamedColor> &colors)
{
    QMap<QString, QColor> result;
    for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
        const NamedColor &c = it.value();
        result.insert(it.key(), c.isValid() ? QColor(c.red, c.green, c.blue, c.alpha) : QColor());
    }
    return result;
}

ColorDialog::ColorDialog(const QMap<QString, QColor> &colors, QWidget *parent)
    : QDialog(parent)
    , m_colors(colors)
    , ui(std::make_unique<Ui::ColorDialog>())
{
    ui->setupUi(this);
    int p = 0;
    for (auto it = m_colors.cbegin(); it != m_colors.cend(); ++it, ++p) {
        auto *swatch = new SelectableLabel(ui->CD_FR_MainLayout);
        swatch->setMinimumSize(swatchSize, swatchSize);
        swatch->setMaximumSize(swatchSize, swatchSize);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, it.value());
        swatch->setPalette(palette);
        swatch->setToolTip(it.key());
        swatch->setFrameShape(QFrame::Box);
        swatch->setFrameShadow(QFrame::Plain);
        swatch->setColor(it.value());
        swatch->setName(it.key());
        swatch->setIndex(p);
        // Rows fill from the left: swatch 23 lands in row 2, column 3, both counted from 0.
        ui->colorGridLayout->addWidget(swatch, p / swatchesPerRow, p % swatchesPerRow);
        connect(swatch, &SelectableLabel::LabelSelected, this, &ColorDialog::colorSelected);
    }
    // The dialog keeps the size its swatches need and cannot be resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

ColorDialog::~ColorDialog() = default;

int ColorDialog::colorSelected(const QString &k, const QColor &c)
{
    // Names are unique, so the name finds the swatch; no need to ask who sent it.
    const auto found = m_colors.constFind(k);
    // A name that is not in the map gives -1, which also means that the next pick finds nothing to
    // untick.
    const int index = found == m_colors.cend() ? -1 : int(std::distance(m_colors.cbegin(), found));
    // The swatch clicked again has already flipped its own tick; unticking it
    // here would leave a third click without one.
    if (m_lastIndex != -1 && m_lastIndex != index) {
        // itemAt() counts items in the order they were added, so this relies on the grid holding
        // no items ahead of the swatches.
        if (QLayoutItem *item = ui->colorGridLayout->itemAt(m_lastIndex)) {
            if (auto *last = qobject_cast<SelectableLabel *>(item->widget())) {
                last->setSelected(false);
                last->update();
            }
        }
    }
    m_lastIndex = index;
    m_selectedName = k;
    m_selectedColor = c;
    ui->CD_LB_StatusBar->setText(k);
    return 1;
}
