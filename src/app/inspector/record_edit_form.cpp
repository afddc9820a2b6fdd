/*
 * Edits the stored details of one copy through a draft, so the library is untouched until a save.
 * A user change goes through edit() into m_draft, showDraft() writes the draft back to the
 * controls, and updateBar() works out the message and which buttons are enabled. m_original is the
 * baseline: the draft is compared with it to tell whether there are edits, and the library's copy
 * is compared with it to notice outside changes. save() hands both to the model, and reload()
 * replaces both from the library. Model signals about records arrive at storedCopyChanged().
 */
#include "app/inspector/record_edit_form.h"

#include "app/browser/browse_state.h"
#include "app/inspector/labeled_row.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/pressing_judgement.h"
#include "core/values/currency_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

// Ties a line edit to the function that reads its text from a draft. The matching setter is not
// kept here, because field() captures it in the signal connection.
struct RecordEditForm::TextField {
    QLineEdit *edit;
    std::function<QString(const RecordEditDraft &)> get;
};

// Titles come from a function because a list can depend on the draft, as the Location list does.
// current gives the index to select, or -1 for no selection.
struct RecordEditForm::MenuBinding {
    QComboBox *menu;
    std::function<QStringList()> titles;
    std::function<int(const RecordEditDraft &)> current;
};

