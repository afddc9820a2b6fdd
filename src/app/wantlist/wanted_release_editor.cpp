/*
 * Builds the sheet that creates or edits a wanted entry, working on the copy m_draft so that
 * cancelling leaves the original as it was. The fields write into the draft as the user types,
 * except the target price, which stays as text in m_amount and is read anew for each check and for
 * the save. After each edit refresh redraws the menus, problem lines and Save button from the
 * draft. validation, titleProblem and priceProblem decide what stops a save, and save asks them
 * again because it can be reached without the button.
 */
#include "app/wantlist/wanted_release_editor.h"

#include "app/model/app_model.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/widgets/field_problem.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Makes a field of several lines whose height may lie between two line counts, with 12 pixels for
// its frame and margins. With a line spacing of 18, 2 to 4 lines allow 48 to 84 pixels.
QPlainTextEdit *growingField(const QString &placeholder, int minLines, int maxLines, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    // Tab moves on to the next field, as in the single-line fields, instead of typing a tab.
    field->setTabChangesFocus(true);
    const int line = QFontMetrics(field->font()).lineSpacing();
    field->setMinimumHeight(minLines * line + 12);
    field->setMaximumHeight(maxLines * line + 12);
    return field;
}

// An empty amount is no target price; anything else must read as one.
bool amountReadable(const QString &amount)
{
    return Text::isBlank(amount) || WantedRelease::amount(amount);
}

} // namespace

