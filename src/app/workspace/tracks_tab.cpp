/*
 * Shows the draft's tracks either as reading rows or as rows of input fields, and writes each edit
 * back through the workspace state. Data flows one way at a time: refresh() copies the draft into
 * the widgets, and the widgets' signals change the draft through editDraft(). refresh() rebuilds
 * the rows only when their number, the mode or the tracks being read differ from what was last
 * built; otherwise it updates the edit rows in place, which keeps the focus and cursor of a field
 * in use. Rows know their track only by its index in the list.
 */
#include "app/workspace/tracks_tab.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"
#include "app/workspace/music_source_menu.h"
#include "app/workspace/record_workspace_state.h"
#include "core/lookup/apple_music_links.h"
#include "core/model/music_connections.h"
#include "core/values/tag_normalizer.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Reads the number in the default locale, the one numberText() writes in, so shown text reads back
// as the same value: under US English 1234 shows as "1,234" and parses to 1234 again. Empty text
// or text such as "3:30" gives nothing.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString numberText(std::optional<qint64> value)
{
    return value ? QLocale().toString(*value) : QString();
}

void setTextKeepingFocus(QLineEdit *field, const QString &text)
{
    // A field being typed in keeps what the user typed (it is the draft already).
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

} // namespace

TracksTab::TracksTab(RecordWorkspaceState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    workspace::name(this, u"tracks-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    m_count = workspace::secondaryLabel({}, this);
    workspace::name(m_count, u"track-count"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    m_pencil = workspace::symbolButton(u"pencil"_s, tr("Edit track list"), this);
    m_pencil->setObjectName(u"Edit track list"_s);
    m_pencil->setCheckable(true);
    // This fires on a click and on setChecked() alike, which is why refresh() blocks the button's
    // signals while it sets the state.
    connect(m_pencil, &QToolButton::toggled, this, [this](bool on) { m_state.setEditingTracks(on); });
    header->addWidget(m_pencil);
    m_add = new QPushButton(symbolIcon(u"plus"_s), tr("Add Track"), this);
    workspace::name(m_add, u"Add Track"_s);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The whole list is copied, extended and set again, as in the other edits here. The new
        // track goes last, on disc 1, with a position counted from the length of the list: after
        // 12 entries it gets "13".
        m_state.editDraft([](MusicMetadata &music) {
            QList<RecordTrack> tracks = music.tracks();
            RecordTrack track;
            track.disc = 1;
            track.position = QString::number(tracks.size() + 1);
            tracks.append(track);
            music.setTracks(tracks);
        });
    });
    header->addWidget(m_add);
    column->addLayout(header);

    m_empty = new EmptyMetadataView(state, tr("No Track List"), u"music.note.list"_s, this);
    column->addWidget(m_empty, 1);
    m_scroll = workspace::rowList(this, m_rows, 8, 8);
    m_list = m_scroll->widget();
    column->addWidget(m_scroll, 1);
    // This has to come last: refresh() uses the count label, both buttons, the empty view and the
    // scroll area, and rebuild() fills m_rows with children of m_list.
    refresh();
}

// Applies one field's change to the track at `index` in the draft as it is now, not as it was when
// the row was built. The edit runs on a copy of the list, which then replaces the draft's list.
void TracksTab::editTrack(qsizetype index, const std::function<void(RecordTrack &)> &edit)
{
    m_state.editDraft([&](MusicMetadata &music) {
        QList<RecordTrack> tracks = music.tracks();
        // A stale row (the list shrank meanwhile) writes nothing.
        if (index < 0 || index >= tracks.size())
            return;
        edit(tracks[index]);
        music.setTracks(tracks);
    });
}