namespace {

// "Matrix / Runout" gives "record-edit-matrix-/-runout".
QString identifier(const QString &title)
{
    // Only spaces are replaced, so other punctuation stays. Callers pass titles that have already
    // been through tr(), so the object name follows the interface language.
    QString id = title.toLower();
    id.replace(u' ', u'-');
    return u"record-edit-"_s + id;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps a title containing markup characters from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QStringList sortedCurrencyCodes()
{
    QStringList codes = CurrencyCodes::common();
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Builds the anchor for a rich text label. The URL is percent-encoded and then HTML-escaped, so a
// quote or ampersand in it cannot end or alter the attribute; a title "A & B" becomes "A &amp; B".
QString link(const QUrl &url, const QString &title)
{
    return u"<a href=\""_s + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s + title.toHtmlEscaped()
        + u"</a>"_s;
}

// Keeps the order of the array, so a menu index is also an index into that array. indexIn() and
// the choose functions that call at(i) depend on this.
template <typename Enum, size_t N> QStringList titlesOf(const std::array<Enum, N> &cases)
{
    QStringList titles;
    for (Enum value : cases)
        titles.append(toString(value));
    return titles;
}

// Gives -1 for a value that is not in the array, which leaves a combo box with nothing selected.
template <typename Enum, size_t N> int indexIn(const std::array<Enum, N> &cases, Enum value)
{
    const auto found = std::find(cases.begin(), cases.end(), value);
    return found == cases.end() ? -1 : int(found - cases.begin());
}

} // namespace

// Builds every control first and fills them at the end. Rows appear in the order of the field()
// and menu() calls, and a new detail needs only another such call, since showDraft() walks the
// lists those calls fill.
RecordEditForm::RecordEditForm(AppModel &model, const RecordItem &record, StateChange onStateChange, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_original(record)
    , m_draft(record)
    , m_onStateChange(std::move(onStateChange))
    , m_lastCurrent(model.recordEditing().record(record.id()))
{
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Everything editable sits under this one widget, so updateBar() can disable it in one step
    // while the bottom bar, with Cancel Save, stays outside it.
    m_columns = new QWidget(scroll);
    auto *columns = new QHBoxLayout(m_columns);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(28);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    for (QVBoxLayout *column : { left, right }) {
        column->setSpacing(12);
        columns->addLayout(column, 1);
    }
    scroll->setWidget(m_columns);
    body->addWidget(scroll, 1);

    // Left column: the release.
    left->addWidget(heading(tr("Release"), m_columns));
    field(
        left, tr("Artist"), [](const auto &d) { return d.record.artist(); },
        [](auto &d, const QString &v) { d.record.setArtist(v); });
    field(
        left, tr("Title"), [](const auto &d) { return d.record.title(); },
        [](auto &d, const QString &v) { d.record.setTitle(v); });
    m_manualSortName = new QCheckBox(tr("Manual sort name"), m_columns);
    m_manualSortName->setObjectName(u"record-edit-manual-sort-name"_s);
    // Listens to clicked, which setChecked() does not emit, so showDraft() can set the box without
    // causing another edit.
    connect(m_manualSortName, &QCheckBox::clicked, this, [this](bool on) {
        edit([on](RecordEditDraft &d) {
            // Ticking starts the override from the sort name in effect now, so the user adjusts
            // that name instead of starting blank. Unticking removes the override altogether.
            d.record.setArtistSortNameOverride(on ? std::optional(d.record.effectiveArtistSortName()) : std::nullopt);
        });
    });
    left->addWidget(m_manualSortName);
    field(
        left, tr("Sort name"), [](const auto &d) { return d.record.artistSortNameOverride().value_or(QString()); },
        [](auto &d, const QString &v) { d.record.setArtistSortNameOverride(v); });
    // Must directly follow the Sort name field() call, because it takes the last entry of
    // m_fields. The edit's parent is the row that showDraft() hides while there is no override.
    m_sortNameRow = m_fields.last().edit->parentWidget();
    menu(
        left, tr("Format"), [] { return titlesOf(allMediaFormats); },
        [](const auto &d) { return indexIn(allMediaFormats, d.record.format()); },
        [](auto &d, int i) { d.record.setFormat(allMediaFormats.at(size_t(i))); });
    field(
        left, tr("Barcode"), [](const auto &d) { return d.record.barcodeNormalized(); },
        [](auto &d, const QString &v) { d.record.setBarcodeNormalized(v); });
    field(
        left, tr("Label"), [](const auto &d) { return d.record.label(); },
        [](auto &d, const QString &v) { d.record.setLabel(v); });
    field(
        left, tr("Catalog No."), [](const auto &d) { return d.record.catalogNumber(); },
        [](auto &d, const QString &v) { d.record.setCatalogNumber(v); });
    field(
        left, tr("Country"), [](const auto &d) { return d.record.country(); },
        [](auto &d, const QString &v) { d.record.setCountry(v); });
    // Edition year, record count, paid, tags and the value amounts live in the draft as typed text
    // beside its record. A half-typed entry can therefore be held and shown while validation()
    // reports what is wrong with it.
    field(
        left, tr("Edition year"), [](const auto &d) { return d.year; }, [](auto &d, const QString &v) { d.year = v; });
    left->addWidget(divider(m_columns));
    left->addWidget(heading(tr("Pressing"), m_columns));
    field(
        left, tr("Matrix / Runout"), [](const auto &d) { return d.record.matrixRunout(); },
        [](auto &d, const QString &v) { d.record.setMatrixRunout(v); });
    field(
        left, tr("Edition"), [](const auto &d) { return d.record.editionNotes(); },
        [](auto &d, const QString &v) { d.record.setEditionNotes(v); });
    field(
        left, tr("Vinyl color"), [](const auto &d) { return d.record.vinylColor(); },
        [](auto &d, const QString &v) { d.record.setVinylColor(v); });
    field(
        left, tr("Record count"), [](const auto &d) { return d.count; },
        [](auto &d, const QString &v) { d.count = v; });
    // An empty holder that showStored() fills and refills. It shows the library's copy and not the
    // draft, so it is kept apart from the bound fields.
    m_stored = new QWidget(m_columns);
    m_storedLayout = new QVBoxLayout(m_stored);
    m_storedLayout->setContentsMargins(0, 0, 0, 0);
    m_storedLayout->setSpacing(12);
    left->addWidget(m_stored);
    left->addStretch(1);

    // Right column: this copy.
    right->addWidget(heading(tr("Your Copy"), m_columns));
    menu(
        right, tr("Media grade"), [] { return titlesOf(allMediaConditions); },
        [](const auto &d) { return indexIn(allMediaConditions, d.record.condition()); },
        [](auto &d, int i) { d.record.setCondition(allMediaConditions.at(size_t(i))); });
    menu(
        right, tr("Sleeve grade"), [] { return titlesOf(allMediaConditions); },
        [](const auto &d) { return indexIn(allMediaConditions, d.record.sleeveCondition()); },
        [](auto &d, int i) { d.record.setSleeveCondition(allMediaConditions.at(size_t(i))); });
    menu(
        right, tr("Storage"), [] { return titlesOf(allRecordStorageStatuses); },
        [](const auto &d) { return indexIn(allRecordStorageStatuses, d.record.storageStatus()); },
        [](auto &d, int i) { d.record.setStorageStatus(allRecordStorageStatuses.at(size_t(i))); });
    // "None" takes index 0, which moves each location choice up by one. The list is built from the
    // draft's current location, so it is asked for again on every showDraft().
    const auto locations
        = [this] { return QStringList { tr("None") } + m_model.browse().locationChoices(m_draft.record.location()); };
    menu(
        right, tr("Location"), locations,
        [this](const auto &d) {
            if (d.record.location().isEmpty())
                return 0;
            // Shifts past "None": a location found at position 1 of the choices is menu index 2.
            // One that is not found gives -1 and no selection, so it is not mistaken for "None".
            const int found = int(m_model.browse().locationChoices(d.record.location()).indexOf(d.record.location()));
            return found < 0 ? -1 : found + 1;
        },
        [this](auto &d, int i) {
            // Reverses the shift, so menu index 2 picks choice 1. The choices are requested with
            // the location the draft still holds, the same argument the visible list was built
            // with, before the new one is set.
            d.record.setLocation(
                i == 0 ? QString() : m_model.browse().locationChoices(d.record.location()).value(i - 1));
        });
    field(
        right, tr("Paid"), [](const auto &d) { return d.paid; }, [](auto &d, const QString &v) { d.paid = v; });
    currencyMenu(
        right, tr("Paid currency"), [](const auto &d) { return d.record.effectivePurchaseCurrency(); },
        [](auto &d, const QString &v) { d.record.setPurchaseCurrency(v); });
    field(
        right, tr("Tags"), [](const auto &d) { return d.tags; }, [](auto &d, const QString &v) { d.tags = v; });
    auto *notesLabel = new QLabel(tr("Notes"), m_columns);
    notesLabel->setForegroundRole(QPalette::PlaceholderText);
    right->addWidget(notesLabel);
    m_notes = new QPlainTextEdit(m_columns);
    m_notes->setObjectName(u"record-edit-notes"_s);
    m_notes->setAccessibleName(tr("Notes"));
    m_notes->setFixedHeight(88);
    // Tab moves on to the next control instead of inserting a tab character.
    m_notes->setTabChangesFocus(true);
    // Unlike a line edit's textEdited, this signal also fires when the program sets the text, so
    // changes made by showDraft() have to be filtered out with m_showing.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing)
            edit([text = m_notes->toPlainText()](RecordEditDraft &d) { d.record.setNotes(text); });
    });
    right->addWidget(m_notes);
    right->addWidget(divider(m_columns));
    right->addWidget(heading(tr("Stored Value"), m_columns));
    currencyMenu(
        right, tr("Value currency"), [](const auto &d) { return d.record.value().currency; },
        [](auto &d, const QString &v) {
            // Changes a copy of the whole range and writes it back, so the other parts of the
            // stored value keep what they had.
            PriceRange value = d.record.value();
            value.currency = v;
            d.record.setValue(value);
        });
    field(
        right, tr("Low"), [](const auto &d) { return d.low; }, [](auto &d, const QString &v) { d.low = v; });
    field(
        right, tr("Median"), [](const auto &d) { return d.median; }, [](auto &d, const QString &v) { d.median = v; });
    field(
        right, tr("High"), [](const auto &d) { return d.high; }, [](auto &d, const QString &v) { d.high = v; });
    right->addStretch(1);

    body->addWidget(divider(this));

    // The bottom bar.
    auto *bar = new QVBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(8);
    m_message = new QLabel(this);
    m_message->setObjectName(u"record-edit-message"_s);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_message->setPalette(red);
    bar->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    m_savingRow = new QWidget(this);
    auto *saving = new QHBoxLayout(m_savingRow);
    saving->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar(m_savingRow);
    // A range of 0 to 0 makes the bar a busy indicator, as no percentage is known.
    progress->setRange(0, 0);
    progress->setFixedWidth(60);
    saving->addWidget(progress);
    saving->addWidget(new QLabel(tr("Saving"), m_savingRow));
    m_cancelSave = new QPushButton(tr("Cancel Save"), m_savingRow);
    m_cancelSave->setObjectName(u"record-edit-cancel-save"_s);
    // Only asks the model to cancel. The form stays in its saving state until the callback given
    // in save() runs.
    connect(m_cancelSave, &QPushButton::clicked, this, [this] { m_model.cancelRecordChange(); });
    saving->addWidget(m_cancelSave);
    buttons->addWidget(m_savingRow);
    buttons->addStretch(1);
    m_reload = new QPushButton(tr("Reload Saved Record"), this);
    m_reload->setObjectName(u"record-edit-reload"_s);
    connect(m_reload, &QPushButton::clicked, this, &RecordEditForm::reloadSaved);
    buttons->addWidget(m_reload);
    m_save = new QPushButton(tr("Save Changes"), this);
    m_save->setObjectName(u"record-edit-save"_s);
    m_save->setAccessibleName(tr("Save Changes"));
    m_save->setDefault(true);
    m_save->setToolTip(
        tr("Save Changes (%1)").arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    connect(m_save, &QPushButton::clicked, this, &RecordEditForm::save);
    buttons->addWidget(m_save);
    bar->addLayout(buttons);
    body->addLayout(bar);

    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut works only while focus is in this form or one of its children, so it does not
    // take the key from other parts of the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled())
            save();
    });

