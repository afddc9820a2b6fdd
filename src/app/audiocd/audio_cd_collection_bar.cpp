/*
 * Builds the strip for one audio CD and offers the owned records that a worker thread matched to
 * the disc name. Matching starts at construction, on a new disc name and on a new history
 * revision. Each load first takes the old answer away, then delivers the new one on the main
 * thread; both steps emit changed(), which redraws the middle of the strip. copies() hands out an
 * answer only while its key equals the current disc and revision. One match gets its buttons in
 * the strip, several go into a popup.
 */
#include "app/audiocd/audio_cd_collection_bar.h"

#include "app/audiocd/audio_cd_controls.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_request.h"
#include "app/boxes/storage_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "core/audiocd/audio_cd.h"
#include "core/base/main_thread.h"
#include "core/model/artist_name_preference.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QToolButton *symbolButton(const QString &identifier, const QString &symbol, QSize size, QWidget *parent)
{
    auto *button = named(new QToolButton(parent), identifier);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize({ 16, 16 });
    button->setFixedSize(size);
    button->setAutoRaise(true);
    return button;
}

const CoverFrameStyle coverStyle { .placeholderSize = 24, .cornerRadius = 4, .backdropOpacity = 0.08 };

} // namespace

// Clearing the key withdraws the old answer before the new matching starts; m_records keeps its
// old content, which must not be used while key() is none. If the matching fails, the key stays
// none and no second changed() follows.
void AudioCDCollectionMatches::load(const AudioCDMatchKey &key, std::function<QList<RecordItem>()> matching)
{
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    m_key.reset();
    Q_EMIT changed();
    QPointer<AudioCDCollectionMatches> self(this);
    deliverToMainThread(
        QtConcurrent::run(QThreadPool::globalInstance(), std::move(matching)), this,
        [self, key, generation](const QList<RecordItem> &records) {
            // The key cannot tell two loads apart when only the disc name changed, so each load
            // has its own generation. With load A followed by load B, m_generation holds B's value
            // and A's answer stops here, whichever of the two finishes first.
            if (!self || self->m_generation != generation)
                return;
            // Both are in place before the signal, because its listener reads key and records
            // together.
            self->m_records = records;
            self->m_key = key;
            Q_EMIT self->changed();
        },
        // Matching has no failure of its own; a worker out of memory shows no suggestion.
        [](const QString &) {});
}

AudioCDCollectionBar::AudioCDCollectionBar(
    AppModel &model, const OpticalDisc &volume, const QString &name, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_volume(volume)
    , m_name(name)
    , m_actions(std::move(actions))
{
    setObjectName(u"cd-collection-bar"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 8, 18, 8);
    row->setSpacing(10);

    m_cover = CoverView::square(m_model, CoverRequest {}, 40, coverStyle, this);
    m_cover->setAccessibleName(QString());
    m_cover->hide();
    row->addWidget(m_cover);

    m_status = new AudioCDStatus(m_model, m_volume, this);
    m_status->setName(m_name);
    row->addWidget(m_status, 1);

    m_middle = new QWidget(this);
    auto *middle = new QHBoxLayout(m_middle);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(4);
    row->addWidget(m_middle);

    m_controls = new AudioCDControls(m_volume, m_model.audioCD().controls(), m_actions.didEject, this);
    row->addWidget(m_controls);

    QToolButton *find = symbolButton(u"cd-find"_s, u"magnifyingglass"_s, { 26, 24 }, this);
    find->setToolTip(tr("Find CD"));
    find->setAccessibleDescription(tr("Find CD"));
    connect(find, &QToolButton::clicked, this, [this] {
        if (m_actions.find)
            m_actions.find();
    });
    row->addWidget(find);

    QToolButton *dismiss = symbolButton(u"cd-dismiss"_s, u"xmark"_s, { 24, 24 }, this);
    dismiss->setToolTip(tr("Dismiss this CD"));
    dismiss->setAccessibleDescription(tr("Dismiss this CD"));
    connect(dismiss, &QToolButton::clicked, this, [this] {
        if (m_actions.dismiss)
            m_actions.dismiss();
    });
    row->addWidget(dismiss);

    m_matches = new AudioCDCollectionMatches(this);
    connect(m_matches, &AudioCDCollectionMatches::changed, this, &AudioCDCollectionBar::showCopies);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member != AppModel::Member::historyRevision)
            return;
        // A saved change hides the old answer at once and asks again.
        closeCopies();
        startMatching();
    });
    // Has to come last: load() emits changed() before it returns, so showCopies() runs inside this
    // call and needs m_cover, m_status and m_middle to exist.
    startMatching();
}