void TracksTab::refresh()
{
    const QList<RecordTrack> &tracks = m_state.draft().tracks();
    // Headings are list entries but not tracks, so the count leaves them out: 12 entries with 2
    // headings show as 10 tracks.
    const qsizetype playable
        = std::count_if(tracks.begin(), tracks.end(), [](const RecordTrack &t) { return !t.isHeading; });
    m_count->setText(tr("%n tracks", nullptr, int(playable)));
    const bool editing = m_state.editingTracks();
    {
        // Without the blocker, setChecked() would emit toggled and call setEditingTracks() from
        // within a refresh.
        const QSignalBlocker block(m_pencil);
        m_pencil->setChecked(editing);
    }
    m_add->setVisible(editing);
    m_empty->setVisible(tracks.isEmpty());
    m_scroll->setVisible(!tracks.isEmpty());
    m_empty->refresh();
    // While editing, changed track contents alone do not rebuild, since that would replace the
    // field being typed in. Adding a track changes the count from 12 to 13 and rebuilds; moving
    // one keeps 12 and only refills the fields. In reading mode with nothing changed the loop
    // still runs, but updateEditRow() returns at once because there are no edit rows.
    if (tracks.size() != m_builtCount || editing != m_builtEditing || (!editing && tracks != m_builtTracks))
        rebuild();
    else
        for (qsizetype i = 0; i < tracks.size(); ++i)
            updateEditRow(i, tracks.at(i));
}

void TracksTab::rebuild()
{
    const QList<RecordTrack> &tracks = m_state.draft().tracks();
    const bool editing = m_state.editingTracks();
    // Recorded before the rows are made, because readingRow() and editRow() take their tracks from
    // m_builtTracks. In-place updates while editing do not renew this copy; leaving the edit mode
    // changes m_builtEditing, so the next refresh() comes through here and copies the tracks
    // afresh.
    m_builtCount = tracks.size();
    m_builtEditing = editing;
    m_builtTracks = tracks;
    // Cleared together with the layout, so that no entry points at a row of the previous build and
    // the appended entries count from 0 again.
    m_editRows.clear();
    workspace::clearLayout(m_rows);
    if (editing) {
        auto *header = new QWidget(m_list);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // A width of 0 means the caption stretches. The fixed widths and the spacing of 10 repeat
        // those in editRow(), so each caption stands above its field; change them in both places.
        const auto caption = [&](const QString &text, int width) {
            QLabel *label = workspace::secondaryLabel(text, header);
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            label->setFont(font);
            if (width > 0)
                label->setFixedWidth(width);
            row->addWidget(label, width > 0 ? 0 : 1);
        };
        caption(tr("Disc"), 44);
        caption(tr("Position"), 58);
        caption(tr("Title"), 0);
        caption(tr("Seconds"), 66);
        // Takes up the room of the heading box and the two buttons, which have no caption, so that
        // the stretching title caption ends about where the title field does.
        row->addSpacing(156);
        m_rows->addWidget(header);
    }
    for (qsizetype i = 0; i < tracks.size(); ++i)
        m_rows->addWidget(editing ? editRow(i) : readingRow(i));
    // The stretch takes up the spare height below, so a short list stays at the top instead of
    // spreading out.
    m_rows->addStretch(1);
}

