/*
 * Shows one record read-only: a bar of actions above a scrolling page with the cover and title,
 * two columns of details, tracks, credits and links. The constructor builds the bar and an empty
 * scroll area once; rebuild then fills the area from m_record. setRecord stores a changed record
 * and replaces the whole page instead of updating single labels. Most values go through detailRow
 * or amountRow, whose object names let detailValue find a shown value again by its label.
 */
#include "app/inspector/record_detail_view.h"

#include "app/widgets/display_currency_amount.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/inspector_widgets.h"
#include "app/model/app_model.h"
#include "app/widgets/symbol_icons.h"
#include "core/judgement/edition_field.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/pressing_judgement.h"
#include "core/lookup/apple_music_links.h"
#include "core/model/artist_name_preference.h"
#include "core/model/provider_sites.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

using namespace InspectorWidgets;

namespace {

// One labelled value: the label small and secondary over the value, which
// wraps as far as it needs and can be selected.
QWidget *detailRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    // detailValue searches for the names detail, detail-label and detail-value, so they must stay
    // the same here, in amountRow and there.
    row->setObjectName(u"detail"_s);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel *caption = captionLabel(label, row);
    caption->setObjectName(u"detail-label"_s);
    QLabel *text = plainLabel(RecordDetailView::shownValue(value), row);
    text->setObjectName(u"detail-value"_s);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(caption);
    column->addWidget(text);
    // Uses the text as shown, so an empty location is announced as "Location: Not provided" and
    // not as a label with nothing after it.
    row->setAccessibleName(label + u": "_s + text->text());
    return row;
}

// Has the layout and object names of detailRow, but hands the amount, its currency and the model's
// conversion to a widget of its own instead of a finished text. detailValue looks for a QLabel, so
// it can read this row only if the value widget is one.
QWidget *amountRow(
    const QString &label, const std::optional<Decimal> &amount, const QString &currency, CurrencyConversion &conversion,
    QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"detail"_s);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel *caption = captionLabel(label, row);
    caption->setObjectName(u"detail-label"_s);
    auto *value = new DisplayCurrencyAmount(conversion, amount, currency, QObject::tr("Not provided"), row);
    value->setObjectName(u"detail-value"_s);
    column->addWidget(caption);
    column->addWidget(value);
    return row;
}

// The status is worked out from the pressing together with the whole record, so it has to be asked
// for again whenever the record changes; rebuild does that.
QString pressingStatusText(const RecordItem &record)
{
    return toString(PressingJudgement::status(record.pressing(), record));
}

} // namespace

// Trimming only decides whether there is anything to show. " A1 " comes back with its spaces,
// while a value of three spaces becomes "Not provided".
QString RecordDetailView::shownValue(const QString &value)
{
    return value.trimmed().isEmpty() ? tr("Not provided") : value;
}

// Actions that are not set shape the bar: without openInCollection or edit that button is left
// out, and close decides both the heading and how the view ends. rebuild has to come last because
// it works on m_scroll.
RecordDetailView::RecordDetailView(const RecordItem &record, AppModel &model, Actions actions,
    std::optional<QString> physicalAddress, QWidget *parent)
    : QWidget(parent)
    , m_record(record)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_physicalAddress(std::move(physicalAddress))
{
    setObjectName(u"record-detail-view"_s);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel(bar);
    icon->setPixmap(symbolIcon(u"opticaldisc").pixmap(18, 18));
    m_heading = plainLabel(m_actions.close ? tr("Quick View") : tr("Record Details"), bar);
    m_heading->setObjectName(u"record-detail-heading"_s);
    m_heading->setWordWrap(false);
    makeHeadline(m_heading, 1.0);
    row->addWidget(icon);
    row->addWidget(m_heading);
    row->addStretch(1);
    row->addWidget(captionLabel(tr("Read only"), bar));
    if (m_actions.openInCollection) {
        auto *open = new QPushButton(tr("Open in Collection"), bar);
        identify(open, u"record-detail-open-in-collection"_s, tr("Open in Collection"));
        connect(open, &QPushButton::clicked, this, [this] { m_actions.openInCollection(); });
        row->addWidget(open);
    }
    if (m_actions.edit) {
        auto *edit = new QPushButton(tr("Edit"), bar);
        identify(edit, u"record-detail-edit"_s, tr("Edit"));
        connect(edit, &QPushButton::clicked, this, [this] { m_actions.edit(); });
        row->addWidget(edit);
    }
    auto *done = new QPushButton(tr("Done"), bar);
    identify(done, u"record-detail-done"_s, tr("Done"));
    // Shared by Done and Escape. With a close action the host ends the view; otherwise the window
    // around it is closed, which is the view itself when it has no parent.
    const auto finish = [this] {
        if (m_actions.close)
            m_actions.close();
        else
            window()->close();
    };
    connect(done, &QPushButton::clicked, this, finish);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to the time when the focus is in this view or one of its children. The default
    // context would claim the key for the whole window that holds the view.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, finish);
    row->addWidget(done);
    page->addWidget(bar);
    page->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    // Lets the page follow the width of the area, so long values wrap instead of running out of
    // sight.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    page->addWidget(m_scroll, 1);
    rebuild();
}

