/*
 * Takes a CSV file through a chain of background steps: reading the bytes, parsing them with the
 * chosen separator, previewing the rows under the column mapping and, on request, importing them.
 * Each step before the import draws a new token from beginPreparation(), and a result that comes
 * back with an older token is dropped, so a newer choice wins without waiting for the work it
 * replaces. m_preparing stays set along that chain until its last step ends, while m_saving covers
 * the import, which is stopped through a stop source instead. refresh() sets the buttons, counts,
 * error line and overlays from these members and must follow a change to them.
 */
#include "app/imports/csv_import_view.h"

#include "app/imports/import_preview_model.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/imports/import_actions.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/main_thread.h"
#include "core/store/bounded_file.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// If there is no icon for the symbol, the label stays empty but keeps its place in the row.
QLabel *symbolLabel(const QString &symbol, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QIcon icon = symbolIcon(QStringView(symbol));
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(size, size));
    return label;
}

// A palette role rather than a fixed colour, so the text follows the palette in use.
void setSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

// Opens in the folder of the last CSV file chosen, else in the user's folders.
std::optional<QString> openCSVPanel(AppModel &model, QWidget *parent)
{
    FilePanels::Request request = FilePanels::request(FilePanels::Kind::csvImport, QObject::tr("Choose CSV"), parent);
    request.filter = QObject::tr("CSV and text files (*.csv *.tsv *.txt)");
    return model.filePanels().open(request);
}

// Whatever is neither comma nor semicolon is called "Tab". That fits the three values refresh()
// offers; a fourth separator would need its own case here as well.
QString separatorTitle(const QString &delimiter)
{
    if (delimiter == u","_s)
        return QObject::tr("Comma");
    if (delimiter == u";"_s)
        return QObject::tr("Semicolon");
    return QObject::tr("Tab");
}

// What reading a file ended in; a value a future can carry.
struct FileRead {
    // Missing bytes mark a failed read, and only then does `error` hold the reason.
    std::optional<QByteArray> bytes;
    QString error;
};

// Works like FileRead for the parsing step: either a document or the message that explains why
// there is none.
struct Parsed {
    std::optional<CSVImportDocument> document;
    QString error;
};

} // namespace