    // Other kinds of model change are ignored. A change to any record arrives here, and
    // storedCopyChanged() sorts out whether it concerns this copy.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            storedCopyChanged();
    });
    // These calls need all the controls above to exist. The state callback is not run during
    // construction, so the host must assume a clean, idle form at first.
    showDraft();
    showStored();
    m_savingRow->hide();
    updateBar();
}

// Defined here because TextField and MenuBinding are complete types only in this source file.
RecordEditForm::~RecordEditForm() = default;

// The form does not take ownership. With null, reloadSaved() uses a message box of its own.
void RecordEditForm::setConfirmer(Confirmer *confirmer)
{
    m_confirmer = confirmer;
}

// Looks the copy up by id on each call instead of caching it. Empty means the copy is no longer in
// the library.
std::optional<RecordItem> RecordEditForm::current() const
{
    return m_model.recordEditing().record(m_original.id());
}

// Tries the draft against the baseline and throws the result away, keeping only the error text.
// Empty means the draft could be applied.
std::optional<QString> RecordEditForm::validation() const
{
    const auto applied = m_draft.applying(m_original);
    return applied ? std::nullopt : std::optional(applied.error().description());
}

// Tells whether the library's copy still agrees with the one these edits started from. Within this
// form the baseline moves only in reload().
bool RecordEditForm::baselineCurrent() const
{
    return RecordEditDraft::hasCurrentBaseline(m_original, current());
}