// A repeated name returns early and keeps the answer and an open picker. A new one closes the
// picker, whose rows were matched to the old name, and loads again.
void AudioCDCollectionBar::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_status->setName(name);
    closeCopies();
    startMatching();
}

// The disc name is not part of the key. A rename is covered by setName(), whose new load clears
// the stored key, so the old answer cannot pass the comparison in copies().
AudioCDMatchKey AudioCDCollectionBar::currentKey() const
{
    return { m_volume, m_model.historyRevision() };
}

// The key is compared at each call, not just when the answer arrives: an answer stored for
// revision 7 gives an empty list as soon as the model reports 8, even before the next load has
// begun.
QList<RecordItem> AudioCDCollectionBar::copies() const
{
    if (m_matches->key() && *m_matches->key() == currentKey())
        return m_matches->records();
    return {};
}

void AudioCDCollectionBar::startMatching()
{
    // Every owned copy, not the list the browser shows.
    const QList<RecordItem> records = m_model.records();
    // The worker gets its own copies of the list and the name and never reaches the model or this
    // widget. Both are implicitly shared, so copying them costs little.
    const QString name = m_name;
    m_matches->load(currentKey(), [records, name] { return AudioCD::matchingRecords(records, {}, name); });
}

QString AudioCDCollectionBar::place(const RecordItem &record) const
{
    return m_model.storageActions().physicalAddress(record).value_or(record.location());
}

// For an artist A, a title T and no physical address, a location of Shelf 2 gives "Open in
// Collection. Suggested by CD name: A - T. Shelf 2".
QString AudioCDCollectionBar::openHelp(const RecordItem &record, const std::optional<QString> &physicalAddress)
{
    return tr("Open in Collection. Suggested by CD name: ") + record.artist() + u" - "_s + record.title() + u". "_s
        + physicalAddress.value_or(record.location());
}

