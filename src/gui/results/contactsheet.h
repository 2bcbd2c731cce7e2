#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QListWidget;
class QSpinBox;
class QStackedWidget;

// Many results side by side at one size, each with the values that tell it
// apart; Blink shows them one at a time, the arrow keys stepping through.
class ContactSheet final : public QDialog
{
    Q_OBJECT

public:
    struct Picture
    {
        QString path;
        QString caption; // the differing values
        bool reference = false;
    };

    explicit ContactSheet(const QList<Picture> &pictures, QWidget *parent = nullptr);

    int pictureCount() const { return int(m_pictures.size()); }
    int shown() const { return m_shown; } // the picture Blink shows
    bool blinking() const;
    void setBlinking(bool blink);
    void setSize(int pixels);
    QListWidget *sheet() const { return m_sheet; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();
    void showPicture(int index);

    QList<Picture> m_pictures;
    int m_shown = 0;
    QSpinBox *m_size;
    QStackedWidget *m_pages;
    QListWidget *m_sheet;
    QLabel *m_large;
    QLabel *m_caption;
};
