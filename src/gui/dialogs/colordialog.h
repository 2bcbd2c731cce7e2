#pragma once

#include "session/commandsettings.h"

#include <QColor>
#include <QDialog>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui {
class ColorDialog;
}

// Colours as the swatches paint them; a colour the settings could not make
// sense of stays in the list, as an invalid colour.
QMap<QString, QColor> toQColors(const QMap<QString, NamedColor> &colors);

// Picks one of the named colours. It is built once and reused, so the last
// pick is still ticked the next time it opens.
class ColorDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ColorDialog(const QMap<QString, QColor> &colors, QWidget *parent = nullptr);
    ~ColorDialog() override;

    QString selectedName() const { return m_selectedName; }
    QColor selectedColor() const { return m_selectedColor; }

public Q_SLOTS:
    int colorSelected(const QString &k, const QColor &c);

private:
    QMap<QString, QColor> m_colors;
    QString m_selectedName;
    QColor m_selectedColor;
    int m_lastIndex = -1;
    std::unique_ptr<Ui::ColorDialog> ui;
};