// Rebuilds the middle from nothing on each signal, so one load runs it twice: first with no
// copies, which empties it, then with the answer. One copy shows the cover, the artist and two
// buttons; three copies show a single button reading "3 matching copies".
void AudioCDCollectionBar::showCopies()
{
    const QList<RecordItem> shown = copies();
    // Answers arrive from the event loop, never inside a click of these buttons.
    qDeleteAll(m_middle->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    auto *middle = static_cast<QHBoxLayout *>(m_middle->layout());
    const bool single = shown.size() == 1;
    m_cover->setVisible(single);
    m_status->setSuggestedArtist(single ? std::optional(shown.constFirst().artist()) : std::nullopt);
    if (single) {
        const RecordItem &record = shown.constFirst();
        m_cover->setRequest(CoverRequest::of(record, false));
        QToolButton *open = symbolButton(u"cd-open-copy"_s, u"arrow.up.forward"_s, { 24, 24 }, m_middle);
        open->setToolTip(openHelp(record, m_model.storageActions().physicalAddress(record)));
        open->setAccessibleDescription(tr("Open in Collection: ") + record.title());
        // Taken by value for the click, because record refers into the local list shown, which is
        // gone by then.
        const QUuid id = record.id();
        connect(open, &QToolButton::clicked, this, [this, id] { this->open(id); });
        middle->addWidget(open);
        middle->addWidget(previewButton(record, m_middle));
    } else if (shown.size() > 1) {
        // toggleCopies() finds the button again by this name to place the picker under it.
        auto *button = named(new QToolButton(m_middle), u"cd-matching-copies"_s);
        button->setIcon(symbolIcon(u"square.on.square"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(QString::number(shown.size()) + tr(" matching copies"));
        button->setToolTip(
            tr("Suggested by CD name. Choose your physical copy; the disc name does not identify its pressing."));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, &AudioCDCollectionBar::toggleCopies);
        middle->addWidget(button);
    }
}

QToolButton *AudioCDCollectionBar::previewButton(const RecordItem &record, QWidget *parent)
{
    QToolButton *button = symbolButton(u"cd-preview-"_s + upperCaseID(record.id()), u"eye"_s, { 24, 24 }, parent);
    button->setToolTip(tr("Quick View"));
    button->setAccessibleDescription(tr("Quick View: ") + record.title());
    const QUuid id = record.id();
    connect(button, &QToolButton::clicked, this, [this, id] { preview(id); });
    return button;
}

// The picker is built afresh from copies() at each opening and is not refreshed while open;
// setName() and a new revision close it instead.
void AudioCDCollectionBar::toggleCopies()
{
    if (isShowingCopies()) {
        closeCopies();
        return;
    }
    const QList<RecordItem> shown = copies();
    auto *button = m_middle->findChild<QToolButton *>(u"cd-matching-copies"_s);
    // Fewer than two copies leave nothing to choose, as when the answer went out of date after the
    // button was drawn, and without the button there is no place to anchor the picker.
    if (shown.size() < 2 || !button)
        return;
    auto *picker = new QFrame(this, Qt::Popup);
    // A guarded pointer: a popup closes on a click outside it, WA_DeleteOnClose then deletes it,
    // and m_picker turns null without any code here.
    m_picker = picker;
    picker->setObjectName(u"cd-copy-picker"_s);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFrameShape(QFrame::StyledPanel);
    picker->setFixedWidth(550);
    auto *stack = new QVBoxLayout(picker);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    QLabel *title = plainLabel(tr("Suggested Copies"), picker);
    title->setFont(headlineFont(font()));
    header->addWidget(title);
    header->addStretch(1);
    QLabel *count = named(plainLabel(QString::number(shown.size()), picker), u"cd-copy-count"_s);
    count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(count);
    stack->addLayout(header);
    auto *line = new QFrame(picker);
    line->setFrameShape(QFrame::HLine);
    stack->addWidget(line);

    auto *scroll = new QScrollArea(picker);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QFont caption = captionFont(font());
    for (const RecordItem &record : shown) {
        auto *entry = new QWidget(list);
        entry->setObjectName(u"cd-copy-row"_s);
        auto *rowLayout = new QHBoxLayout(entry);
        rowLayout->setContentsMargins(12, 12, 12, 12);
        rowLayout->setSpacing(12);
        CoverView *cover = CoverView::square(m_model, CoverRequest::of(record, false), 40, coverStyle, entry);
        cover->setAccessibleName(QString());
        rowLayout->addWidget(cover);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        const auto text = [entry, texts](const QString &value, const QFont &font, bool secondary) {
            QLabel *label = plainLabel(value, entry);
            label->setFont(font);
            label->setWordWrap(true);
            if (secondary)
                label->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(label);
        };
        text(record.title(), headlineFont(font()), false);
        text(ArtistNamePreference::effectiveArtistName(record), font(), false);
        text(joinedPresent({ record.country(), record.catalogNumber() }), caption, true);
        text(place(record), caption, true);
        // Two copies can agree in all the lines above, so the first eight characters of the ID
        // tell them apart.
        text(tr("Copy ") + upperCaseID(record.id()).left(8), caption, true);
        rowLayout->addLayout(texts, 1);
        QToolButton *open
            = symbolButton(u"cd-open-"_s + upperCaseID(record.id()), u"arrow.up.forward"_s, { 24, 24 }, entry);
        open->setToolTip(tr("Open in Collection"));
        open->setAccessibleDescription(tr("Open ") + record.title() + tr(" in Collection"));
        const QUuid id = record.id();
        connect(open, &QToolButton::clicked, this, [this, id] { this->open(id); });
        rowLayout->addWidget(open);
        rowLayout->addWidget(previewButton(record, entry));
        rows->addWidget(entry);
        auto *divider = new QFrame(list);
        divider->setFrameShape(QFrame::HLine);
        rows->addWidget(divider);
    }
    // Takes up spare height, so that few rows stay at the top of the scroll area.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The list sets the height up to 340: a size hint of 180 shows in full without scrolling, one
    // of 450 gets 340 and scrolls.
    scroll->setMaximumHeight(340);
    scroll->setMinimumHeight(std::min(340, list->sizeHint().height()));
    stack->addWidget(scroll);
    picker->adjustSize();
    // Centers the picker under the button: with a button 120 wide and the picker 550 wide, x is 60
    // - 275 = -215 from the button's left edge.
    picker->move(button->mapToGlobal(QPoint(button->width() / 2 - picker->width() / 2, button->height())));
    picker->show();
}

void AudioCDCollectionBar::closeCopies()
{
    if (m_picker)
        m_picker->close();
}

void AudioCDCollectionBar::open(const QUuid &id)
{
    closeCopies();
    m_model.browse().openRecordInCollection(id);
}

void AudioCDCollectionBar::preview(const QUuid &id)
{
    // The button may outlive its record, so the ID is looked up again in the current list; if it
    // is gone, nothing happens and an open picker stays open.
    const auto &records = m_model.records();
    if (std::none_of(records.begin(), records.end(), [&id](const RecordItem &record) { return record.id() == id; }))
        return;
    closeCopies();
    if (m_actions.quickView)
        m_actions.quickView(id);
}

} // namespace sleevebox
