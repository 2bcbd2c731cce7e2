#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A colour swatch that reports clicks and ticks itself when selected.
class SelectableLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit SelectableLabel(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    explicit SelectableLabel(const QString &text, QWidget *parent = nullptr, Qt::WindowFlags f = {});

    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    // Half the brightness of the complementary colour, so the tick shows on
    // light and dark swatches alike; it keeps the swatch's transparency.
    static QColor tickColor(const QColor &swatch);

Q_SIGNALS:
    void LabelSelected(const QString &name, const QColor &color);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = QColor(255, 255, 255);
    QString m_name;
    int m_index = -1;
    bool m_selected = false;
};