QWidget *TracksTab::readingRow(qsizetype index)
{
    const RecordTrack &track = m_builtTracks.at(index);
    auto *box = new QWidget(m_list);
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 10, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QLabel *place = workspace::secondaryLabel(QString::number(track.disc) + u':' + track.position, box);
    place->setFont(mono);
    place->setFixedWidth(64);
    row->addWidget(place, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    QLabel *title = workspace::plainLabel(track.title, box);
    QFont titleFont = title->font();
    titleFont.setWeight(track.isHeading ? QFont::Bold : QFont::Medium);
    title->setFont(titleFont);
    title->setWordWrap(true);
    texts->addWidget(title);
    // Reading rows list only the credited names; the roles are shown in the edit rows. A track
    // without credits gets no label at all, so it leaves no gap.
    if (!track.credits.isEmpty()) {
        QStringList names;
        for (const MusicCredit &credit : track.credits)
            names.append(credit.name);
        QLabel *credits = workspace::secondaryLabel(TagNormalizer::normalized(names).join(u", "_s), box);
        QFont small = credits->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        credits->setFont(small);
        credits->setWordWrap(true);
        texts->addWidget(credits);
    }
    row->addLayout(texts, 1);
    QLabel *duration = workspace::secondaryLabel(track.durationText(), box);
    duration->setFont(mono);
    row->addWidget(duration, 0, Qt::AlignTop);
    QToolButton *link = workspace::symbolButton(u"music.note"_s, tr("Find track on Apple Music"), box);
    link->setAccessibleName(tr("Find %1 on Apple Music").arg(track.title));
    const QUrl url
        = AppleMusicLinks::search(m_state.record().artist(), track.title, AppleMusicLinks::region());
    // The URL is captured by value because `track` refers into m_builtTracks, which the next
    // rebuild replaces. The button is its own context object, so the connection ends with it.
    connect(link, &QToolButton::clicked, link, [url] { workspace::openLink(url); });
    row->addWidget(link, 0, Qt::AlignTop);
    outer->addLayout(row);
    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addSpacing(10);
    outer->addWidget(divider);
    return box;
}

QWidget *TracksTab::editRow(qsizetype index)
{
    auto *box = new QWidget(m_list);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);
    EditRow fields;
    const QString number = QString::number(index + 1);

    fields.disc = new QLineEdit(box);
    fields.disc->setPlaceholderText(tr("Disc"));
    fields.disc->setFixedWidth(44);
    fields.disc->setAccessibleName(tr("Disc number, track %1").arg(number));
    // textEdited is emitted for typing but not for setText(), so filling the field from the draft
    // does not write back to the draft.
    connect(fields.disc, &QLineEdit::textEdited, this, [this, index](const QString &text) {
        const auto disc = wholeNumber(text);
        // A disc number always has a value, so cleared or unreadable text leaves the track's last
        // one: clearing "2" keeps disc 2 until another number is typed.
        editTrack(index, [&](RecordTrack &track) {
            if (disc)
                track.disc = *disc;
        });
    });
    row->addWidget(fields.disc, 0, Qt::AlignTop);

    fields.position = new QLineEdit(box);
    fields.position->setPlaceholderText(tr("Position"));
    fields.position->setFixedWidth(58);
    fields.position->setAccessibleName(tr("Position, track %1").arg(number));
    connect(fields.position, &QLineEdit::textEdited, this,
        [this, index](const QString &text) { editTrack(index, [&](RecordTrack &track) { track.position = text; }); });
    row->addWidget(fields.position, 0, Qt::AlignTop);

    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(4);
    fields.title = new QLineEdit(box);
    fields.title->setPlaceholderText(tr("Track title"));
    fields.title->setAccessibleName(tr("Track title"));
    connect(fields.title, &QLineEdit::textEdited, this,
        [this, index](const QString &text) { editTrack(index, [&](RecordTrack &track) { track.title = text; }); });
    // A wrapped credit line below must not squeeze the field.
    fields.title->setMinimumHeight(fields.title->sizeHint().height());
    titleColumn->addWidget(fields.title);
    fields.credits = workspace::secondaryLabel({}, box);
    // Wrapped labels report no height for their width inside a scrolled list;
    // the row would then squeeze the field above.
    fields.credits->setWordWrap(false);
    QFont small = fields.credits->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    fields.credits->setFont(small);
    titleColumn->addWidget(fields.credits);
    row->addLayout(titleColumn, 1);

    fields.seconds = new QLineEdit(box);
    fields.seconds->setPlaceholderText(tr("Seconds"));
    fields.seconds->setFixedWidth(66);
    fields.seconds->setAccessibleName(tr("Duration in seconds, track %1").arg(number));
    connect(fields.seconds, &QLineEdit::textEdited, this, [this, index](const QString &text) {
        // Unlike the disc, the duration may be absent, so clearing the field or typing something
        // that is no whole number removes the track's duration.
        const auto seconds = wholeNumber(text);
        editTrack(index, [&](RecordTrack &track) { track.durationSeconds = seconds; });
    });
    row->addWidget(fields.seconds, 0, Qt::AlignTop);

    fields.heading = new QCheckBox(tr("Heading"), box);
    connect(fields.heading, &QCheckBox::toggled, this,
        [this, index](bool on) { editTrack(index, [&](RecordTrack &track) { track.isHeading = on; }); });
    row->addWidget(fields.heading, 0, Qt::AlignTop);

    fields.up = workspace::symbolButton(u"arrow.up"_s, tr("Move track up"), box);
    // The first row has nothing above it. This needs no update after a move, because rows stay in
    // place and only their contents change.
    fields.up->setEnabled(index > 0);
    connect(fields.up, &QToolButton::clicked, this, [this, index] {
        m_state.editDraft([&](MusicMetadata &music) {
            QList<RecordTrack> tracks = music.tracks();
            // Checked against the current list, as the row may be older than it. Index 2 swaps
            // with 1; when the row no longer matches an entry, the list is set back unchanged.
            if (index >= 1 && index < tracks.size())
                tracks.swapItemsAt(index, index - 1);
            music.setTracks(tracks);
        });
    });
    row->addWidget(fields.up, 0, Qt::AlignTop);
    QToolButton *remove = workspace::symbolButton(u"minus.circle"_s, tr("Remove track"), box);
    connect(remove, &QToolButton::clicked, this, [this, index] {
        m_state.editDraft([&](MusicMetadata &music) {
            QList<RecordTrack> tracks = music.tracks();
            // Only the upper end needs a check, since rebuild() numbers the rows from 0. Removing
            // an entry shortens the list, so the next refresh() rebuilds the rows with new
            // indexes.
            if (index < tracks.size())
                tracks.removeAt(index);
            music.setTracks(tracks);
        });
    });
    row->addWidget(remove, 0, Qt::AlignTop);
    // Has to come before updateEditRow(), which finds the fields through m_editRows. rebuild()
    // makes the rows in order from 0, so the entry's place in this list equals `index`.
    m_editRows.append(fields);
    updateEditRow(index, m_builtTracks.at(index));
    // Measured after the row is filled, so the height includes the credit line when there is one
    // and leaves it out when it is hidden.
    box->setMinimumHeight(box->sizeHint().height());
    return box;
}

