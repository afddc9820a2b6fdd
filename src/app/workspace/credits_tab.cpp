/*
 * Shows a draft's release credits as text or as editable fields, with the credits of its tracks
 * listed underneath. Edits never change widgets directly: the handlers write to the draft through
 * m_state.editDraft(), and refresh() then brings the widgets in line with it. refresh() decides
 * between two paths, a full rebuild() when the set of rows may differ and an in-place update of
 * the fields when it does not. m_built, m_builtCount and m_builtEditing record what the rows
 * currently show and drive that choice. Nothing here listens to the state, so refresh() has to be
 * called after the draft or the editing mode changes.
 */
#include "app/workspace/credits_tab.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"
#include "app/workspace/music_source_menu.h"
#include "app/workspace/record_workspace_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Flattens the credits of all tracks into one list in track order. Repeats are kept, so a
// performer credited on three tracks appears three times.
QList<MusicCredit> trackCredits(const MusicMetadata &music)
{
    QList<MusicCredit> credits;
    for (const RecordTrack &track : music.tracks())
        credits.append(track.credits);
    return credits;
}

} // namespace

CreditsTab::CreditsTab(RecordWorkspaceState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    workspace::name(this, u"credits-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    QLabel *title = workspace::plainLabel(tr("Performers, composers and production"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    m_pencil = workspace::symbolButton(u"pencil"_s, tr("Edit credits"), this);
    m_pencil->setObjectName(u"Edit credits"_s);
    m_pencil->setCheckable(true);
    // The button only reports the mode to the state; the rows switch when refresh() reads it back.
    connect(m_pencil, &QToolButton::toggled, this, [this](bool on) { m_state.setEditingCredits(on); });
    header->addWidget(m_pencil);
    m_add = new QPushButton(symbolIcon(u"plus"_s), tr("Add Credit"), this);
    workspace::name(m_add, u"Add Credit"_s);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The new credit goes to the end with its role already filled in. The larger count makes
        // the next refresh() rebuild, which gives the credit its row of fields.
        m_state.editDraft([](MusicMetadata &music) {
            QList<MusicCredit> credits = music.credits();
            credits.append(MusicCredit { {}, u"Performer"_s, std::nullopt, std::nullopt, {} });
            music.setCredits(credits);
        });
    });
    header->addWidget(m_add);
    column->addLayout(header);
    // The empty view and the list share the same place and stretch; refresh() shows exactly one of
    // them.
    m_empty = new EmptyMetadataView(state, tr("No Credits Saved"), u"person.2"_s, this);
    column->addWidget(m_empty, 1);
    m_scroll = workspace::rowList(this, m_rows, 8, 10);
    m_list = m_scroll->widget();
    column->addWidget(m_scroll, 1);
    // This has to come last, because refresh() uses the widgets and the row layout created above.
    refresh();
}

// Changes one release credit by copying the list, running the edit on the copy and storing it
// back. An index outside the list returns before setCredits(), so a row that has outlived its
// credit changes nothing.
void CreditsTab::editCredit(qsizetype index, const std::function<void(MusicCredit &)> &edit)
{
    m_state.editDraft([&](MusicMetadata &music) {
        QList<MusicCredit> credits = music.credits();
        if (index < 0 || index >= credits.size())
            return;
        edit(credits[index]);
        music.setCredits(credits);
    });
}

void CreditsTab::refresh()
{
    const MusicMetadata &draft = m_state.draft();
    const bool editing = m_state.editingCredits();
    {
        // Without the blocker, setChecked() would emit toggled when the mode differs and send the
        // state's own value back to it as if the user had pressed the button.
        const QSignalBlocker block(m_pencil);
        m_pencil->setChecked(editing);
    }
    m_add->setVisible(editing);
    // Track credits count too: a draft with no release credits but one credited track still shows
    // the list.
    const bool empty = draft.credits().isEmpty() && trackCredits(draft).isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    m_empty->refresh();
    // m_builtCount starts at -1, so the first call always rebuilds. Changed credit text forces a
    // rebuild only when reading; while editing, it would destroy the field being typed in, so only
    // a new count, mode or track list does.
    if (draft.credits().size() != m_builtCount || editing != m_builtEditing
        || draft.tracks() != m_built.tracks() || (!editing && draft.credits() != m_built.credits())) {
        rebuild();
        return;
    }
    // Same rows: fields not being typed in follow the draft.
    for (qsizetype i = 0; i < m_editRows.size() && i < draft.credits().size(); ++i) {
        const MusicCredit &credit = draft.credits().at(i);
        const EditRow &row = m_editRows.at(i);
        // setText() moves the cursor and drops the undo history, so it is skipped for the focused
        // field and for text that already matches.
        for (const auto &[field, text] : { std::pair { row.name, credit.name }, std::pair { row.role, credit.role },
                 std::pair { row.scope, credit.scope } })
            if (!field->hasFocus() && field->text() != text)
                field->setText(text);
    }
    m_built = draft;
}

