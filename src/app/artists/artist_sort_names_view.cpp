/*
 * Lists the artists of the model's records and sets one sort name for the copies of the chosen
 * artist. m_allRows holds the full list and is rebuilt when the records change; refreshRows()
 * filters it by m_search into the table. The target of a change is m_selectedArtist, kept by name
 * because row numbers shift with searches and updates, and the table's selection is redrawn from
 * it. applyToArtist() asks for confirmation and then hands the change to the model's actions.
 */
#include "app/artists/artist_sort_names_view.h"

#include "app/artists/artist_name_actions.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/text_fields.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

ArtistSortNamesView::ArtistSortNamesView(AppModel &model, QWidget *parent, Confirmer *confirmer)
    : QDialog(parent)
    , m_model(model)
    , m_ownConfirmer(confirmer ? nullptr : std::make_unique<MessageBoxConfirmer>(this))
    , m_confirmer(confirmer ? confirmer : m_ownConfirmer.get())
{
    setObjectName(u"artist-sort-names"_s);
    setWindowTitle(tr("Artist Sort Names"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 480);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    QLabel *title = plainLabel(tr("Artist Sort Names"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch(1);
    auto *done = named(new QPushButton(tr("Done"), this), u"artist-sort-names-done"_s, tr("Done"));
    // Enter in a text field would press an auto-default button, and here that would close the
    // dialog.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    stack->addLayout(header);

    m_searchField = new CollectionSearchField(tr("Search artists"), this);
    m_searchField->setObjectName(u"artist-sort-names-search"_s);
    m_searchField->setAccessibleName(tr("Search artists"));
    stack->addWidget(m_searchField);

    m_rows = new ArtistSortNamesModel(this);
    m_table = named(new QTableView(this), u"artist-sort-names-table"_s);
    m_table->setModel(m_rows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(ArtistSortNamesModel::artistColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(ArtistSortNamesModel::sortNameColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(ArtistSortNamesModel::countColumn, QHeaderView::Fixed);
    m_table->setColumnWidth(ArtistSortNamesModel::countColumn, 65);
    stack->addWidget(m_table, 1);

    auto *row = new QHBoxLayout;
    m_name = named(new QLineEdit(this), u"artist-sort-name"_s, tr("Sort name"));
    m_name->setPlaceholderText(tr("Sort name"));
    row->addWidget(m_name, 1);
    m_apply = named(new QPushButton(tr("Apply to Artist"), this), u"apply-artist-sort-name"_s, tr("Apply to Artist"));
    m_apply->setAutoDefault(false);
    row->addWidget(m_apply);
    stack->addLayout(row);

    connect(m_searchField, &CollectionSearchField::edited, this, &ArtistSortNamesView::setSearch);
    // Connected after setModel(), which gives the table a new selection model. A current row that
    // is no longer valid clears the target.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        setSelectedArtist(current.isValid() ? std::optional<QString>(m_rows->shown().at(current.row()).artist)
                                            : std::nullopt);
    });
    // textChanged also reports setText(), so the Apply button follows a name filled in by
    // setSelectedArtist() as well as a typed one.
    connect(m_name, &QLineEdit::textChanged, this, &ArtistSortNamesView::refreshControls);
    connect(m_apply, &QPushButton::clicked, this, &ArtistSortNamesView::applyToArtist);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records) {
            // Grouping is repeated for changed records only; a search reuses the list.
            m_allRows = ArtistSortNamesModel::rows(m_model.records());
            refreshRows();
        }
    });

    m_allRows = ArtistSortNamesModel::rows(m_model.records());
    refreshRows();
}

ArtistSortNamesView::~ArtistSortNamesView() = default;

QString ArtistSortNamesView::proposedName() const
{
    return m_name->text();
}

void ArtistSortNamesView::setSearch(const QString &text)
{
    m_search = text;
    // Typing arrives with the field already holding the text, so it is left alone. A search set by
    // another caller is copied into the field.
    if (m_searchField->text() != text)
        m_searchField->setBoundText(text);
    refreshRows();
}

void ArtistSortNamesView::refreshRows()
{
    // The rows must be in place first, since the test below and showSelection() look the artist up
    // in them.
    m_rows->setRows(ArtistSortNamesModel::filtered(m_allRows, m_search));
    // A target the table no longer shows is no target: the confirmation could
    // otherwise replace the overrides of an artist the user cannot see.
    if (m_selectedArtist && m_rows->rowOf(*m_selectedArtist) < 0)
        setSelectedArtist(std::nullopt);
    // A model reset clears the table's selection without a signal, so m_selectedArtist survives it
    // and the highlight has to be put back.
    showSelection();
    refreshControls();
}

void ArtistSortNamesView::showSelection()
{
    const int row = m_selectedArtist ? m_rows->rowOf(*m_selectedArtist) : -1;
    // The selection here follows m_selectedArtist. Unblocked, currentRowChanged would lead back
    // into setSelectedArtist().
    const QSignalBlocker blocker(m_table->selectionModel());
    if (row >= 0)
        m_table->selectionModel()->setCurrentIndex(
            m_rows->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        m_table->selectionModel()->clear();
}

void ArtistSortNamesView::setSelectedArtist(const std::optional<QString> &artist)
{
    // Choosing the same artist again keeps a name that has been typed but not applied.
    if (artist == m_selectedArtist)
        return;
    // Stored before the name is filled in, because setText() can run refreshControls() at once and
    // that reads the target.
    m_selectedArtist = artist;
    m_name->setText(artist ? m_model.savedArtistSortName(*artist, std::nullopt).value_or(QString()) : QString());
    showSelection();
    refreshControls();
}

void ArtistSortNamesView::refreshControls()
{
    m_name->setEnabled(m_selectedArtist.has_value());
    // A name of blanks can't be applied, so this button does not serve to remove a sort name.
    m_apply->setEnabled(m_selectedArtist.has_value() && !Text::isBlank(m_name->text()));
}

void ArtistSortNamesView::applyToArtist()
{
    if (!m_selectedArtist || Text::isBlank(m_name->text()))
        return;
    // Copied because the member can change while the question is open.
    const QString artist = *m_selectedArtist;
    // Counted by the model's actions and not taken from the table's row, as the question speaks of
    // stored records too.
    const qsizetype copies = m_model.artistNames().artistRecords(artist).size();
    Confirmer::Request request;
    request.text = tr("Update sort name for all matching records?");
    // Both values go into one arg() call, which replaces the markers in a single pass, so an
    // artist name containing "%2" is shown as written.
    request.informativeText = tr("Existing sort-name overrides for “%1” (%2), including stored records, will be "
                                 "replaced. You can undo this change.")
                                  .arg(artist, copies == 1 ? tr("1 copy") : tr("%1 copies").arg(copies));
    request.confirmLabel = tr("Apply to Artist");
    request.cancelLabel = tr("Cancel");
    if (!m_confirmer->confirm(request))
        return;
    // The artist may have left the table while the question was open.
    if (m_selectedArtist != artist)
        return;
    m_model.artistNames().setSharedArtistSortName(artist, m_name->text(), {});
}

} // namespace sleevebox