void TracksTab::updateEditRow(qsizetype index, const RecordTrack &track)
{
    // Also covers the reading mode, where m_editRows is empty and refresh() still calls this for
    // each track.
    if (index >= m_editRows.size())
        return;
    const EditRow &fields = m_editRows.at(index);
    setTextKeepingFocus(fields.disc, numberText(track.disc));
    setTextKeepingFocus(fields.position, track.position);
    setTextKeepingFocus(fields.title, track.title);
    QFont font = fields.title->font();
    font.setBold(track.isHeading);
    fields.title->setFont(font);
    // An unreadable or cleared entry stays as typed while the field has focus.
    if (!fields.seconds->hasFocus())
        setTextKeepingFocus(fields.seconds, numberText(track.durationSeconds));
    fields.seconds->setToolTip(track.durationText());
    {
        // Unlike textEdited, toggled is also emitted when code changes the box; unblocked, showing
        // a changed draft here would start another edit of the draft.
        const QSignalBlocker block(fields.heading);
        fields.heading->setChecked(track.isHeading);
    }
    QStringList credits;
    for (const MusicCredit &credit : track.credits)
        credits.append(credit.name + u" ("_s + credit.role + u')');
    // Each credit shows with its role, as "Name (role)". The label is only for reading; nothing
    // here edits credits.
    fields.credits->setText(credits.join(u", "_s));
    fields.credits->setVisible(!credits.isEmpty());
}

} // namespace sleevebox