WantedReleaseEditor::WantedReleaseEditor(
    AppModel &model, const std::optional<WantedRelease> &original, const QString &currency, QWidget *parent)
    : WantlistSheet(model, u"wanted-release-editor"_s, parent)
    , m_original(original)
{
    setFixedSize(600, 490);
    // An entry being edited keeps its own currency, id and creation time; the currency passed in
    // is used only for a new one.
    if (original) {
        m_draft = *original;
    } else {
        // Read once, so the blank release and the entry carry the same time.
        const Timestamp now = Timestamp::now(model.clock());
        m_draft.id = QUuid::createUuid();
        m_draft.release = WantedRelease::blankRelease(now);
        m_draft.currency = currency;
        m_draft.createdAt = now;
    }
    addTitle(u"heart.text.clipboard"_s, original ? tr("Edit Wanted Release") : tr("New Wanted Release"));
    auto *line = new QFrame(content());
    line->setFrameShape(QFrame::HLine);
    stack()->addWidget(line);

    // Only the form scrolls. The heading, the error label and the buttons are added to the sheet's
    // own stack, so they stay in view.
    auto *scroll = new QScrollArea(content());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    QGridLayout *grid = makeGrid();
    form->setLayout(grid);
    grid->setContentsMargins(4, 4, 4, 4);
    scroll->setWidget(form);
    stack()->addWidget(scroll, 1);

    int row = 0;
    // Labels sit at the top left, so they line up with the first line of the taller fields. Each
    // call takes the next row, and the problem lines take rows of their own through the same
    // counter.
    const auto addRow = [&](const QString &label, QWidget *control) {
        auto *text = new QLabel(label, form);
        text->setTextFormat(Qt::PlainText);
        grid->addWidget(text, row, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(control, row++, 1);
    };
    const auto lineField = [&](const QString &placeholder, const QString &id) {
        auto *field = new QLineEdit(form);
        field->setObjectName(id);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(placeholder);
        return field;
    };

    m_artist = lineField(tr("Artist"), u"wanted-editor-artist"_s);
    m_artist->setText(m_draft.release.artist());
    // textEdited reports only what the user types. Text set from code does not come through here,
    // so filling the field leaves the release's sort name alone.
    connect(m_artist, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_draft.release.setArtist(text);
        // The sort name that came with the release no longer fits; an override stays.
        m_draft.release.setArtistSortName(std::nullopt);
        refresh();
    });
    addRow(tr("Artist"), m_artist);

    auto *sortRow = new QWidget(form);
    auto *sortLayout = new QHBoxLayout(sortRow);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    sortLayout->setSpacing(6);
    // No placeholder is given here because refresh shows the artist in its place.
    m_sortName = lineField(QString(), u"wanted-editor-sort-name"_s);
    m_sortName->setAccessibleName(tr("Sort name"));
    const auto &release = m_draft.release;
    // An override wins over the sort name that came with the release, and with neither the field
    // is empty. An override of "Davis, M." is shown even if the release says "Davis, Miles".
    m_sortName->setText(release.artistSortNameOverride().value_or(release.artistSortName().value_or(QString())));
    connect(m_sortName, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_draft.release.setArtistSortNameOverride(text);
        refresh();
    });
    m_useSourceSortName = new QToolButton(sortRow);
    m_useSourceSortName->setObjectName(u"wanted-editor-use-source-sort-name"_s);
    m_useSourceSortName->setIcon(symbolIcon(u"arrow.uturn.backward"));
    m_useSourceSortName->setAutoRaise(true);
    m_useSourceSortName->setToolTip(tr("Use source sort name"));
    m_useSourceSortName->setAccessibleName(tr("Use source sort name"));
    // Drops the override and shows the release's own sort name again. setText does not emit
    // textEdited, so the restored text is not stored as a new override.
    connect(m_useSourceSortName, &QToolButton::clicked, this, [this] {
        m_draft.release.setArtistSortNameOverride(std::nullopt);
        m_sortName->setText(m_draft.release.artistSortName().value_or(QString()));
        refresh();
    });
    sortLayout->addWidget(m_sortName, 1);
    sortLayout->addWidget(m_useSourceSortName);
    addRow(tr("Sort name"), sortRow);

    m_title = lineField(tr("Title"), u"wanted-editor-title"_s);
    m_title->setText(m_draft.release.title());
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_draft.release.setTitle(text);
        refresh();
    });
    addRow(tr("Title"), m_title);
    m_titleProblem = problemLine(u"wanted-editor-title-problem"_s, form);
    grid->addWidget(m_titleProblem, row++, 1);

    m_format = new FullWidthMenu(form);
    m_format->setObjectName(u"wanted-editor-format"_s);
    m_format->setAccessibleName(tr("Preferred format"));
    addRow(tr("Format"), m_format);

    m_catalogNumber = lineField(tr("Catalog number"), u"wanted-editor-catalog-number"_s);
    m_catalogNumber->setText(m_draft.release.catalogNumber());
    connect(m_catalogNumber, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_draft.release.setCatalogNumber(text);
        refresh();
    });
    addRow(tr("Catalog No."), m_catalogNumber);

    m_pressing = growingField(tr("Preferred pressing"), 2, 4, form);
    m_pressing->setObjectName(u"wanted-editor-pressing"_s);
    // Filled before the connection is made: textChanged also fires for text set from code, and
    // refresh would then use controls that do not exist yet. The price and notes fields below
    // depend on the same order.
    m_pressing->setPlainText(m_draft.pressingPreference);
    connect(m_pressing, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.pressingPreference = m_pressing->toPlainText();
        refresh();
    });
    addRow(tr("Preferred pressing"), m_pressing);

    auto *priceRow = new QWidget(form);
    auto *priceLayout = new QHBoxLayout(priceRow);
    priceLayout->setContentsMargins(0, 0, 0, 0);
    m_amount = lineField(tr("Not set"), u"wanted-editor-target-price"_s);
    m_amount->setAccessibleName(tr("Target price"));
    m_amount->setText(m_draft.targetPrice ? m_draft.targetPrice->toString() : QString());
    // The text is not copied into the draft here, as a half-typed price may not be readable;
    // refresh only judges it.
    connect(m_amount, &QLineEdit::textChanged, this, &WantedReleaseEditor::refresh);
    m_currency = makeCurrencyMenu();
    priceLayout->addWidget(m_amount, 1);
    priceLayout->addWidget(m_currency);
    addRow(tr("Target price"), priceRow);
    m_priceProblem = problemLine(u"wanted-editor-price-problem"_s, form);
    grid->addWidget(m_priceProblem, row++, 1);

    m_notes = growingField(tr("Notes"), 3, 6, form);
    m_notes->setObjectName(u"wanted-editor-notes"_s);
    m_notes->setPlainText(m_draft.notes);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.notes = m_notes->toPlainText();
        refresh();
    });
    addRow(tr("Notes"), m_notes);

    stack()->addWidget(makeErrorLabel());

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), content());
    cancel->setObjectName(u"wanted-editor-cancel"_s);
    // Keeps Cancel from taking over Return when it has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &WantedReleaseEditor::reject);
    m_save = new QPushButton(tr("Save"), content());
    m_save->setObjectName(u"wanted-editor-save"_s);
    markProminent(m_save);
    // Return in any field saves: marking it prominent took its default role.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &WantedReleaseEditor::save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    stack()->addLayout(buttons);
    // Return saves from every field: the menus leave it to Save (Space opens
    // them) and the fields of several lines take Ctrl+Return, their Return
    // starting a new line.
    for (FullWidthMenu *menu : { m_format, m_currency })
        menu->setAutoDefault(false);
    // Key presses go to the field that has the focus, so the filter sits on the two fields
    // themselves and sees Ctrl+Return before they do.
    for (QPlainTextEdit *field : { m_pressing, m_notes })
        field->installEventFilter(this);
    // Fills the menus and sets the Save button for the first time, so it has to follow the
    // creation of every control it touches.
    refresh();
    // Typing starts in the first field, not in the scroll area around the form.
    m_artist->setFocus();
}

