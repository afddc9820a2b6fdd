#include "app/workspace/discography_view.h"

#include "app/model/app_model.h"
#include "app/model/music_data_actions.h"
#include "app/model/release_marks.h"
#include "app/model/scan_session.h"
#include "app/model/wantlist_actions.h"
#include "app/widgets/symbol_icons.h"
#include "app/workspace/workspace_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace sleevebox {

DiscographyView::DiscographyView(AppModel &model, const RecordItem &record, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_record(record)
{
    setObjectName(u"discover-online"_s);
    setWindowTitle(tr("Discover Online"));
    setWindowModality(Qt::WindowModal);
    resize(640, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    m_scope = new QComboBox(this);
    workspace::name(m_scope, u"discover-scope"_s);
    m_scope->addItems({ tr("By artist"), tr("By label") });
    row->addWidget(m_scope);
    m_source = new QComboBox(this);
    workspace::name(m_source, u"discover-source"_s);
    m_source->addItems({ tr("MusicBrainz"), tr("Discogs") });
    row->addWidget(m_source);
    m_query = new QLineEdit(record.artist(), this);
    workspace::name(m_query, u"discover-query"_s);
    row->addWidget(m_query, 1);
    m_searchButton = new QPushButton(tr("Search"), this);
    workspace::name(m_searchButton, u"discover-search"_s);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { search(true); });
    row->addWidget(m_searchButton);
    column->addLayout(row);
    m_error = workspace::plainLabel({}, this);
    m_error->setWordWrap(true);
    workspace::setErrorColor(m_error);
    column->addWidget(m_error);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    m_rows = new QVBoxLayout(list);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    m_more = new QPushButton(tr("More Results"), this);
    workspace::name(m_more, u"discover-more"_s);
    connect(m_more, &QPushButton::clicked, this, [this] { search(false); });
    buttons->addWidget(m_more);
    buttons->addStretch(1);
    auto *done = new QPushButton(tr("Done"), this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
    // Changing what is searched forgets the results.
    const auto reset = [this] {
        m_results.clear();
        m_searched = false;
        m_hasMore = false;
        m_page = 1;
        refresh();
    };
    connect(m_scope, &QComboBox::currentIndexChanged, this, reset);
    connect(m_source, &QComboBox::currentIndexChanged, this, reset);
    connect(m_query, &QLineEdit::textEdited, this, reset);
    // Markers follow the collection and the wantlist.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::wantlist)
            refresh();
    });
    refresh();
}

DiscographyView::~DiscographyView()
{
    if (m_cancel)
        m_cancel->cancel();
}

QString DiscographyView::status(const LookupCandidate &candidate) const
{
    return statusText(ReleaseMarks(m_model.scan().ownedCopies(), m_model.wantlist()).mark(candidate));
}

// The same rule as the entity pages: release numbers, or MusicBrainz ids in
// any letter case.
QString DiscographyView::statusText(ReleaseMarks::Mark mark)
{
    switch (mark) {
    case ReleaseMarks::Mark::owned:
        return tr("Owned edition");
    case ReleaseMarks::Mark::wanted:
        return tr("On Wantlist");
    case ReleaseMarks::Mark::chooseEdition:
    case ReleaseMarks::Mark::addable:
        break;
    }
    return tr("Wantlist");
}

void DiscographyView::addToWantlist(const LookupCandidate &candidate)
{
    // One add per row at a time: a second click would only be refused.
    if (m_adding.contains(candidate.id))
        return;
    m_adding.insert(candidate.id);
    refresh();
    QPointer<DiscographyView> self(this);
    m_model.wantlistActions().addWantedCandidate(candidate, false, [self, id = candidate.id](bool) {
        if (!self)
            return;
        self->m_adding.remove(id);
        self->refresh();
    });
}

void DiscographyView::search(bool reset)
{
    if (m_loading)
        return;
    const int page = reset ? 1 : m_page + 1;
    const bool byLabel = m_scope->currentIndex() == 1;
    const ReleaseSearch terms(byLabel ? QString() : m_query->text(), QString(), QString(),
        byLabel ? m_query->text() : QString(), std::nullopt);
    const LookupSource source = m_source->currentIndex() == 1 ? LookupSource::discogs : LookupSource::musicBrainz;
    const Cancellation cancel;
    m_cancel = cancel;
    const quint64 id = ++m_requestID;
    m_loading = true;
    m_error->clear();
    refresh();
    QPointer<DiscographyView> self(this);
    m_model.musicData().discoverReleases(terms, source, page, cancel,
        [self, id, page, reset](RemoteResult<QList<LookupCandidate>> result) {
            if (!self || self->m_requestID != id)
                return;
            self->m_loading = false;
            self->m_cancel.reset();
            if (!result.ok()) {
                if (!result.error().isCancelled())
                    self->m_error->setText(result.error().message());
                self->refresh();
                return;
            }
            if (reset)
                self->m_results.clear();
            self->m_results.append(result.value());
            self->m_page = page;
            self->m_hasMore = result.value().size() == MusicDataActions::searchPageSize;
            self->m_searched = true;
            self->refresh();
        });
}

void DiscographyView::refresh()
{
    m_searchButton->setEnabled(!m_loading && !m_query->text().trimmed().isEmpty());
    m_more->setVisible(m_hasMore);
    m_more->setEnabled(!m_loading);
    m_error->setVisible(!m_error->text().isEmpty());
    workspace::clearLayout(m_rows);
    if (m_searched && m_results.isEmpty())
        m_rows->addWidget(workspace::secondaryLabel(tr("No releases found")));
    ReleaseMarks marks(m_model.scan().ownedCopies(), m_model.wantlist());
    for (const LookupCandidate &candidate : std::as_const(m_results)) {
        auto *box = new QWidget;
        auto *line = new QVBoxLayout(box);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(2);
        const QString title
            = candidate.artist.isEmpty() ? candidate.title : candidate.artist + u" - "_s + candidate.title;
        auto *head = new QHBoxLayout;
        head->addWidget(workspace::plainLabel(title, box), 1);
        const QString marker = statusText(marks.mark(candidate));
        if (marker == tr("Wantlist")) {
            auto *want = new QPushButton(symbolIcon(u"heart.badge.plus"), marker, box);
            workspace::name(want, u"discover-wantlist"_s);
            want->setAutoDefault(false);
            want->setEnabled(!m_adding.contains(candidate.id));
            connect(want, &QPushButton::clicked, this, [this, candidate] { addToWantlist(candidate); });
            head->addWidget(want);
        } else {
            QLabel *label = workspace::plainLabel(marker, box);
            workspace::name(label, u"discover-status"_s);
            head->addWidget(label);
        }
        line->addLayout(head);
        QStringList facts { toString(candidate.format) };
        for (const QString &text : { candidate.country, candidate.label, candidate.catalogNumber })
            if (!text.isEmpty())
                facts.append(text);
        if (candidate.releaseYear)
            facts.append(QString::number(*candidate.releaseYear));
        line->addWidget(workspace::secondaryLabel(facts.join(u" · "_s), box));
        m_rows->addWidget(box);
    }
    m_rows->addStretch(1);
}

} // namespace sleevebox
