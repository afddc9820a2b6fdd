/*
 * Shows a window-modal list of one copy together with the owned copies of the same album, so the
 * user can compare pressings and jump to another one. The constructor builds the fixed header and
 * the scrolling list once; refresh() then rebuilds every row from entries(), at the start and
 * after each change to the model's records. Opening a row hands its id to the browser and accepts
 * the dialog, while the close button rejects it.
 */
#include "app/workspace/related_albums_view.h"

#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/workspace_widgets.h"
#include "core/lookup/edition_display_title.h"
#include "core/lookup/release_country_preference.h"
#include "core/model/related_albums.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

RelatedAlbumsView::RelatedAlbumsView(AppModel &model, const RecordItem &item, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_item(item)
{
    setObjectName(u"copies-and-editions"_s);
    setWindowTitle(tr("Copies and Editions"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(680, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = workspace::plainLabel(tr("Copies and Editions"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    texts->addWidget(title);
    QLabel *album = workspace::plainLabel(item.title(), this);
    QFont bold = album->font();
    bold.setBold(true);
    album->setFont(bold);
    album->setWordWrap(true);
    texts->addWidget(album);
    QLabel *artist = workspace::secondaryLabel(item.artist(), this);
    artist->setWordWrap(true);
    texts->addWidget(artist);
    header->addLayout(texts, 1);
    QToolButton *close = workspace::symbolButton(u"xmark"_s, tr("Close"), this);
    close->setObjectName(u"Close"_s);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(workspace::secondaryLabel(tr("Matching artist and title; the physical pressings may differ."), this));
    column->addWidget(workspace::rowList(this, m_rows, 0, 16, 4), 1);
    // Other kinds of model change are ignored, since each rebuild discards and recreates all the
    // rows.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    // Has to follow rowList() above, which is given m_rows, the layout that refresh() clears and
    // fills.
    refresh();
}

// Puts the dialog's own copy first, then its album mates. The stored version is preferred so that
// edits made while the dialog is open show up; if the copy has left the library, the one passed to
// the constructor stands in, so the list is never empty.
QList<RecordItem> RelatedAlbumsView::entries() const
{
    OwnedCopies &owned = m_model.scan().ownedCopies();
    const RecordItem *stored = owned.record(m_item.id());
    const RecordItem current = stored ? *stored : m_item;
    QList<RecordItem> result { current };
    result.append(owned.sameAlbum(current));
    return result;
}

void RelatedAlbumsView::refresh()
{
    // Also removes the trailing stretch of the previous pass, which would otherwise pile up with
    // each refresh.
    workspace::clearLayout(m_rows);
    for (const RecordItem &entry : entries()) {
        auto *box = new QWidget;
        auto *outer = new QVBoxLayout(box);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(workspace::coverView(m_model, entry, 72, 28, 4, box), 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(5);
        const QString display = editionDisplayTitle(entry);
        QLabel *title = workspace::plainLabel(display, box);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        lines->addWidget(title);
        const QString country = ReleaseCountryPreference::shortName(entry.country());
        // Country and year always take a place in the line, so a copy with neither reads as its
        // format, then "Unknown country", then "Unknown year", parted by dots. The year is
        // dereferenced only once it is known to be set.
        lines->addWidget(workspace::plainLabel(toString(entry.format()) + u" · "_s
                + (country.isEmpty() ? tr("Unknown country") : country) + u" · "_s
                + (entry.releaseYear() ? QString::number(*entry.releaseYear()) : tr("Unknown year")),
            box));
        // Catalog number, label and location are left out when empty, whereas a missing barcode
        // gets its own text below.
        if (!entry.catalogNumber().isEmpty())
            lines->addWidget(workspace::plainLabel(tr("Catalog: %1").arg(entry.catalogNumber()), box));
        if (!entry.label().isEmpty())
            lines->addWidget(workspace::plainLabel(entry.label(), box));
        QLabel *barcode = workspace::plainLabel(entry.barcodeNormalized().isEmpty()
                ? tr("No barcode")
                : tr("Barcode: %1").arg(entry.barcodeNormalized()),
            box);
        // Lets the user select and copy the number with the mouse.
        barcode->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(barcode);
        if (!entry.location().isEmpty())
            lines->addWidget(workspace::secondaryLabel(entry.location(), box));
        row->addLayout(lines, 1);
        // Compared by id, so the mark stays on the right row even when the stored copy differs
        // from m_item. That row gets no Open button.
        if (entry.id() == m_item.id()) {
            auto *mark = new QLabel(box);
            mark->setPixmap(symbolIcon(u"checkmark.circle.fill"_s).pixmap(20, 20));
            mark->setAccessibleName(tr("Current copy"));
            mark->setToolTip(tr("Current copy"));
            mark->setObjectName(u"Current copy"_s);
            row->addWidget(mark, 0, Qt::AlignTop);
        } else {
            auto *open = new QPushButton(tr("Open"), box);
            // The id makes the object name distinct for each copy, where titles and formats may
            // repeat.
            open->setObjectName(u"open-"_s + entry.id().toString(QUuid::WithoutBraces));
            open->setAccessibleName(tr("Open %1, %2, %3").arg(display, toString(entry.format()), entry.barcodeNormalized()));
            // Captures the id by value, because entry refers to a temporary list that is gone by
            // the time of the click.
            connect(open, &QPushButton::clicked, this, [this, id = entry.id()] {
                m_model.browse().openRecordInCollection(id);
                accept();
            });
            row->addWidget(open, 0, Qt::AlignTop);
        }
        outer->addLayout(row);
        auto *line = new QFrame(box);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);
        m_rows->addWidget(box);
    }
    // Takes up the spare height so that a few rows stay together at the top.
    m_rows->addStretch(1);
}

} // namespace sleevebox