std::optional<QString> WantedReleaseEditor::validation() const
{
    // The amount's reading first, then the entry's rules in their order.
    const std::optional<QString> price = priceProblem();
    // priceProblem also reports broken currency and price rules, so this second test picks out the
    // unreadable text. With a blank title and "abc" as price, the price is named; with a blank
    // title and a readable price, the title is.
    if (price && !amountReadable(m_amount->text()))
        return price;
    const std::optional<QString> title = titleProblem();
    return title ? title : price;
}

std::optional<QString> WantedReleaseEditor::titleProblem() const
{
    // The title is checked first, so a blank one is what the entry's rule names.
    return Text::isBlank(m_draft.release.title()) ? m_draft.validationError() : std::nullopt;
}

std::optional<QString> WantedReleaseEditor::priceProblem() const
{
    // Returned early because text that cannot be read gives no price for the rules below to check.
    if (!amountReadable(m_amount->text()))
        return tr("Enter a price using digits and a decimal point or comma.");
    // The currency and price rules, whatever the title holds.
    WantedRelease checked = m_draft;
    // The draft still holds the price from when the sheet opened, so the copy takes the one now in
    // the field.
    checked.targetPrice = WantedRelease::amount(m_amount->text());
    // The title rule comes first and would hide a price problem, so the copy gets a filler title.
    // The draft itself keeps its blank one.
    if (Text::isBlank(checked.release.title()))
        checked.release.setTitle(u"-"_s);
    return checked.validationError();
}

// Brings every control that depends on the draft up to date. The menu choices store their value
// and call it again; it writes no text into the edit fields, so it cannot disturb typing.
void WantedReleaseEditor::refresh()
{
    QList<MenuField<MediaFormat>::Option> formats;
    for (MediaFormat format : allMediaFormats)
        formats.append({ toString(format), format });
    MenuField<MediaFormat>(m_format).update(tr("Preferred format"), toString(m_draft.release.format()),
        m_draft.release.format(), formats, [this](const MediaFormat &format) {
            m_draft.release.setFormat(format);
            refresh();
        });
    updateCurrencyMenu(m_currency, m_draft.currency, [this](const QString &code) {
        m_draft.currency = code;
        refresh();
    });
    const auto &release = m_draft.release;
    // With the sort name left empty, the field shows the artist in grey.
    m_sortName->setPlaceholderText(release.artist());
    // There is something to go back from only while an override is set.
    m_useSourceSortName->setEnabled(release.artistSortNameOverride().has_value());
    // A blank title is said once the user has tried to save, which Save stays
    // on for; a price is said as it is typed.
    const std::optional<QString> title = m_triedToSave ? titleProblem() : std::nullopt;
    const std::optional<QString> price = priceProblem();
    showProblem(m_titleProblem, title);
    showProblem(m_priceProblem, price);
    const std::optional<QString> blocked = validation();
    // Save stays on when the blank title is the one thing reported, so that pressing it can show
    // the problem. A blank title alone makes both messages equal and leaves it enabled; an
    // unreadable price makes them differ and disables it.
    m_save->setEnabled(!blocked || blocked == titleProblem());
    // The tooltip names the reason, except for a blank title before the first try: title is then
    // empty, and the usual text stays until save has set m_triedToSave.
    m_save->setToolTip(blocked && (blocked != titleProblem() || title) ? *blocked : tr("Save wanted release"));
}

bool WantedReleaseEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_pressing || watched == m_notes)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Control flag is tested, not the whole set of modifiers, because Enter on the number
        // pad also carries the keypad modifier and an exact comparison would miss it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ControlModifier)) {
            save();
            // Consumes the key press, so the field does not act on it as well.
            return true;
        }
    }
    return WantlistSheet::eventFilter(watched, event);
}

void WantedReleaseEditor::save()
{
    // Ctrl+Return calls save directly, past the button, so what could stop a save is checked here
    // and not left to the button's state.
    if (m_model.isPreparingRecordChange())
        return;
    // A blank title gets here through the enabled button, and an unreadable price can through
    // Ctrl+Return. Either way the title's problem line may show from now on, and the focus moves
    // to the title if it is blank.
    if (validation()) {
        m_triedToSave = true;
        refresh();
        if (titleProblem())
            m_title->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Only now does the price enter the draft; the check above has made sure that the text is
    // blank or can be read.
    m_draft.targetPrice = WantedRelease::amount(m_amount->text());
    // The operation gets copies, so edits made in the sheet while it runs do not change what is
    // saved. The original is empty for a new entry.
    const WantedRelease entry = m_draft;
    const std::optional<WantedRelease> original = m_original;
    attempt([this, entry, original](auto done) { m_model.wantlistActions().saveWanted(entry, original, done); },
        tr("The wanted release could not be saved."));
}

} // namespace sleevebox