// Compares contents instead of remembering that something was typed: changing a title from "Blue"
// to "Blues" and back to "Blue" makes the form clean again.
bool RecordEditForm::isDirty() const
{
    return !(m_draft == RecordEditDraft(m_original));
}

QString RecordEditForm::bottomMessage() const
{
    return m_message->text();
}

QLineEdit *RecordEditForm::field(QVBoxLayout *column, const QString &title,
    std::function<QString(const RecordEditDraft &)> get, std::function<void(RecordEditDraft &, const QString &)> set)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(identifier(title));
    edit->setAccessibleName(title);
    edit->setPlaceholderText(title);
    // textEdited is emitted for the user's typing but not for setText(), so refreshing the field
    // from the draft does not loop back into edit().
    connect(edit, &QLineEdit::textEdited, this,
        [this, set](const QString &text) { this->edit([&](RecordEditDraft &d) { set(d, text); }); });
    column->addWidget(new LabeledRow(title, edit, m_columns));
    m_fields.append({ edit, std::move(get) });
    return edit;
}

QComboBox *RecordEditForm::menu(QVBoxLayout *column, const QString &title, std::function<QStringList()> titles,
    std::function<int(const RecordEditDraft &)> current, std::function<void(RecordEditDraft &, int)> choose)
{
    auto *menu = new QComboBox;
    menu->setObjectName(identifier(title));
    menu->setAccessibleName(title);
    // activated is emitted for the user's choices, not for setCurrentIndex(). The menu is still
    // empty here; showDraft() adds its titles.
    connect(menu, &QComboBox::activated, this,
        [this, choose](int index) { edit([&](RecordEditDraft &d) { choose(d, index); }); });
    column->addWidget(new LabeledRow(title, menu, m_columns));
    m_menus.append({ menu, std::move(titles), std::move(current) });
    return menu;
}

