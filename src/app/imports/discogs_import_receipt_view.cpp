/*
 * Builds the receipt of a saved Discogs import as a title, a save date, a grid of counts and a row
 * of buttons. The constructor creates the widgets with the date and counts still blank, and
 * setReceipt fills them from a DiscogsImportReceipt. The table receiptRows drives the grid, and
 * its index is shared by the grid rows, the object names and m_counts. The buttons are created
 * here but not connected to anything.
 */
#include "app/imports/discogs_import_receipt_view.h"

#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Pairs a row's untranslated title with a pointer to the receipt member it shows, so setReceipt
// needs no case per row.
struct ReceiptRow {
    const char *title;
    qint64 DiscogsImportReceipt::*count;
};

// The order here is the order on screen. Adding a line is enough to get a new row, as the
// constructor and both loops below follow this table.
const ReceiptRow receiptRows[] = {
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Added"), &DiscogsImportReceipt::added },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Linked to existing copies"), &DiscogsImportReceipt::linked },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Updated missing fields"), &DiscogsImportReceipt::updated },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Skipped / unchanged"), &DiscogsImportReceipt::skipped },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Failed edition lookups"), &DiscogsImportReceipt::failedLookups },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Edition details not checked"),
        &DiscogsImportReceipt::uncheckedLookups },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Selected items without a barcode"),
        &DiscogsImportReceipt::missingBarcodes },
    { QT_TRANSLATE_NOOP("DiscogsImportReceiptView", "Selected items without a cover link"),
        &DiscogsImportReceipt::missingCoverLinks },
};

QPushButton *receiptButton(const QString &title, const QString &name, QWidget *parent)
{
    // Without autoDefault(false), a push button inside a dialog could be pressed by the Return
    // key.
    auto *button = named(new QPushButton(title, parent), name, title);
    button->setAutoDefault(false);
    return button;
}

} // namespace

DiscogsImportReceiptView::DiscogsImportReceiptView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"discogs-import-receipt"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(u"checkmark.circle").pixmap(22, 22));
    titleRow->addWidget(symbol);
    QLabel *title = named(plainLabel(tr("Import Saved"), this), u"discogs-import-receipt-title"_s, tr("Import Saved"));
    title->setFont(sheetTitleFont(title->font()));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    m_savedAt = named(plainLabel(QString(), this), u"discogs-import-receipt-date"_s, tr("Saved at"));
    m_savedAt->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_savedAt);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(28);
    m_grid->setVerticalSpacing(10);
    // A fixed-width font gives all digits the same width from row to row.
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int row = 0;
    for (const ReceiptRow &line : receiptRows) {
        const QString text = tr(line.title);
        m_grid->addWidget(plainLabel(text, this), row, 0, Qt::AlignLeft);
        // The object name ends in the row number, so "Added" is discogs-import-receipt-count-0;
        // reordering the table renames the labels.
        QLabel *count = named(plainLabel(QString(), this), u"discogs-import-receipt-count-"_s + QString::number(row),
            text);
        count->setFont(digits);
        m_grid->addWidget(count, row, 1, Qt::AlignLeft);
        // Appended in table order, which lets m_counts[i] stand for receiptRows[i].
        m_counts.append(count);
        ++row;
    }
    // The empty third column takes the spare width and keeps titles and counts together on the
    // left.
    m_grid->setColumnStretch(2, 1);
    column->addLayout(m_grid);

    auto *buttons = new QHBoxLayout;
    m_pause = receiptButton(tr("Pause"), u"discogs-import-receipt-pause"_s, this);
    m_return = receiptButton(tr("Return to Preview"), u"discogs-import-return"_s, this);
    m_retry = receiptButton(tr("Retry Failed Lookups"), u"discogs-import-receipt-retry"_s, this);
    m_newPreview = receiptButton(tr("New Preview"), u"discogs-import-receipt-new-preview"_s, this);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_return);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_newPreview);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

void DiscogsImportReceiptView::setReceipt(const DiscogsImportReceipt &receipt)
{
    m_savedAt->setText(QLocale().toString(receipt.savedAt.toDateTime().toLocalTime(), QLocale::ShortFormat));
    // Reads the member that row i points to; the loop stays inside receiptRows because the
    // constructor adds one label per table row.
    for (qsizetype i = 0; i < m_counts.size(); ++i)
        m_counts[i]->setText(QString::number(receipt.*(receiptRows[i].count)));
}

QString DiscogsImportReceiptView::count(const QString &title) const
{
    for (qsizetype i = 0; i < m_counts.size(); ++i) {
        // Compares translated titles, so the caller must pass the text in the language now in use.
        // A known title gives blank text until setReceipt has run.
        if (tr(receiptRows[i].title) == title)
            return m_counts[i]->text();
    }
    return {};
}

} // namespace sleevebox
