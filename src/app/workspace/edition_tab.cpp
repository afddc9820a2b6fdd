/*
 * Fills a form from a shared workspace state and writes the user's changes back to it. The
 * constructor builds every row once and connects the text fields; refresh() then copies the draft
 * and the record into the widgets and shows only the rows that apply. Typing or picking from a
 * menu goes through editDraft(), so the draft is the one place the values live and the widgets
 * merely mirror it.
 */
#include "app/workspace/edition_tab.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/menu_field.h"
#include "app/workspace/record_workspace_state.h"
#include "app/widgets/workspace_widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Converts to local time before taking the date apart from the time, because the two can fall on
// different days: 23:30 UTC is 01:30 on the next day at UTC+2.
QString dateText(Timestamp when)
{
    const QLocale locale;
    const QDateTime local = when.toDateTime().toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u", "_s
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// Split at every comma, kept exactly as typed, so the field shows back what was typed.
QStringList splitList(const QString &text)
{
    // Empty parts and blanks are kept: "Jazz, " gives "Jazz" and " ", and an empty field gives one
    // empty string, not an empty list. Joining the parts with a bare comma restores the same text,
    // which refresh() relies on.
    return text.split(u',');
}

} // namespace

EditionTab::EditionTab(RecordWorkspaceState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    workspace::name(this, u"edition-tab"_s);
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(16, 16, 16, 16);
    m_form->setVerticalSpacing(10);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // The buttons sit in a holder of their own, so they can be replaced freely while the form
    // keeps a single row to show or hide.
    m_labels = new QWidget(this);
    m_labelButtons = new QVBoxLayout(m_labels);
    m_labelButtons->setContentsMargins(0, 0, 0, 0);
    m_labelButtons->setSpacing(6);
    m_form->addRow(tr("Linked labels"), m_labels);

    m_editionYear = workspace::plainLabel({}, this);
    workspace::name(m_editionYear, u"Edition year"_s);
    m_form->addRow(tr("Edition year"), m_editionYear);

    m_originalYear = new QLineEdit(this);
    workspace::name(m_originalYear, u"Original album year"_s);
    // textEdited comes only from the user's typing, not from setText(), so refresh() can write the
    // field without editing the draft again.
    connect(m_originalYear, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Left unset for an empty or blank field, which clears the year in the draft.
        std::optional<qint64> year;
        if (!text.trimmed().isEmpty()) {
            bool ok = false;
            QLocale locale;
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            const qint64 value = locale.toLongLong(text.trimmed(), &ok);
            // Unreadable text keeps the previous year until it reads.
            if (!ok)
                return;
            year = value;
        }
        m_state.editDraft([&](MusicMetadata &music) { music.setOriginalYear(year); });
    });
    m_form->addRow(tr("Original album year"), m_originalYear);

    m_genres = new QLineEdit(this);
    workspace::name(m_genres, u"Genres"_s);
    connect(m_genres, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.editDraft([&](MusicMetadata &music) { music.setGenres(splitList(text)); });
    });
    m_form->addRow(tr("Genres"), m_genres);
    m_styles = new QLineEdit(this);
    workspace::name(m_styles, u"Styles"_s);
    connect(m_styles, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.editDraft([&](MusicMetadata &music) { music.setStyles(splitList(text)); });
    });
    m_form->addRow(tr("Styles"), m_styles);

    // The menus start without options. refresh() supplies them with the current choice, since they
    // matter only for some formats.
    m_size = new FullWidthMenu(this);
    workspace::name(m_size, u"Vinyl size"_s);
    m_form->addRow(tr("Vinyl size"), m_size);
    m_speed = new FullWidthMenu(this);
    workspace::name(m_speed, u"Speed"_s);
    m_form->addRow(tr("Speed"), m_speed);

    m_retrieved = workspace::plainLabel({}, this);
    workspace::name(m_retrieved, u"Source retrieved"_s);
    m_form->addRow(tr("Source retrieved"), m_retrieved);
    m_provenance = workspace::plainLabel({}, this);
    workspace::name(m_provenance, u"Metadata"_s);
    m_form->addRow(tr("Metadata"), m_provenance);
    // Icon and text share one widget, so hiding that field hides both together.
    m_edits = new QWidget(this);
    workspace::name(m_edits, u"Includes your edits"_s);
    auto *edits = new QHBoxLayout(m_edits);
    edits->setContentsMargins(0, 0, 0, 0);
    auto *shield = new QLabel(m_edits);
    shield->setPixmap(symbolIcon(u"lock.shield"_s).pixmap(14, 14));
    edits->addWidget(shield);
    QLabel *editsText = workspace::plainLabel(tr("Includes your edits"), m_edits);
    QFont small = editsText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    editsText->setFont(small);
    edits->addWidget(editsText, 1);
    m_form->addRow(QString(), m_edits);
    m_checked = workspace::plainLabel({}, this);
    workspace::name(m_checked, u"Source checked"_s);
    m_form->addRow(tr("Source checked"), m_checked);
    // First fill: until here the labels are blank and every row is visible.
    refresh();
}