// Both directions use the same sorted list, so index and code stay matched. A currency outside
// that list selects nothing, and the draft keeps it until the user picks another.
QComboBox *RecordEditForm::currencyMenu(QVBoxLayout *column, const QString &title,
    std::function<QString(const RecordEditDraft &)> get, std::function<void(RecordEditDraft &, const QString &)> set)
{
    static const QStringList codes = sortedCurrencyCodes();
    return menu(
        column, title, [] { return codes; }, [get](const RecordEditDraft &d) { return int(codes.indexOf(get(d))); },
        [set](RecordEditDraft &d, int i) { set(d, codes.value(i)); });
}

// The common path for every user change to the draft. Calls made while showDraft() is writing to
// the controls are dropped, as they would only echo the draft back into itself.
void RecordEditForm::edit(const std::function<void(RecordEditDraft &)> &change)
{
    if (m_showing)
        return;
    change(m_draft);
    draftChanged();
}

// Shows the whole draft again because one change can affect other controls, as ticking the manual
// sort name reveals its row.
void RecordEditForm::draftChanged()
{
    showDraft();
    if (m_onStateChange)
        m_onStateChange(isDirty(), m_saving);
    updateBar();
}

void RecordEditForm::showDraft()
{
    m_showing = true;
    for (const TextField &f : std::as_const(m_fields)) {
        const QString text = f.get(m_draft);
        // This runs on every keystroke. Setting text that is already there would move the cursor
        // to the end and clear the undo history.
        if (f.edit->text() != text)
            f.edit->setText(text);
    }
    for (const MenuBinding &m : std::as_const(m_menus)) {
        const QStringList titles = m.titles();
        // Refills a menu only when its titles differ. If the counts differ, say 4 against 5, the
        // loop is skipped and the list is rebuilt.
        bool same = m.menu->count() == titles.size();
        for (int i = 0; same && i < titles.size(); ++i)
            same = m.menu->itemText(i) == titles.at(i);
        if (!same) {
            m.menu->clear();
            m.menu->addItems(titles);
        }
        m.menu->setCurrentIndex(m.current(m_draft));
    }
    // The same care as for the line edits: setting the text again would reset the cursor and undo
    // history in the middle of typing.
    if (m_notes->toPlainText() != m_draft.record.notes())
        m_notes->setPlainText(m_draft.record.notes());
    const bool manual = m_draft.record.artistSortNameOverride().has_value();
    m_manualSortName->setChecked(manual);
    m_sortNameRow->setVisible(manual);
    m_showing = false;
}