void CreditsTab::rebuild()
{
    const MusicMetadata &draft = m_state.draft();
    const bool editing = m_state.editingCredits();
    // The record of what is shown is taken before the rows are made, so that the next refresh()
    // compares against this draft.
    m_built = draft;
    m_builtCount = draft.credits().size();
    m_builtEditing = editing;
    // These are plain pointers to fields that are about to be removed, so they must go together
    // with the layout's contents.
    m_editRows.clear();
    workspace::clearLayout(m_rows);
    for (qsizetype i = 0; i < draft.credits().size(); ++i) {
        const MusicCredit &credit = draft.credits().at(i);
        auto *box = new QWidget(m_list);
        if (editing) {
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            EditRow fields;
            // Makes one field of the row and binds it to credit i through write, which stores the
            // typed text in the right member. The handler keeps i and write by value because it
            // runs long after this loop has ended.
            const auto field = [&](const QString &placeholder, const QString &text, auto write) {
                auto *edit = new QLineEdit(text, box);
                edit->setPlaceholderText(placeholder);
                edit->setAccessibleName(placeholder);
                // textEdited fires for typing but not for setText(), so the updates made by
                // refresh() are not written back to the draft.
                connect(edit, &QLineEdit::textEdited, this,
                    [this, i, write](const QString &typed) { editCredit(i, [&](MusicCredit &c) { write(c, typed); }); });
                row->addWidget(edit, 1);
                return edit;
            };
            // A renamed credit no longer names the provider's artist.
            fields.name = field(tr("Name"), credit.name, [](MusicCredit &c, const QString &t) {
                c.name = t;
                // The first typed character already clears both, and typing the old name again
                // does not bring them back. creditName() then shows plain text instead of a link.
                c.artistID.reset();
                c.source.reset();
            });
            fields.role = field(tr("Role"), credit.role, [](MusicCredit &c, const QString &t) { c.role = t; });
            fields.scope
                = field(tr("Tracks / scope"), credit.scope, [](MusicCredit &c, const QString &t) { c.scope = t; });
            QToolButton *remove = workspace::symbolButton(u"minus.circle"_s, tr("Remove credit"), box);
            // Removing a credit shifts the later ones: with three credits, removing index 0 turns
            // credit 1 into credit 0. The handlers of the other rows still hold old indices until
            // the changed count makes refresh() rebuild them.
            connect(remove, &QToolButton::clicked, this, [this, i] {
                m_state.editDraft([&](MusicMetadata &music) {
                    QList<MusicCredit> credits = music.credits();
                    if (i < credits.size())
                        credits.removeAt(i);
                    music.setCredits(credits);
                });
            });
            row->addWidget(remove);
            m_editRows.append(fields);
        } else {
            auto *outer = new QVBoxLayout(box);
            outer->setContentsMargins(0, 8, 0, 0);
            auto *row = new QHBoxLayout;
            row->setSpacing(16);
            row->addWidget(creditName(credit, box), 1, Qt::AlignTop);
            QLabel *role = workspace::plainLabel(credit.role, box);
            // Fixed widths for role and scope keep the columns aligned, since each row has a
            // layout of its own.
            role->setFixedWidth(240);
            role->setWordWrap(true);
            row->addWidget(role, 0, Qt::AlignTop);
            QLabel *scope = workspace::secondaryLabel(credit.scope, box);
            scope->setFixedWidth(150);
            scope->setWordWrap(true);
            row->addWidget(scope, 0, Qt::AlignTop);
            outer->addLayout(row);
            outer->addSpacing(8);
            outer->addWidget(divider(box));
        }
        m_rows->addWidget(box);
    }
    // Track credits are listed in both modes and never enter m_editRows, so row i of that list
    // always means release credit i.
    const QList<MusicCredit> tracks = trackCredits(draft);
    if (!tracks.isEmpty()) {
        m_rows->addWidget(divider(m_list));
        QLabel *title = workspace::plainLabel(tr("Track Credits"), m_list);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        m_rows->addWidget(title);
        for (const MusicCredit &credit : tracks) {
            auto *box = new QWidget(m_list);
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 3, 0, 3);
            row->addWidget(creditName(credit, box), 1);
            row->addWidget(workspace::plainLabel(credit.role, box), 1);
            row->addWidget(workspace::secondaryLabel(credit.scope, box));
            m_rows->addWidget(box);
        }
    }
    // The stretch takes the spare height, which keeps a short list at the top.
    m_rows->addStretch(1);
}

// Returns a link button when the credit carries both a source and an artist ID and
// MusicEntity::make() accepts them, otherwise a wrapping label.
QWidget *CreditsTab::creditName(const MusicCredit &credit, QWidget *parent)
{
    const auto entity = credit.source && credit.artistID
        ? MusicEntity::make(MusicEntity::Kind::artist, *credit.source, *credit.artistID, credit.name)
        : std::nullopt;
    if (!entity) {
        QLabel *name = workspace::plainLabel(credit.name, parent);
        QFont font = name->font();
        font.setWeight(QFont::Medium);
        name->setFont(font);
        name->setWordWrap(true);
        return name;
    }
    auto *button = new QPushButton(credit.name, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"text-align: left; color: palette(link); padding: 0;"_s);
    button->setToolTip(tr("Show owned records featuring %1").arg(credit.name));
    // The entity is copied into the handler, because the credit passed in need not live as long as
    // the button.
    connect(button, &QPushButton::clicked, this, [this, entity = *entity] { Q_EMIT entityRequested(entity); });
    return button;
}

} // namespace sleevebox