// Hides the caption along with the field, where hiding the widget alone would not go through the
// form's row. The field must be one that was added to m_form with addRow().
void EditionTab::setRowVisible(QWidget *field, bool visible)
{
    m_form->setRowVisible(field, visible);
}

// Safe to run repeatedly: it reads everything anew and compares before touching what the user may
// be using. Edition year and format come from the record, all other values from the draft.
void EditionTab::refresh()
{
    const MusicMetadata &draft = m_state.draft();
    const RecordItem &record = m_state.record();

    // A draft without label data and one with an empty list are treated alike: no buttons, and the
    // row is hidden.
    const QList<MusicEntity> labels = draft.labels().value_or(QList<MusicEntity>());
    // The key holds both id and name, so a label that is renamed but keeps its id still gets a new
    // button.
    QStringList keys;
    for (const MusicEntity &label : labels)
        keys.append(label.id() + u'\n' + label.name());
    const QString shown = keys.join(u'\t');
    // Rebuilding only on a difference keeps the existing buttons, and any focus on them, through
    // refreshes caused by edits elsewhere.
    if (shown != m_shownLabels) {
        m_shownLabels = shown;
        workspace::clearLayout(m_labelButtons);
        for (const MusicEntity &label : labels) {
            auto *button = new QPushButton(label.name(), m_labels);
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(u"text-align: left; color: palette(link);"_s);
            // The label is captured by copy because the list it comes from ends with this call,
            // while the button lives on.
            connect(button, &QPushButton::clicked, this, [this, label] { Q_EMIT entityRequested(label); });
            m_labelButtons->addWidget(button);
        }
    }
    setRowVisible(m_labels, !labels.isEmpty());

    m_editionYear->setText(record.releaseYear() ? QString::number(*record.releaseYear()) : tr("Not provided"));
    // While the field has focus its text is left alone. After typing "19x" the draft still holds
    // 19, and writing that back would delete the x under the cursor.
    if (!m_originalYear->hasFocus()) {
        QLocale locale;
        // Without this option a locale with digit grouping would show 1973 as "1,973".
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString year = draft.originalYear() ? locale.toString(*draft.originalYear()) : QString();
        if (m_originalYear->text() != year)
            m_originalYear->setText(year);
    }
    // No focus check is needed as long as the joined parts equal the typed text. The comparison
    // matters because setText() moves the cursor to the end.
    const QString genres = draft.genres().join(u',');
    if (m_genres->text() != genres)
        m_genres->setText(genres);
    const QString styles = draft.styles().join(u',');
    if (m_styles->text() != styles)
        m_styles->setText(styles);

    // The menus are filled only for vinyl; for another format both rows are hidden and keep
    // whatever they held.
    const bool vinyl = record.format() == MediaFormat::vinyl;
    setRowVisible(m_size, vinyl);
    setRowVisible(m_speed, vinyl);
    if (vinyl) {
        // The first option carries no value, so choosing it passes nullopt to setVinylSize() and
        // clears the size. The speed menu works the same way.
        QList<MenuField<std::optional<VinylSize>>::Option> sizes { { tr("Not provided"), std::nullopt } };
        for (VinylSize size : allVinylSizes)
            sizes.append({ toString(size), size });
        MenuField<std::optional<VinylSize>>(m_size).update(tr("Vinyl size"),
            draft.vinylSize() ? toString(*draft.vinylSize()) : tr("Not provided"), draft.vinylSize(), sizes,
            [this](const std::optional<VinylSize> &size) {
                m_state.editDraft([&](MusicMetadata &music) { music.setVinylSize(size); });
            });
        QList<MenuField<std::optional<VinylSpeed>>::Option> speeds { { tr("Not provided"), std::nullopt } };
        for (VinylSpeed speed : allVinylSpeeds)
            speeds.append({ toString(speed), speed });
        MenuField<std::optional<VinylSpeed>>(m_speed).update(tr("Speed"),
            draft.vinylSpeed() ? toString(*draft.vinylSpeed()) : tr("Not provided"), draft.vinylSpeed(), speeds,
            [this](const std::optional<VinylSpeed> &speed) {
                m_state.editDraft([&](MusicMetadata &music) { music.setVinylSpeed(speed); });
            });
    }
    // Guards the dereferences below: both rows read checkedAt(), and both are hidden when it is
    // unset.
    const bool checked = draft.checkedAt().has_value();
    setRowVisible(m_retrieved, checked);
    setRowVisible(m_checked, checked);
    if (checked) {
        m_retrieved->setText(dateText(*draft.checkedAt()));
        m_checked->setText(dateText(*draft.checkedAt()));
    }
    m_provenance->setText(draft.provenanceSummary());
    setRowVisible(m_edits, draft.manuallyEdited());
}

} // namespace sleevebox