// setDocument() and refresh() come last because they write to the menus, the table's model and the
// overlays, which must exist by then. A document passed in gets its suggested mapping here, but
// its rows are computed only when updatePreview() is called.
CSVImportView::CSVImportView(AppModel &model, std::optional<CSVImportDocument> document, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_openPanel([&model](QWidget *parent) { return openCSVPanel(model, parent); })
{
    setObjectName(u"csv-import"_s);
    setWindowTitle(tr("Import Collection"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(740, 560);
    setMaximumSize(1000, 900);
    resize(780, 620);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    // Header row.
    auto *header = new QHBoxLayout;
    header->addWidget(symbolLabel(u"square.and.arrow.down"_s, 22, m_content));
    QLabel *title
        = named(plainLabel(tr("Import Collection"), m_content), u"csv-import-title"_s, tr("Import Collection"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_choose = named(new QPushButton(tr("Choose CSV…"), m_content), u"csv-import-choose"_s, tr("Choose CSV…"));
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, &CSVImportView::chooseFile);
    header->addWidget(m_choose);
    column->addLayout(header);

    // File row.
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(symbolLabel(u"doc.text"_s, 16, m_content));
    m_fileLabel = named(plainLabel(QString(), m_content), u"csv-import-file"_s, tr("File"));
    setSecondary(m_fileLabel);
    m_fileLabel->setMinimumWidth(80);
    // With the Ignored policy the length of the file name has no say in the layout. Otherwise a
    // long name would claim its full width, and refresh(), which cuts the text to the label's
    // width, would have nothing to cut.
    m_fileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(m_fileLabel, 1);
    m_separator = named(new FullWidthMenu(m_content), u"csv-import-separator"_s, tr("Separator"));
    m_separator->setFixedWidth(140);
    m_separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fileRow->addWidget(m_separator);
    column->addLayout(fileRow);

    // Placeholder or mapping, preview and counts.
    m_stack = new QStackedWidget(m_content);
    // The placeholder must be added to the stack before the document page: refresh() selects page
    // 0 without a document and page 1 with one.
    m_placeholder = new EmptyStatePanel(m_stack);
    m_placeholder->setObjectName(u"csv-import-placeholder"_s);
    m_placeholder->present(u"tablecells"_s, tr("Choose a CSV file"));
    m_stack->addWidget(m_placeholder);

    auto *documentPage = new QWidget(m_stack);
    auto *documentColumn = new QVBoxLayout(documentPage);
    documentColumn->setContentsMargins(0, 0, 0, 0);
    documentColumn->setSpacing(12);

    auto *scroll = named(new QScrollArea(documentPage), u"csv-import-mapping"_s, tr("Column mapping"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(100);
    scroll->setMaximumHeight(180);
    scroll->setFixedHeight(150);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mappingArea = new QWidget(scroll);
    m_mappingGrid = new QGridLayout(m_mappingArea);
    m_mappingGrid->setVerticalSpacing(12);
    m_mappingGrid->setHorizontalSpacing(12);
    m_mappingGrid->setColumnStretch(0, 1);
    m_mappingGrid->setColumnStretch(1, 1);
    // The menus are appended in the order of allImportFields. rebuildMappingMenus() pairs menu and
    // field by that position, and mappingMenu() uses the field's numeric value as the position, so
    // the enum and the array have to keep the same order.
    for (qsizetype i = 0; i < qsizetype(allImportFields.size()); ++i) {
        const ImportField field = allImportFields[size_t(i)];
        auto *cell = new QWidget(m_mappingArea);
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(5);
        QLabel *caption = plainLabel(toString(field), cell);
        setSecondary(caption);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        cellColumn->addWidget(caption);
        auto *menu = named(new FullWidthMenu(cell), u"csv-import-map-"_s + toString(field), toString(field));
        cellColumn->addWidget(menu);
        m_mappingMenus.append(menu);
        // Two cells to a row: the field at position 5 goes to row 2, column 1.
        m_mappingGrid->addWidget(cell, int(i / 2), int(i % 2));
    }
    scroll->setWidget(m_mappingArea);
    documentColumn->addWidget(scroll);

    m_previewModel = new ImportPreviewModel(this);
    m_table = named(new QTableView(documentPage), u"csv-import-preview"_s, tr("Preview"));
    m_table->setModel(m_previewModel);
    m_table->setMinimumHeight(120);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(ImportPreviewModel::RowColumn, QHeaderView::Fixed);
    columns->resizeSection(ImportPreviewModel::RowColumn, 45);
    // Artist and title share the width that the fixed row number and the status column leave over;
    // only the status column can be dragged by the user.
    columns->setSectionResizeMode(ImportPreviewModel::ArtistColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(ImportPreviewModel::TitleColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(ImportPreviewModel::StatusColumn, QHeaderView::Interactive);
    columns->setMinimumSectionSize(45);
    columns->resizeSection(ImportPreviewModel::StatusColumn, 230);
    documentColumn->addWidget(m_table, 1);

    m_countsRow = new QWidget(documentPage);
    auto *countsLayout = new QHBoxLayout(m_countsRow);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    m_duplicates = named(new QCheckBox(tr("Import duplicates as additional copies"), m_countsRow),
        u"csv-import-duplicates"_s, tr("Import duplicates as additional copies"));
    connect(m_duplicates, &QCheckBox::toggled, this, &CSVImportView::setIncludeDuplicates);
    countsLayout->addWidget(m_duplicates);
    countsLayout->addStretch(1);
    m_counts = named(plainLabel(QString(), m_countsRow), u"csv-import-counts"_s, QString());
    setSecondary(m_counts);
    countsLayout->addWidget(m_counts);
    documentColumn->addWidget(m_countsRow);
    m_stack->addWidget(documentPage);
    column->addWidget(m_stack, 1);
    // Styled now, while the sheet opens, rather than when the first file lands.
    documentPage->ensurePolished();

    m_errorLine = named(failureLine(m_content), u"csv-import-error"_s, tr("Import error"));
    column->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout;
    m_cancel = named(new QPushButton(tr("Cancel"), m_content), u"csv-import-cancel"_s, tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CSVImportView::reject);
    m_import = named(new QPushButton(m_content), u"csv-import-import"_s, tr("Import"));
    markProminent(m_import);
    connect(m_import, &QPushButton::clicked, this, &CSVImportView::startImport);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    column->addLayout(buttons);

    // Both overlays are children of the sheet rather than of m_content, which refresh() disables
    // during an import; inside it, the saving overlay's cancel control would be disabled too.
    m_preparingOverlay = new SaveOverlay(tr("Preparing preview"), false, this);
    m_preparingOverlay->setObjectName(u"csv-import-preparing"_s);
    m_preparingOverlay->hide();
    m_savingOverlay = new SaveOverlay(tr("Importing records"), true, this);
    m_savingOverlay->setObjectName(u"csv-import-saving"_s);
    m_savingOverlay->hide();
    connect(m_savingOverlay, &SaveOverlay::cancelRequested, this, &CSVImportView::cancelImport);

    setDocument(std::move(document));
    refresh();
}

CSVImportView::~CSVImportView() = default;

CSVImportView *CSVImportView::present(AppModel &model, QWidget *parent)
{
    auto *sheet = new CSVImportView(model, std::nullopt, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    sheet->updatePreview();
    return sheet;
}

// Applies from the next updatePreview() on; a pause already under way keeps its length.
void CSVImportView::setPreviewDelay(std::chrono::milliseconds delay)
{
    m_previewDelay = delay;
}

// The result is null when the field's value lies outside the list of menus.
FullWidthMenu *CSVImportView::mappingMenu(ImportField field) const
{
    return m_mappingMenus.value(qsizetype(field));
}

// A row with an error never counts, and a duplicate counts only while the box is ticked. Of 10
// rows with one error and three other rows that are duplicates, 6 count without the tick and 9
// with it.
qsizetype CSVImportView::countToImport() const
{
    qsizetype count = 0;
    for (const ImportRow &row : m_preview) {
        if (!row.error && (!row.duplicate || m_includeDuplicates))
            ++count;
    }
    return count;
}

qsizetype CSVImportView::errorCount() const
{
    return std::count_if(m_preview.cbegin(), m_preview.cend(), [](const ImportRow &row) { return row.error; });
}

// Makes every result still pending outdated. Work already running is not interrupted; its result
// is ignored on arrival, because each callback compares the token it captured with m_generation.
QUuid CSVImportView::beginPreparation()
{
    m_generation = QUuid::createUuid();
    return m_generation;
}

void CSVImportView::chooseFile()
{
    if (m_preparing || m_saving)
        return;
    const std::optional<QString> path = m_openPanel(this);
    // A dismissed panel leaves the current file, mapping and preview as they are.
    if (!path || path->isEmpty())
        return;
    readFile(*path);
}

// The previous bytes, name and document stay in place until the new bytes have arrived, so a
// failed read only adds an error line above the buttons and the former preview remains.
void CSVImportView::readFile(const QString &path)
{
    const QUuid token = beginPreparation();
    m_preparing = true;
    refresh();
    // A pipe or device is refused before anything is read, and never more
    // than the limit and one byte is read.
    QFuture<FileRead> read = QtConcurrent::run([path] {
        auto bytes = BoundedFile::read(path, CSVImportDocument::maximumBytes, BoundedFile::Links::Follow);
        return bytes ? FileRead { std::move(bytes).value(), {} } : FileRead { std::nullopt, bytes.error().message() };
    });
    deliverToMainThread(
        read, this,
        [this, token, name = QFileInfo(path).fileName()](const FileRead &result) {
            if (token != m_generation)
                return;
            if (result.bytes) {
                m_fileData = result.bytes;
                m_filename = name;
                // parse() draws its own token and keeps m_preparing set, so the chain goes on
                // without preparationFinished being emitted here; the signal comes from the step
                // that ends it.
                parse();
                return;
            }
            m_error = result.error;
            m_preparing = false;
            refresh();
            Q_EMIT preparationFinished();
        },
        preparationFailed(token));
}

// The failure handler that reading, parsing and previewing share. Each passes its own token, so
// the failure of a step already replaced neither shows a message nor ends the newer preparation.
// Errors that the reader or parser returns arrive as ordinary results and are handled there.
std::function<void(const QString &)> CSVImportView::preparationFailed(const QUuid &token)
{
    return [this, token](const QString &message) {
        if (token != m_generation)
            return;
        m_error = message;
        m_preparing = false;
        refresh();
        Q_EMIT preparationFinished();
    };
}

void CSVImportView::parse()
{
    // A separator chosen before any file has been read ends here and is simply remembered for the
    // next file.
    if (!m_fileData)
        return;
    const QUuid token = beginPreparation();
    const QChar separator = m_delimiter.isEmpty() ? QChar(u',') : m_delimiter.front();
    m_preparing = true;
    // The old rows were made from an earlier parse, so they go at once instead of staying visible
    // beside the new separator.
    setPreview({});
    m_error.reset();
    refresh();
    // The task gets its own handle on the bytes, whose storage QByteArray shares without copying,
    // so m_fileData may be replaced while it runs.
    QFuture<Parsed> parsed = QtConcurrent::run([data = *m_fileData, separator] {
        auto document = CSVImportDocument::parse(data, separator);
        return document ? Parsed { std::move(document).value(), {} }
                        : Parsed { std::nullopt, document.error().message() };
    });
    deliverToMainThread(
        parsed, this,
        [this, token](const Parsed &result) {
            if (token != m_generation)
                return;
            if (result.document) {
                setDocument(result.document);
                updatePreview();
                return;
            }
            // Unlike a failed read, a failed parse also drops the former document: the sheet
            // returns to the placeholder and shows the error below it.
            setDocument(std::nullopt);
            m_error = result.error;
            m_preparing = false;
            refresh();
            Q_EMIT preparationFinished();
        },
        preparationFailed(token));
}

void CSVImportView::setPreview(const QList<ImportRow> &rows)
{
    // The rows are cleared by parse(), setDocument() and updatePreview() in turn; this keeps the
    // table's model from being reset again when it is already empty.
    if (rows.isEmpty() && m_preview.isEmpty())
        return;
    // The table's model gets the new rows before the old list is given away, and freeing that
    // list, which can be long, does not hold up the main thread.
    QList<ImportRow> old = std::exchange(m_preview, rows);
    m_previewModel->setRows(rows);
    releaseOffMainThread(std::move(old));
}

// Replaces the mapping with the new document's suggestion, so columns assigned by hand are lost
// whenever the file is parsed again, also after a change of separator. Without a document the
// mapping is empty. The rows are only cleared here; the caller has to run updatePreview() to get
// new ones.
void CSVImportView::setDocument(std::optional<CSVImportDocument> document)
{
    releaseOffMainThread(std::exchange(m_document, std::move(document)));
    m_mapping = m_document ? m_document->suggestedMapping() : ImportMapping();
    setPreview({});
    rebuildMappingMenus();
}

void CSVImportView::updatePreview()
{
    // The token is renewed even when there is no document, so that rows still being computed for a
    // former one cannot appear later.
    const QUuid token = beginPreparation();
    setPreview({});
    if (!m_document) {
        m_preparing = false;
        refresh();
        return;
    }
    m_preparing = true;
    refresh();
    // A refresh superseded during the pause computes nothing.
    QTimer::singleShot(m_previewDelay, this,
        [this, token, document = *m_document, mapping = m_mapping, records = m_model.records(),
            currency = m_model.defaultPaidCurrency()] {
            // Each change starts its own timer. After three quick mapping changes the first two
            // timers find an outdated token and return, and only the third starts a computation.
            if (token != m_generation)
                return;
            // Taken once for the whole run, so that all rows are previewed against the same
            // moment.
            const Timestamp now = Timestamp::now(m_model.clock());
            QFuture<QList<ImportRow>> rows = QtConcurrent::run([document, mapping, records, currency, now] {
                return document.preview(mapping, records, currency, now);
            });
            deliverToMainThread(
                rows, this,
                [this, token](const QList<ImportRow> &computed) {
                    // The token is checked a second time because the mapping or file may have
                    // changed while the rows were being computed.
                    if (token != m_generation)
                        return;
                    setPreview(computed);
                    m_preparing = false;
                    refresh();
                    Q_EMIT preparationFinished();
                },
                preparationFailed(token));
        });
}

void CSVImportView::setDelimiter(const QString &delimiter)
{
    if (m_delimiter == delimiter)
        return;
    m_delimiter = delimiter;
    // Needed in addition to the refresh in parse(), which returns early when no file has been
    // read; the menu would then keep showing the former separator.
    refresh();
    parse();
}

void CSVImportView::setMapping(ImportField field, int column)
{
    // A negative column, the value behind "Not imported", removes the field from the mapping. With
    // five headers, columns 0 to 4 are accepted, while 5 changes nothing and leaves the preview
    // alone.
    if (column < 0)
        m_mapping.erase(field);
    else if (m_document && column < m_document->headers().size())
        m_mapping[field] = column;
    else
        return;
    rebuildMappingMenus();
    updatePreview();
}

void CSVImportView::setIncludeDuplicates(bool include)
{
    if (m_includeDuplicates == include)
        return;
    // The rows already carry their duplicate mark, so the choice needs no new preview: refresh()
    // passes it to the table's model and counts again.
    m_includeDuplicates = include;
    refresh();
}

// Runs in two stages under one m_saving: the rows are computed in the background, then handed to
// the import actions. Every way out goes through finishImport(), which unlocks the sheet.
void CSVImportView::startImport()
{
    if (!m_document || m_saving || m_preparing)
        return;
    m_saving = true;
    m_committing = false;
    // Copies of a stop source share one state, so the callback's copy sees a stop requested
    // through m_importStop.
    std::stop_source stop;
    m_importStop = stop;
    refresh();
    const QList<RecordItem> snapshot = m_model.records();
    const Timestamp now = Timestamp::now(m_model.clock());
    // The rows are made again from what the library holds now; the table's
    // rows may be older than the last change.
    QFuture<QList<ImportRow>> rows = QtConcurrent::run(
        [document = *m_document, mapping = m_mapping, snapshot, currency = m_model.defaultPaidCurrency(), now] {
            return document.preview(mapping, snapshot, currency, now);
        });
    deliverToMainThread(
        rows, this,
        [this, stop, snapshot](const QList<ImportRow> &computed) {
            // Cancelled while the rows were being computed: nothing has been written yet, so the
            // import ends without a message.
            if (stop.stop_requested())
                return finishImport(false, std::nullopt);
            // The rows, with their duplicate marks, were worked out against the snapshot. If the
            // library has changed since, they may no longer fit, so the user gets a fresh preview
            // instead of an import.
            if (snapshot != m_model.records()) {
                // updatePreview() does not touch m_error, and the missing message in
                // finishImport() leaves it alone too, so this text stays while the new rows are
                // prepared.
                m_error = tr("The collection changed. Review the refreshed preview before importing.");
                updatePreview();
                return finishImport(false, std::nullopt);
            }
            // From here on a cancellation must also reach the app model, since the change itself
            // is now under way; cancelImport() tests this flag.
            m_committing = true;
            // The outcome may come after the sheet has been destroyed, and the callback then
            // returns at once.
            QPointer<CSVImportView> self(this);
            m_model.imports().importRecords(
                computed, m_includeDuplicates,
                [self](const ChangeOutcome &outcome) {
                    if (!self)
                        return;
                    std::optional<QString> message;
                    if (!outcome.saved) {
                        // Only the import's own alert explains it; shown here, the
                        // window would repeat it. An unrelated alert stays.
                        message = outcome.failureMessage(tr("Import was not saved. Your preview is kept."));
                        if (outcome.failure)
                            self->m_model.clearAlert(*outcome.failure);
                    }
                    self->finishImport(outcome.saved, message);
                },
                stop.get_token());
        },
        [this](const QString &message) { finishImport(false, message); });
}

void CSVImportView::finishImport(bool saved, const std::optional<QString> &message)
{
    m_committing = false;
    // With the stop source gone, a cancel request that comes late finds nothing to stop.
    m_importStop.reset();
    if (saved) {
        m_saving = false;
        // Emitted before accept(), because accept() closes the sheet, and one opened by present()
        // is then deleted.
        Q_EMIT importFinished(true);
        accept();
        return;
    }
    // No message means "leave the error line as it is", not "clear it".
    if (message)
        m_error = message;
    m_saving = false;
    refresh();
    Q_EMIT importFinished(false);
}

// Requests the stop and returns; the sheet stays locked until finishImport() runs. While rows are
// still being computed the stop source alone is enough, as the callback checks it before it
// commits.
void CSVImportView::cancelImport()
{
    if (!m_saving || !m_importStop)
        return;
    m_importStop->request_stop();
    // Only this import's own change is stopped, never another one.
    if (m_committing)
        m_model.cancelRecordChange();
}

void CSVImportView::reject()
{
    // An import is running; closing now would hide how it ends.
    if (m_saving)
        return;
    QDialog::reject();
}

void CSVImportView::hideEvent(QHideEvent *event)
{
    // No late result of a preparation lands once the sheet is gone.
    beginPreparation();
    QDialog::hideEvent(event);
}

void CSVImportView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeOverlays();
    // The file name is cut to the label's width, so it has to be cut again from the full name
    // after a change of size.
    refresh();
}

// Menu values are column positions rather than header texts, so two columns with the same header
// remain separate choices. The actions keep only the field and call setMapping() with the position
// chosen.
void CSVImportView::rebuildMappingMenus()
{
    const QStringList headers = m_document ? m_document->headers() : QStringList();
    QList<MenuField<int>::Option> options;
    options.reserve(headers.size() + 1);
    for (qsizetype column = 0; column < headers.size(); ++column)
        options.append({ headers.at(column), int(column) });
    // The value -1 stands for an unmapped field: it is what a field missing from m_mapping selects
    // below, and setMapping() takes it as the order to remove one.
    options.append({ tr("Not imported"), -1 });
    for (qsizetype i = 0; i < m_mappingMenus.size(); ++i) {
        const ImportField field = allImportFields[size_t(i)];
        const auto found = m_mapping.find(field);
        const int selection = found == m_mapping.end() ? -1 : found->second;
        const QString shown = selection >= 0 ? headers.value(selection) : tr("Not imported");
        MenuField<int>(m_mappingMenus.at(i))
            .update(
                QString(), shown, selection, options, [this, field](const int &column) { setMapping(field, column); });
    }
}

// The overlays are in no layout and are centred by hand: in a sheet of 780 by 620, an overlay of
// 200 by 100 starts at (290, 260). Raising them keeps them above the content.
void CSVImportView::placeOverlays()
{
    for (SaveOverlay *overlay : { m_preparingOverlay, m_savingOverlay }) {
        overlay->adjustSize();
        const QSize size = overlay->sizeHint();
        overlay->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        overlay->raise();
    }
}

void CSVImportView::refresh()
{
    // Cut from m_filename, not from the label's present text, so a wider sheet shows more of the
    // name again. The ends stay visible, and with them the extension; the tooltip holds the full
    // name.
    const QString elided = m_fileLabel->fontMetrics().elidedText(
        m_filename.isEmpty() ? tr("No file selected") : m_filename, Qt::ElideMiddle, qMax(40, m_fileLabel->width()));
    m_fileLabel->setText(elided);
    m_fileLabel->setToolTip(m_filename);

    MenuField<QString>(m_separator)
        .update(tr("Separator"), separatorTitle(m_delimiter), m_delimiter,
            { { tr("Comma"), u","_s }, { tr("Semicolon"), u";"_s }, { tr("Tab"), u"\t"_s } },
            [this](const QString &value) { setDelimiter(value); });

    m_stack->setCurrentIndex(m_document ? 1 : 0);
    m_countsRow->setVisible(m_document.has_value());
    m_previewModel->setIncludeDuplicates(m_includeDuplicates);
    // This cannot loop: the box emits toggled only when its state changes, and
    // setIncludeDuplicates() returns when the value is already set.
    m_duplicates->setChecked(m_includeDuplicates);

    const qsizetype ready = countToImport();
    const qsizetype errors = errorCount();
    m_counts->setText(tr("%1 ready · %2 errors").arg(ready).arg(errors));
    m_counts->setAccessibleName(m_counts->text());
    m_import->setText(tr("Import %1 Records").arg(ready));
    // A single faulty row blocks the whole import, whereas duplicates are merely left out: 20
    // ready rows and one error keep the button disabled, 20 ready rows and five skipped duplicates
    // do not.
    m_import->setEnabled(!m_preparing && !m_saving && ready > 0 && errors == 0);

    // During a preparation only the controls that would start another one are locked, and Cancel
    // stays usable. During an import all of the content is locked.
    m_choose->setEnabled(!m_preparing);
    m_separator->setEnabled(!m_preparing);
    m_mappingArea->setEnabled(!m_preparing);
    m_content->setEnabled(!m_saving);

    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());

    // The saving overlay takes precedence. When a changed library starts a new preview from within
    // an import, the preparing overlay appears only after finishImport() has cleared m_saving.
    m_preparingOverlay->setVisible(m_preparing && !m_saving);
    m_savingOverlay->setVisible(m_saving);
    placeOverlays();
}

} // namespace sleevebox