void RecordDetailView::setRecord(const RecordItem &record, std::optional<QString> physicalAddress)
{
    // An equal record leaves the page alone, which keeps a text selection and saves building
    // everything again. The address is compared separately because it comes beside the record, so
    // a new address alone also rebuilds.
    if (record == m_record && physicalAddress == m_physicalAddress)
        return;
    m_record = record;
    m_physicalAddress = std::move(physicalAddress);
    rebuild();
}

// The label must be given as shown, in the current translation. The first matching row wins, so of
// two credits with the same label only one is found. No match gives a null string, whereas a row
// without a value gives "Not provided".
QString RecordDetailView::detailValue(const QString &label) const
{
    const QList<QWidget *> rows = m_scroll->widget()->findChildren<QWidget *>(u"detail"_s);
    for (QWidget *row : rows) {
        const auto *caption = row->findChild<QLabel *>(u"detail-label"_s);
        const auto *value = row->findChild<QLabel *>(u"detail-value"_s);
        if (caption && value && caption->text() == label)
            return value->text();
    }
    return {};
}

void RecordDetailView::rebuild()
{
    // Read before the swap, because setting a new widget puts the scroll bar back to the top. The
    // first call finds no widget yet and starts at 0.
    const int offset = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    // Has no parent at first; setWidget below takes ownership.
    auto *body = new QWidget;
    body->setObjectName(u"record-detail-body"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(buildIdentity(body));
    column->addWidget(divider(body));
    auto *columns = new QHBoxLayout;
    columns->setSpacing(32);
    // Equal stretch gives both columns the same share of the width. Top alignment keeps the rows
    // of the shorter column together instead of spreading them over the height of the longer one.
    columns->addWidget(buildLeftColumn(body), 1, Qt::AlignTop);
    columns->addWidget(buildRightColumn(body), 1, Qt::AlignTop);
    column->addLayout(columns);
    addTracksAndCredits(column, body);
    addLinks(column, body);
    column->addStretch(1);
    // takeWidget gives up ownership, so the old page must be deleted here. On the first call it
    // returns null, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(body);
    // The scroll bar clamps the value to its range: with an old offset of 900 and a range that now
    // ends at 400, the view lands at 400.
    m_scroll->verticalScrollBar()->setValue(offset);
}

QWidget *RecordDetailView::buildIdentity(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    // The fallback serves the heading and the cover's accessible name, so neither is left without
    // a title.
    const QString title = m_record.title().isEmpty() ? tr("Untitled record") : m_record.title();
    auto *cover = new CoverView(m_model, block);
    cover->setFixedSize(164, 164);
    cover->setFrameStyle({ 64, 6, 0.35 });
    cover->setObjectName(u"record-detail-cover"_s);
    cover->setRecord(m_record, m_model.servicesEnabled());
    cover->setAccessibleName(u"Cover for "_s + title);
    row->addWidget(cover, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(10);
    QLabel *heading = plainLabel(title, block);
    heading->setObjectName(u"record-details-title"_s);
    makeHeadline(heading, 1.6);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // This is the effective name, which can differ from the credited artist; the left column lists
    // the credit when a name preference exists.
    const QString artist = ArtistNamePreference::effectiveArtistName(m_record);
    QLabel *artistLine = plainLabel(artist.isEmpty() ? tr("Unknown artist") : artist, block);
    artistLine->setObjectName(u"record-detail-artist"_s);
    QFont larger = artistLine->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    artistLine->setFont(larger);
    makeSecondary(artistLine);
    // The format always leads. Year and country join only when they are set, so a record without
    // them shows the format alone, with no stray dots.
    QStringList summary { toString(m_record.format()) };
    if (m_record.releaseYear())
        summary.append(QString::number(*m_record.releaseYear()));
    if (!m_record.country().isEmpty())
        summary.append(EditionFields::displayValue(EditionField::country, m_record));
    QLabel *summaryLine = plainLabel(summary.join(u" · "_s), block);
    summaryLine->setObjectName(u"record-detail-summary"_s);
    makeSecondary(summaryLine);
    lines->addWidget(heading);
    lines->addWidget(artistLine);
    lines->addWidget(summaryLine);
    lines->addWidget(
        captionLabel(tr("Saved edition metadata. A linked source does not verify a physical pressing."), block));
    lines->addStretch(1);
    row->addLayout(lines, 1);
    return block;
}

QWidget *RecordDetailView::buildLeftColumn(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const auto add = [&](const QString &label, const QString &value) { column->addWidget(detailRow(label, value, block)); };
    column->addWidget(sectionTitle(tr("Edition"), u"square.stack"_s, block));
    // These rows appear only for a record with a name preference. A preference that does not apply
    // to the record is still listed, marked as inactive.
    if (const auto &preference = m_record.artistNamePreference()) {
        add(tr("Credited artist"), m_record.artist());
        add(tr("Preferred artist name"),
            preference->name() + (preference->applies(m_record) ? QString() : tr(" (inactive)")));
        // The credit noted in the preference is worth a row only when the record's artist now
        // reads differently.
        if (preference->creditedArtist() != m_record.artist())
            add(tr("Credit at name review"), preference->creditedArtist());
    }
    add(tr("Sort name"), m_record.effectiveArtistSortName());
    const MusicMetadata &music = m_record.music();
    // A missing year is passed on as an empty string, which detailRow turns into "Not provided";
    // the optional values further down work the same way.
    add(tr("Original album year"), music.originalYear() ? QString::number(*music.originalYear()) : QString());
    // Joins both lists in one go, genres first: "Rock" and "Punk" give "Rock · Punk", and a
    // missing list leaves no separator behind.
    add(tr("Genres / Styles"), (music.genres() + music.styles()).join(u" · "_s));
    if (m_record.format() == MediaFormat::vinyl) {
        // Collecting the known parts first keeps the slash out when only the size or only the
        // speed is known. With neither, the row shows "Not provided".
        QStringList sizeSpeed;
        if (music.vinylSize())
            sizeSpeed.append(toString(*music.vinylSize()));
        if (music.vinylSpeed())
            sizeSpeed.append(toString(*music.vinylSpeed()));
        add(tr("Size / Speed"), sizeSpeed.join(u" / "_s));
    }
    // The order here is the order of the rows. The values come from EditionFields, as the country
    // in the summary line does, so both places show it alike.
    const std::pair<EditionField, QString> fields[] = {
        { EditionField::catalogNumber, tr("Catalog number") },
        { EditionField::country, tr("Country") },
        { EditionField::year, tr("Year") },
        { EditionField::label, tr("Label") },
        { EditionField::format, tr("Format") },
    };
    for (const auto &[field, label] : fields)
        add(label, EditionFields::displayValue(field, m_record));
    add(tr("Barcode"), m_record.barcodeNormalized());
    // The original barcode gets a row only when it says something the normalised one does not.
    if (!m_record.barcodeOriginal().isEmpty() && m_record.barcodeOriginal() != m_record.barcodeNormalized())
        add(tr("Original barcode"), m_record.barcodeOriginal());
    add(tr("Edition notes"), m_record.editionNotes());
    column->addWidget(divider(block));
    QWidget *linked = sectionTitle(tr("Linked Releases"), u"link"_s, block);
    linked->setToolTip(tr("Saved release references, not field-by-field provenance. Edition fields may include "
                          "your edits or mixed sources."));
    column->addWidget(linked);

    // Empty when safeHTTPS does not accept the stored address. Such an address counts as no source
    // in the test below and gets no link at the end.
    const auto source = EditionSourceLinks::safeHTTPS(m_record.sourceURL());
    if (!m_record.discogsReleaseID() && !m_record.musicBrainzReleaseID() && !source) {
        QLabel *none = plainLabel(tr("No linked source"), block);
        none->setObjectName(u"record-detail-no-source"_s);
        makeSecondary(none);
        column->addWidget(none);
    }
    const auto link = [&](const QString &identifier, const QString &title, const QUrl &url) {
        QLabel *label = linkLabel(identifier, block);
        setLink(label, title, url);
        column->addWidget(label);
    };
    if (const auto id = m_record.discogsReleaseID()) {
        add(tr("Discogs release"), QString::number(*id));
        const QUrl page = ProviderSites::page(ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(*id));
        // The row above shows the number whatever it is, but a link needs an id of at least 1 and
        // a valid page, so an id of 0 is listed without one.
        if (*id >= 1 && page.isValid())
            link(u"record-detail-discogs-link"_s, tr("Data provided by Discogs"), page);
    }
    if (const auto &id = m_record.musicBrainzReleaseID())
        add(tr("MusicBrainz release"), *id);
    // Decided apart from the row above, so the release id can stand there without a link.
    if (const auto page = EditionSourceLinks::additionalMusicBrainzRelease(m_record))
        link(u"record-detail-musicbrainz-link"_s, tr("View on MusicBrainz"), *page);
    if (source)
        link(u"record-detail-source-link"_s, tr("Open saved source"), *source);
    return block;
}

QWidget *RecordDetailView::buildRightColumn(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const auto add = [&](const QString &label, const QString &value) { column->addWidget(detailRow(label, value, block)); };
    // Amounts need the model's currency conversion, which is why they do not go through add.
    const auto amount = [&](const QString &label, const std::optional<Decimal> &value, const QString &currency) {
        column->addWidget(amountRow(label, value, currency, m_model.currencyConversion(), block));
    };
    column->addWidget(sectionTitle(tr("Your Copy"), u"person.crop.square"_s, block));
    add(tr("Media / Sleeve"), toString(m_record.condition()) + u" / "_s + toString(m_record.sleeveCondition()));
    add(tr("Location"), m_record.location());
    // No address at all leaves the row out, while an address that is present but blank shows "Not
    // provided".
    if (m_physicalAddress)
        add(tr("Storage address"), *m_physicalAddress);
    // Takes the effective currency, the same one the inspector's purchaseCurrency binding reads,
    // so both places name the same currency for a copy.
    amount(tr("Paid"), m_record.purchasePrice(), m_record.effectivePurchaseCurrency());
    add(tr("Matrix / Runout"), m_record.matrixRunout());
    add(tr("Pressing identification"), pressingStatusText(m_record));
    // Inscriptions and comparison notes are left out when empty, while the identification status
    // above always has its row.
    if (!m_record.pressing().observations().isEmpty())
        add(tr("Observed inscriptions"), PressingJudgement::summary(m_record.pressing()));
    if (!m_record.pressing().notes().isEmpty())
        add(tr("Physical comparison"), m_record.pressing().notes());
    add(tr("Vinyl color"), m_record.vinylColor());
    // A stored count of 0 shows as "0"; only a missing count becomes "Not provided".
    add(tr("Record count"), m_record.recordCount() ? QString::number(*m_record.recordCount()) : QString());
    add(tr("Tags"), m_record.tags().join(u" · "_s));
    add(tr("Notes"), m_record.notes());
    if (!m_record.photos().isEmpty()) {
        // The photos view arrives with the covers and photos area.
        auto *photos = new QPushButton(symbolIcon(u"photo.stack"),
            u"Extra Photos ("_s + QString::number(m_record.photos().size()) + u')', block);
        identify(photos, u"record-detail-photos"_s, photos->text());
        photos->setEnabled(false);
        column->addWidget(photos, 0, Qt::AlignLeft);
    }
    column->addWidget(divider(block));
    column->addWidget(sectionTitle(tr("Stored Value"), u"chart.bar"_s, block));
    const PriceRange &value = m_record.value();
    // The three amounts share the one currency of the price range, and each may be missing on its
    // own.
    amount(tr("Low"), value.low, value.currency);
    amount(tr("Median"), value.median, value.currency);
    amount(tr("High"), value.high, value.currency);
    add(tr("Value source"), value.source ? toString(*value.source) : QString());
    // Unlike the source, which keeps its row when it is missing, the time of the last check is
    // left out altogether.
    if (value.checkedAt)
        add(tr("Last checked"), dateText(*value.checkedAt, true));
    add(tr("Added"), dateText(m_record.createdAt(), false));
    add(tr("Updated"), dateText(m_record.updatedAt(), true));
    return block;
}

// Tracks and credits are tested separately, and an empty list leaves out its title as well. They
// go below the two columns so that they can use the full width of the page.
void RecordDetailView::addTracksAndCredits(QVBoxLayout *body, QWidget *parent)
{
    const MusicMetadata &music = m_record.music();
    if (!music.tracks().isEmpty()) {
        body->addWidget(divider(parent));
        body->addWidget(sectionTitle(tr("Tracks"), u"music.note.list"_s, parent));
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        // The minimum width keeps the titles starting at the same place when all positions are
        // short, and the stretch on the next column pushes the durations to the right edge.
        grid->setColumnMinimumWidth(0, 68);
        grid->setColumnStretch(1, 1);
        int row = 0;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (const RecordTrack &track : music.tracks()) {
            // Disc and position form one cell: disc 2 with position "A1" reads "2:A1". The
            // fixed-width font lines these up from row to row, as it does the durations.
            QLabel *place = plainLabel(QString::number(track.disc) + u':' + track.position, parent);
            place->setFont(mono);
            QLabel *title = plainLabel(track.title, parent);
            title->setObjectName(u"record-detail-track"_s);
            // Headings stay in the same grid as ordinary tracks, so the list keeps its order and
            // only the weight sets them apart.
            if (track.isHeading) {
                QFont bold = title->font();
                bold.setBold(true);
                title->setFont(bold);
            }
            QLabel *duration = plainLabel(track.durationText(), parent);
            duration->setFont(mono);
            makeSecondary(duration);
            grid->addWidget(place, row, 0, Qt::AlignTop);
            grid->addWidget(title, row, 1, Qt::AlignTop);
            grid->addWidget(duration, row, 2, Qt::AlignTop | Qt::AlignRight);
            ++row;
        }
        body->addLayout(grid);
    }
    const QList<MusicCredit> credits = music.allCredits();
    if (!credits.isEmpty()) {
        body->addWidget(sectionTitle(tr("Credits"), u"person.2"_s, parent));
        for (const MusicCredit &credit : credits) {
            // The role "Producer" with the scope "A1" becomes "Producer · A1"; without a scope the
            // role stands alone. The rows are ordinary detail rows, so detailValue can find a
            // credit by this label.
            const QString label = credit.scope.isEmpty() ? credit.role : credit.role + u" · "_s + credit.scope;
            body->addWidget(detailRow(label, credit.name, parent));
        }
    }
}

void RecordDetailView::addLinks(QVBoxLayout *body, QWidget *parent)
{
    if (const auto url = m_record.music().sourceURL()) {
        QLabel *source = linkLabel(u"record-detail-music-source"_s, parent);
        // The text names where the music data came from: Discogs gets its data notice, and any
        // other source reads "MusicBrainz".
        setLink(source, m_record.music().source() == LookupSource::discogs ? tr("Data provided by Discogs") : u"MusicBrainz"_s,
            *url);
        body->addWidget(source);
    }
    QLabel *appleMusic = linkLabel(u"record-detail-apple-music"_s, parent);
    // Added for every record, linked or not. The search uses the artist as credited, not the
    // effective name shown at the top of the page.
    setLink(appleMusic, tr("Find on Apple Music"),
        AppleMusicLinks::search(m_record.artist(), m_record.title(), AppleMusicLinks::region()));
    body->addWidget(appleMusic);
}

} // namespace sleevebox