void RecordEditForm::showStored()
{
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately.
    // deleteLater() leaves the widget until control returns to the event loop.
    while (QLayoutItem *item = m_storedLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const std::optional<RecordItem> stored = current();
    // With the copy gone, the section stays empty.
    if (!stored)
        return;
    if (!stored->pressing().observations().isEmpty()) {
        const QString summary = PressingJudgement::summary(stored->pressing());
        auto *value = new QLabel(summary);
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        auto *row = new LabeledRow(tr("Observed inscriptions"), value, m_stored);
        row->setAccessibleName(tr("Observed inscriptions, ") + summary);
        m_storedLayout->addWidget(row);
    }
    m_storedLayout->addWidget(divider(m_stored));
    QLabel *linked = heading(tr("Linked Releases"), m_stored);
    linked->setToolTip(tr("Saved release references, not field-by-field provenance. Edition fields may include "
                          "your edits or mixed sources."));
    m_storedLayout->addWidget(linked);
    const auto addLink = [this](const QUrl &url, const QString &title) {
        auto *label = new QLabel(link(url, title), m_stored);
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
        // The label's text is markup, so assistive tools are given the plain title.
        label->setAccessibleName(title);
        m_storedLayout->addWidget(label);
    };
    if (const auto id = stored->discogsReleaseID(); id && *id > 0) {
        const auto page = EditionSourceLinks::safeHTTPS(
            ProviderSites::page(ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(*id)));
        if (page)
            addLink(*page, tr("Data provided by Discogs"));
    }
    if (const auto musicBrainz = EditionSourceLinks::additionalMusicBrainzRelease(*stored))
        addLink(*musicBrainz, tr("View on MusicBrainz"));
    if (const auto source = EditionSourceLinks::safeHTTPS(stored->sourceURL()))
        addLink(*source, tr("Open saved source"));
    // Checks the saved references, not the links drawn above. A source URL that safeHTTPS() turns
    // down gives no link, yet the copy is not described as having no source.
    if (!stored->discogsReleaseID() && !stored->musicBrainzReleaseID() && !stored->hasSourceURL()) {
        auto *none = new QLabel(tr("No linked source"), m_stored);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_storedLayout->addWidget(none);
    }
}

void RecordEditForm::updateBar()
{
    const bool present = current().has_value();
    const bool baseline = baselineCurrent();
    const std::optional<QString> invalid = validation();
    // The first matching reason wins. If the copy changed elsewhere and the draft is also invalid,
    // the user is told to reload. A save failure comes before all of these and stays until
    // reload() or another save() clears it.
    QString message;
    if (m_error)
        message = *m_error;
    else if (!present)
        message = tr("Copy no longer in collection.");
    else if (!baseline)
        message = tr("This copy changed. Reload the saved record before saving.");
    else if (invalid)
        message = *invalid;
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_columns->setEnabled(!m_saving && present);
    m_reload->setEnabled(!m_saving && present);
    // Saving needs actual edits, an unchanged baseline and a valid draft, and no save may be
    // running. save() and the shortcut rely on this enabled state instead of repeating the checks.
    m_save->setEnabled(isDirty() && !m_saving && baseline && !invalid);
    m_savingRow->setVisible(m_saving);
}

void RecordEditForm::setSaving(bool saving)
{
    m_saving = saving;
    if (m_onStateChange)
        m_onStateChange(isDirty(), m_saving);
    updateBar();
}

// Takes the library's copy as both baseline and draft, dropping edits without asking;
// reloadSaved() is the path that asks first. If the copy is gone, the draft is left as it was.
void RecordEditForm::reload()
{
    const std::optional<RecordItem> stored = current();
    if (!stored)
        return;
    m_original = *stored;
    m_draft = RecordEditDraft(*stored);
    m_error.reset();
    showDraft();
    // The draft was just made from the baseline, so it is reported clean without comparing.
    // m_saving can still be true here, when a finished save calls this.
    if (m_onStateChange)
        m_onStateChange(false, m_saving);
    updateBar();
}

void RecordEditForm::reloadSaved()
{
    if (m_saving || !current())
        return;
    if (isDirty()) {
        // The message box confirmer is created on first need and kept for later reloads.
        if (!m_confirmer && !m_messageBoxConfirmer)
            m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>(this);
        Confirmer &confirmer = m_confirmer ? *m_confirmer : *m_messageBoxConfirmer;
        if (!confirmer.confirm({ tr("Discard these edits and reload the saved record?"), QString(),
                tr("Discard and Reload"), tr("Keep Editing"), true }))
            return;
    }
    reload();
}

void RecordEditForm::save()
{
    if (!m_save->isEnabled())
        return;
    // Disables the fields and the save button before the work is queued, so neither the draft nor
    // a second save can be started from the form meanwhile.
    setSaving(true);
    m_error.reset();
    // Lets the event loop run first, giving the Saving row a chance to appear. With this as
    // context, the call is dropped if the form is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        // The outcome may arrive after the form has been destroyed; the guarded pointer is then
        // null and the callback does nothing.
        QPointer<RecordEditForm> self(this);
        m_model.recordEditing().saveRecordDetails(m_draft, m_original, [self](const ChangeOutcome &outcome) {
            if (!self)
                return;
            if (outcome.saved)
                self->reload();
            else // only this save's own alert explains its failure
                self->m_error = outcome.failureMessage(tr("Changes were not saved. Your draft is still here."));
            // Comes last so that the bar is worked out from the reloaded baseline, or from the
            // error just stored, and the host hears that saving has ended.
            self->setSaving(false);
        });
    });
}

void RecordEditForm::storedCopyChanged()
{
    const std::optional<RecordItem> stored = current();
    // Changes to other records leave this copy equal to the one last seen, so the form is not
    // redrawn for them.
    if (stored == m_lastCurrent)
        return;
    m_lastCurrent = stored;
    // A clean form follows the stored copy, whoever changed it.
    if (!isDirty() && !m_saving)
        reload();
    // The stored section follows the library even when there are edits. The draft is then kept,
    // and updateBar() reports that the copy changed or is gone.
    showStored();
    updateBar();
}

} // namespace sleevebox
