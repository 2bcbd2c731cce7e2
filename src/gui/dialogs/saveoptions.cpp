/*
 * Records in accept, before the dialog closes, whether the session's lines or only a link is
 * wanted.
 */
#include "dialogs/saveoptions.h"

#include "ui_saveoptions.h"

saveOptions::saveOptions(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::saveOptions>())
{
    ui->setupUi(this);
}

saveOptions::~saveOptions() = default;

void saveOptions::accept()
{
    m_contentChoice = !ui->SC_RB_SesAsLink->isChecked();
    QDialog::accept();
}
