/*
 * Shows a list of pictures as a grid of captioned thumbnails, or one at a time in Blink. The check
 * box decides which page is on top, and setBlinking() and a double click both go through it, so
 * box and page agree. fill() rebuilds the grid at the chosen size, and showPicture() draws the
 * single one and keeps the grid's current row with it. Grid rows follow the order of m_pictures,
 * so a row number is also a picture index.
 */
#include "results/contactsheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Read at the size shown, never whole: a study's pictures may be large.
QPixmap scaledPicture(const QString &path, int side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A picture of 4000 by 3000 with a side of 240 is read at 240 by 180. The scaling comes before
    // the rotation stored in the file, and as the box is square a turned picture still fits. An
    // unreadable file ends as a null pixmap.
    if (size.isValid())
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

} // namespace

ContactSheet::ContactSheet(const QList<Picture> &pictures, QWidget *parent)
    : QDialog(parent)
    , m_pictures(pictures)
    , m_size(new QSpinBox(this))
    , m_pages(new QStackedWidget(this))
    , m_sheet(new QListWidget(this))
    , m_large(new QLabel(this))
    , m_caption(new QLabel(this))
{
    setObjectName(QStringLiteral("ContactSheet"));
    setWindowTitle(QStringLiteral("Compare %1 Results").arg(pictures.size()));
    // Closing deletes the dialog, so it has to be created with new and not used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_size->setObjectName(QStringLiteral("CS_SPB_Size"));
    m_size->setRange(64, 1024);
    m_size->setSingleStep(32);
    m_size->setValue(240);
    m_size->setSuffix(QStringLiteral(" px"));
    auto *blink = new QCheckBox(QStringLiteral("Blink (arrow keys step)"), this);
    blink->setObjectName(QStringLiteral("CS_CHB_Blink"));
    m_sheet->setObjectName(QStringLiteral("CS_LST_Sheet"));
    m_sheet->setViewMode(QListView::IconMode);
    m_sheet->setResizeMode(QListView::Adjust);
    m_sheet->setMovement(QListView::Static);
    m_sheet->setWordWrap(true);
    m_sheet->setSelectionMode(QAbstractItemView::SingleSelection);
    m_large->setAlignment(Qt::AlignCenter);
    m_large->setObjectName(QStringLiteral("CS_LBL_Blink"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setObjectName(QStringLiteral("CS_LBL_Caption"));
    auto *blinkPage = new QWidget(this);
    auto *blinkLayout = new QVBoxLayout(blinkPage);
    blinkLayout->addWidget(m_large, 1);
    blinkLayout->addWidget(m_caption);
    // The order counts: blinking() and the check box take page 0 for the grid and page 1 for
    // Blink.
    m_pages->addWidget(m_sheet);
    m_pages->addWidget(blinkPage);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Size"), this));
    controls->addWidget(m_size);
    controls->addWidget(blink);
    controls->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_pages, 1);
    resize(1000, 700);

    // Connected after the starting value is set, so the grid is filled just once, by the call at
    // the end.
    connect(m_size, &QSpinBox::valueChanged, this, &ContactSheet::fill);
    connect(blink, &QCheckBox::toggled, this, [this](bool on) {
        m_pages->setCurrentIndex(on ? 1 : 0);
        // currentRow() is -1 when nothing is selected; Blink then starts at the first picture.
        if (on)
            showPicture(std::max(0, m_sheet->currentRow()));
        // Moves the focus off the check box, so that the arrow keys reach keyPressEvent() instead
        // of a child widget.
        setFocus();
    });
    connect(m_sheet, &QListWidget::itemDoubleClicked, this, [blink, this](QListWidgetItem *item) {
        m_shown = m_sheet->row(item);
        blink->setChecked(true);
    });
    fill();
}

bool ContactSheet::blinking() const
{
    return m_pages->currentIndex() == 1;
}

void ContactSheet::setBlinking(bool blink)
{
    // Finds the box by the object name given in the constructor, so both must change together.
    // Setting the state it already has does nothing.
    findChild<QCheckBox *>(QStringLiteral("CS_CHB_Blink"))->setChecked(blink);
}

void ContactSheet::setSize(int pixels)
{
    // The spin box limits the value to 64 to 1024 and calls fill() only if it changed.
    m_size->setValue(pixels);
}

void ContactSheet::fill()
{
    const int side = m_size->value();
    m_sheet->clear();
    m_sheet->setIconSize(QSize(side, side));
    // Leaves room below each icon for about four lines of text.
    m_sheet->setGridSize(QSize(side + 16, side + 4 * fontMetrics().height()));
    for (const Picture &picture : std::as_const(m_pictures)) {
        auto *item = new QListWidgetItem(
            QIcon(scaledPicture(picture.path, side)),
            picture.reference ? QStringLiteral("REFERENCE\n") + picture.caption : picture.caption, m_sheet);
        item->setToolTip(picture.path);
        if (picture.reference) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setBackground(QColor(0xd0, 0xe0, 0xff));
        }
    }
    // clear() has also dropped the current row; showPicture() sets it again and redraws the large
    // picture at the new size.
    if (blinking())
        showPicture(m_shown);
}

void ContactSheet::showPicture(int index)
{
    if (m_pictures.isEmpty())
        return;
    // Wraps at both ends: of 5 pictures, index 5 becomes 0 and -1 becomes 4. Adding the count is
    // needed because % keeps the minus sign. The check above rules out dividing by zero.
    m_shown = (index % pictureCount() + pictureCount()) % pictureCount();
    const Picture &picture = m_pictures.at(m_shown);
    // Uses the space there is, but never less than the chosen size: 240 on pages of 980 by 640
    // gives max(240, 600) = 600.
    const int side = std::max(m_size->value(), std::min(m_pages->width(), m_pages->height()) - 40);
    m_large->setPixmap(scaledPicture(picture.path, side));
    // The caption is filled in last, so a %1 within it is left as it is.
    m_caption->setText(QStringLiteral("%1 of %2%3\n%4")
                           .arg(m_shown + 1)
                           .arg(pictureCount())
                           .arg(picture.reference ? QStringLiteral(" (reference)") : QString())
                           .arg(picture.caption));
    m_sheet->setCurrentRow(m_shown);
}

void ContactSheet::keyPressEvent(QKeyEvent *event)
{
    if (blinking()) {
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down || event->key() == Qt::Key_Space) {
            showPicture(m_shown + 1);
            return;
        }
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up) {
            showPicture(m_shown - 1);
            return;
        }
    }
    // Other keys keep their dialog meaning, such as Escape to close.
    QDialog::keyPressEvent(event);
}
