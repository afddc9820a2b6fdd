/*
 * Builds the dialog that turns a fixed set of copies, one editable template and a choice of photos
 * into sale text or an exported folder. Input handlers write to m_template or m_photos and then
 * call refresh(), which works out the button states, photo count and preview again. Switching
 * templates goes the other way, with refreshFields() pushing m_template into the widgets. Saved
 * templates live as one encoded list in the settings and are written only if that list is
 * unchanged since it was last read. Export runs on a worker into a staging folder, and
 * finishExport() moves the result into place back on the dialog's thread.
 */
#include "app/sales/sale_advertisement_view.h"

#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/widgets/photo_pixels.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/settings_store.h"
#include "core/model/artist_name_preference.h"
#include "core/sales/sale_ad_files.h"
#include "core/values/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

// The whole template list is stored under this single key, so a different key would leave lists
// that were saved earlier unread.
const QString SaleAdvertisementView::templatesKey = u"sleevebox.sale-ad-templates.v1"_s;

namespace {

// The switch has no default, so a compiler can warn when a new category is not handled here. The
// category other leaves the switch and shares the final return with values outside the enum.
QString categoryTitle(RecordPhotoCategory category)
{
    switch (category) {
    case RecordPhotoCategory::front:
        return QObject::tr("Front");
    case RecordPhotoCategory::back:
        return QObject::tr("Back");
    case RecordPhotoCategory::label:
        return QObject::tr("Label");
    case RecordPhotoCategory::matrix:
        return QObject::tr("Matrix / Runout");
    case RecordPhotoCategory::damage:
        return QObject::tr("Damage");
    case RecordPhotoCategory::other:
        break;
    }
    return QObject::tr("Other");
}


// An empty result means that no folder was picked, and exportFolder() then returns without
// changing anything.
std::optional<QString> chooseFolder(AppModel &model, QWidget *parent)
{
    FilePanels::Request request
        = FilePanels::request(FilePanels::Kind::advertisement, QObject::tr("Export Advertisement"), parent);
    request.acceptLabel = QObject::tr("Export Here");
    return model.filePanels().chooseFolder(request);
}

} // namespace

// The order matters here. loadTemplates() can write to the error line, while refreshFields() and
// refresh() touch the fields, tabs, preview and footer buttons, so they run only after all of
// those widgets exist.
SaleAdvertisementView::SaleAdvertisementView(
    AppModel &model, const SaleAdvertisement &advertisement, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_advertisement(advertisement)
{
    setObjectName(u"sale-advertisement"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 500);
    setMaximumSize(1000, 800);
    resize(800, 650);
    // Choosing a folder and showing the result are both called through members. exportFolder()
    // treats an empty chooser as a cancelled choice, and finishExport() skips an empty reveal.
    m_chooseFolder = [this] { return chooseFolder(m_model, this); };
    m_reveal = [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"square.and.pencil").pixmap(22, 22));
    header->addWidget(icon);
    header->addWidget(SalesUi::title(tr("Sale Advertisement"), 1.4, this));
    header->addStretch(1);
    const qsizetype count = m_advertisement.records().size();
    header->addWidget(named(SalesUi::secondary(QString::number(count) + (count == 1 ? tr(" copy") : tr(" copies")),
                                this, false),
        u"sale-ad-count"_s));
    stack->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    stack->addWidget(line);

    auto *templateRow = new QHBoxLayout;
    templateRow->setContentsMargins(16, 16, 16, 16);
    m_templatesMenu = named(new QToolButton(this), u"sale-ad-templates"_s, tr("Templates"));
    m_templatesMenu->setText(tr("Templates"));
    m_templatesMenu->setIcon(symbolIcon(u"doc.on.doc"));
    m_templatesMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_templatesMenu->setPopupMode(QToolButton::InstantPopup);
    m_templatesMenu->setMenu(new QMenu(m_templatesMenu));
    // The menu is filled again each time it opens, so it shows the list as it stands after a save,
    // a delete or a reload. Each action holds its own copy of the template, so a later change to
    // m_templates cannot leave it with a dangling reference.
    connect(m_templatesMenu->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_templatesMenu->menu();
        menu->clear();
        connect(menu->addAction(tr("New Template")), &QAction::triggered, this,
            [this] { chooseTemplate(std::nullopt); });
        for (const SaleAdTemplate &item : m_templates.items)
            connect(menu->addAction(item.name), &QAction::triggered, this, [this, item] { chooseTemplate(item); });
    });
    m_name = named(new QLineEdit(this), u"sale-ad-template-name"_s, tr("Template name"));
    m_name->setPlaceholderText(tr("Template name"));
    // textEdited fires for typing but not for setText(), so refreshFields() can fill this field
    // without the m_updatingFields check that other handlers need. The pickup field relies on the
    // same rule.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_template.name = text;
        refresh();
    });
    m_saveTemplate = named(new QPushButton(this), u"sale-ad-save-template"_s, tr("Save template on this computer"));
    m_saveTemplate->setIcon(symbolIcon(u"square.and.arrow.down"));
    m_saveTemplate->setToolTip(tr("Save template on this computer"));
    connect(m_saveTemplate, &QPushButton::clicked, this, [this] { saveTemplate(false); });
    m_deleteTemplate = named(new QPushButton(this), u"sale-ad-delete-template"_s, tr("Delete template"));
    m_deleteTemplate->setIcon(symbolIcon(u"trash"));
    m_deleteTemplate->setToolTip(tr("Delete template"));
    // Deleting goes through saveTemplate() as well, so it gets the same check for a list that was
    // changed elsewhere. Closing the box in another way than with the delete button changes
    // nothing.
    connect(m_deleteTemplate, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Warning, tr("Delete this saved template?"), tr("Delete this saved template?"),
            QMessageBox::Cancel, this);
        QPushButton *remove = box.addButton(tr("Delete Template"), QMessageBox::DestructiveRole);
        box.setDefaultButton(QMessageBox::Cancel); // Return never deletes
        remove->setAutoDefault(false);
        box.exec();
        if (box.clickedButton() == remove)
            saveTemplate(true);
    });
    templateRow->addWidget(m_templatesMenu);
    templateRow->addWidget(m_name, 1);
    templateRow->addWidget(m_saveTemplate);
    templateRow->addWidget(m_deleteTemplate);
    stack->addLayout(templateRow);

    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 12);
    tabRow->setSpacing(0);
    m_pages = new QStackedWidget(this);
    // The position in this list is also the page index in m_pages, so the order must match the
    // loop below that builds the pages, and m_photosTab must stay at index 1.
    const QStringList tabNames { u"Text"_s, u"Photos"_s, u"Preview"_s };
    for (int i = 0; i < tabNames.size(); ++i) {
        auto *tab = named(new QPushButton(tabNames.at(i), this), u"sale-ad-tab-"_s + tabNames.at(i).toLower(),
            tabNames.at(i));
        tab->setCheckable(true);
        tab->setAutoExclusive(true);
        tab->setChecked(i == 0);
        connect(tab, &QPushButton::clicked, this, [this, i] {
            m_pages->setCurrentIndex(i);
            // A page returns to its top whenever its tab is clicked, even if it is already the
            // current one.
            if (auto *area = qobject_cast<QScrollArea *>(m_pages->currentWidget()))
                area->ensureVisible(0, 0);
        });
        m_tabs.append(tab);
        tabRow->addWidget(tab, 1);
    }
    m_photosTab = m_tabs.at(1);
    stack->addLayout(tabRow);

    for (int i = 0; i < 3; ++i) {
        auto *area = new QScrollArea(m_pages);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto *page = new QWidget;
        if (i == 0)
            buildTextPage(page);
        else if (i == 1)
            buildPhotosPage(page);
        else {
            auto *layout = new QVBoxLayout(page);
            layout->setContentsMargins(20, 20, 20, 20);
            m_preview = named(SalesUi::label({}, page), u"sale-ad-preview"_s);
            m_preview->setWordWrap(true);
            m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_preview->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            layout->addWidget(m_preview);
            layout->addStretch(1);
        }
        // The page gets its layout before it is handed over, because a layout added after
        // setWidget() would leave the page invisible. The scroll area owns the page from here on.
        area->setWidget(page);
        m_pages->addWidget(area);
    }
    stack->addWidget(m_pages, 1);
    auto *bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    stack->addWidget(bottomLine);

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    m_problemLine = SalesUi::coloured(u"sale-ad-problem"_s, QColor(0xE0, 0x80, 0x00), this);
    m_errorLine = SalesUi::coloured(u"sale-ad-error"_s, Qt::red, this);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLine = named(SalesUi::secondary({}, this, false), u"sale-ad-status"_s);
    footer->addWidget(m_problemLine);
    footer->addWidget(m_errorLine);
    footer->addWidget(m_statusLine);
    auto *buttons = new QHBoxLayout;
    m_done = named(new QPushButton(tr("Done"), this), u"sale-ad-done"_s, tr("Done"));
    connect(m_done, &QPushButton::clicked, this, &SaleAdvertisementView::reject);
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes the bar a busy indicator, since the export reports
    // no progress.
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(60);
    m_progress->hide();
    m_copy = named(new QPushButton(symbolIcon(u"doc.on.doc"), tr("Copy Text"), this), u"sale-ad-copy"_s,
        tr("Copy Text"));
    connect(m_copy, &QPushButton::clicked, this, &SaleAdvertisementView::copyText);
    m_export = named(new QPushButton(symbolIcon(u"square.and.arrow.up"), tr("Export"), this), u"sale-ad-export"_s,
        tr("Export"));
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, &SaleAdvertisementView::exportFolder);
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_export);
    footer->addLayout(buttons);
    stack->addLayout(footer);

    // The advertisement holds its own records, so a change in the library can make it out of date
    // while the dialog is open. Refreshing here shows the problem and disables copy and export at
    // once.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });

    loadTemplates();
    // The dialog starts on the first saved template. With none, m_template keeps its default value
    // and the fields show that.
    if (!m_templates.items.isEmpty())
        m_template = m_templates.items.constFirst();
    refreshFields();
    refresh();
}

// Stop is requested only here because a stop source cannot be reset: later exports using its
// tokens would be stopped from the start. The wait blocks the thread until the worker returns.
SaleAdvertisementView::~SaleAdvertisementView()
{
    // The export works on value copies; it is told to stop and waited for so
    // that its staging folder is removed before the sheet goes.
    m_stop.request_stop();
    // The watcher exists only from the start of an export until its finished handler runs, so a
    // null pointer means there is nothing to wait for.
    if (m_watcher)
        m_watcher->waitForFinished();
}

void SaleAdvertisementView::buildTextPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    QLabel *first = SalesUi::label(tr("Language"), page);
    first->setFixedWidth(120);
    grid->addWidget(first, 0, 0);
    m_language = named(new QComboBox(page), u"sale-ad-language"_s, tr("Language"));
    m_language->addItem(tr("English"), false);
    m_language->addItem(u"Dansk"_s, true);
    // currentIndexChanged also fires when code sets the index, so the handler must ignore changes
    // made by refreshFields(). Index 1 is the Danish entry, which ties this test to the order of
    // the two addItem() calls and to refreshFields().
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updatingFields)
            return;
        m_template.danish = index == 1;
        refresh();
    });
    grid->addWidget(m_language, 0, 1, Qt::AlignLeft);

    // The height is held between two and five text lines plus 12 pixels. With a line spacing of 16
    // that gives 44 to 92 pixels, and longer text scrolls inside the field. Tab moves to the next
    // field instead of entering a tab character.
    const auto multiLine = [&](const QString &name, const QString &placeholder) {
        auto *edit = named(new QPlainTextEdit(page), name);
        edit->setPlaceholderText(placeholder);
        edit->setTabChangesFocus(true);
        const int line = edit->fontMetrics().lineSpacing();
        edit->setMinimumHeight(line * 2 + 12);
        edit->setMaximumHeight(line * 5 + 12);
        return edit;
    };
    grid->addWidget(SalesUi::label(tr("Introduction"), page), 1, 0, Qt::AlignTop);
    m_introduction = multiLine(u"sale-ad-introduction"_s, tr("Optional introduction"));
    // QPlainTextEdit has no signal for user edits alone, so textChanged needs the flag to tell
    // typing from setPlainText().
    connect(m_introduction, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updatingFields)
            return;
        m_template.introduction = m_introduction->toPlainText();
        refresh();
    });
    grid->addWidget(m_introduction, 1, 1);
    grid->addWidget(SalesUi::label(tr("Pickup"), page), 2, 0);
    m_pickup = named(new QLineEdit(page), u"sale-ad-pickup"_s, tr("Pickup"));
    m_pickup->setPlaceholderText(tr("Public pickup location"));
    connect(m_pickup, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_template.pickup = text;
        refresh();
    });
    grid->addWidget(m_pickup, 2, 1);
    grid->addWidget(SalesUi::label(tr("Closing text"), page), 3, 0, Qt::AlignTop);
    m_closing = multiLine(u"sale-ad-closing"_s, tr("Payment, delivery or other terms"));
    connect(m_closing, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updatingFields)
            return;
        m_template.closing = m_closing->toPlainText();
        refresh();
    });
    grid->addWidget(m_closing, 3, 1);
    grid->addWidget(SalesUi::label(tr("Include"), page), 4, 0, Qt::AlignTop);
    auto *include = new QVBoxLayout;
    include->setSpacing(10);
    m_includeCondition = named(new QCheckBox(tr("Media and sleeve condition"), page), u"sale-ad-include-condition"_s,
        tr("Media and sleeve condition"));
    m_includeEdition = named(new QCheckBox(tr("Label, catalog number, country and year"), page),
        u"sale-ad-include-edition"_s, tr("Label, catalog number, country and year"));
    m_includeNotes = named(new QCheckBox(tr("Listing notes (public)"), page), u"sale-ad-include-notes"_s,
        tr("Listing notes (public)"));
    // One handler serves the three switches: the member pointer says which flag of m_template the
    // box controls. Both pointers are captured by value because the handler outlives this
    // function.
    const auto bind = [this](QCheckBox *box, bool SaleAdTemplate::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (m_updatingFields)
                return;
            m_template.*field = on;
            refresh();
        });
    };
    bind(m_includeCondition, &SaleAdTemplate::includeCondition);
    bind(m_includeEdition, &SaleAdTemplate::includeEdition);
    bind(m_includeNotes, &SaleAdTemplate::includeListingNotes);
    include->addWidget(m_includeCondition);
    include->addWidget(m_includeEdition);
    include->addWidget(m_includeNotes);
    grid->addLayout(include, 4, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
}

// Lays out one block per copy from the advertisement's own records. This runs once, so later
// library changes do not alter the page; they show up through problem() instead.
void SaleAdvertisementView::buildPhotosPage(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    for (const RecordItem &record : m_advertisement.records()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(12);
        // The preferred artist name is used only if it applies to this record, otherwise the
        // record's own artist is shown.
        const auto &preference = record.artistNamePreference();
        const QString artist = preference && preference->applies(record) ? preference->name() : record.artist();
        QLabel *headline = SalesUi::label(artist + u" - "_s + record.title(), page);
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        block->addWidget(headline);
        // The first eight characters of the id help to tell apart copies with the same artist,
        // title and format.
        block->addWidget(SalesUi::secondary(
            toString(record.format()) + u" / "_s + Text::uuidString(record.id()).left(8), page));
        if (record.photos().isEmpty())
            block->addWidget(SalesUi::secondary(tr("No copy photos"), page, false));
        auto *grid = new QGridLayout;
        grid->setSpacing(12);
        int index = 0;
        for (const RecordPhoto &photo : record.photos()) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(6);
            // Decoded by a worker: many photos never hold up the window.
            auto *image = new PhotoPixels(page);
            image->setFixedSize(150, 100);
            image->setPhotoInBackground(photo.data, 240);
            cell->addWidget(image);
            auto *box = named(new QCheckBox(categoryTitle(photo.category), page),
                u"sale-ad-photo-"_s + Text::uuidString(photo.id), categoryTitle(photo.category));
            // The ids are copied into the handler because the loop's references are gone by the
            // time a box is toggled.
            connect(box, &QCheckBox::toggled, this,
                [this, id = record.id(), photoID = photo.id](bool on) { setPhotoChosen(id, photoID, on); });
            // The box is kept together with both ids so that setPhotoChosen() can find it again
            // when a choice does not come from the box itself.
            m_photoBoxes.append({ record.id(), photo.id, box });
            cell->addWidget(box);
            // Four photos fit in a row. The sixth photo has index 5, so it lands in row 1, column
            // 1, counted from zero.
            grid->addLayout(cell, index / 4, index % 4, Qt::AlignLeft | Qt::AlignTop);
            ++index;
        }
        block->addLayout(grid);
        column->addLayout(block);
        auto *line = new QFrame(page);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
    }
    column->addStretch(1);
}

QByteArray SaleAdvertisementView::storedBytes() const
{
    return m_model.settings().value(templatesKey).toByteArray();
}

// Returns the text of what blocks copying and exporting, or nothing when both may go ahead. A
// stale advertisement is reported before template or photo errors, since fixing those would not
// make it usable.
std::optional<QString> SaleAdvertisementView::problem() const
{
    if (!m_advertisement.isCurrent(m_model.records()))
        return errorDescription(SaleAdError::changed);
    if (auto failure = m_advertisement.validate(m_template, m_photos))
        return errorDescription(*failure);
    return std::nullopt;
}

// The raw bytes are remembered even if they cannot be decoded, as saveTemplate() compares against
// them. After a failure m_templates keeps its earlier content, and m_templateError makes refresh()
// disable saving and deleting, which leaves the stored bytes alone.
void SaleAdvertisementView::loadTemplates()
{
    m_loadedData = storedBytes();
    auto decoded = SaleAdTemplates::decode(m_loadedData);
    if (decoded.ok()) {
        m_templates = std::move(decoded).value();
        m_templateError = false;
    } else {
        m_templateError = true;
        setError(tr("Saved templates could not be read. They have not been overwritten."));
    }
}

// Passing no template starts from a default one. The current fields are replaced, including edits
// that were not saved, while the chosen photos stay as they are because they are not part of a
// template.
void SaleAdvertisementView::chooseTemplate(const std::optional<SaleAdTemplate> &savedOrNew)
{
    m_template = savedOrNew.value_or(SaleAdTemplate());
    refreshFields();
    refresh();
}

// Adds, replaces or removes the current template by id, then writes the whole list. Removing
// leaves m_template and the fields as they are, so the text stays on screen and can be saved
// again.
void SaleAdvertisementView::saveTemplate(bool removing)
{
    // Writing without this comparison would drop templates another dialog had saved in the
    // meantime. The reload also updates m_loadedData but keeps the edited m_template, so a second
    // save can succeed if the new list was readable.
    if (storedBytes() != m_loadedData) {
        // Another sheet changed the list since this one read it.
        loadTemplates();
        setError(tr("Saved templates changed. Review the templates menu before saving again."));
        refresh();
        return;
    }
    // The change is made on a copy, so a list that fails the check below leaves m_templates as it
    // was.
    SaleAdTemplates updated = m_templates;
    if (removing) {
        updated.items.removeIf([this](const SaleAdTemplate &item) { return item.id == m_template.id; });
    } else {
        const auto found = std::find_if(updated.items.begin(), updated.items.end(),
            [this](const SaleAdTemplate &item) { return item.id == m_template.id; });
        if (found != updated.items.end())
            *found = m_template;
        else
            updated.items.append(m_template);
    }
    const QByteArray bytes = updated.encode();
    // Decoding the new bytes before storing them ensures that a list the decoder rejects is never
    // written, as it could not be loaded next time.
    const auto checked = SaleAdTemplates::decode(bytes);
    if (!checked.ok()) {
        setError(SaleAdTemplates::errorDescription(checked.error()));
        refresh();
        return;
    }
    m_model.settings().setValue(templatesKey, bytes);
    // The remembered bytes must follow the write, otherwise the next save would take this one for
    // a change made elsewhere.
    m_loadedData = bytes;
    m_templates = updated;
    setStatus(removing ? tr("Template deleted from this computer.") : tr("Template saved on this computer."));
    setError(std::nullopt);
    refresh();
}

// Keeps m_photos and the boxes in step, whether the call comes from a box or from code. The
// contains() test keeps an uncheck from creating an empty entry. Removing the last photo leaves an
// empty set, which adds nothing to the count.
void SaleAdvertisementView::setPhotoChosen(const QUuid &recordID, const QUuid &photoID, bool chosen)
{
    if (chosen)
        m_photos[recordID].insert(photoID);
    else if (m_photos.contains(recordID))
        m_photos[recordID].remove(photoID);
    for (const auto &[record, photo, box] : std::as_const(m_photoBoxes)) {
        if (record == recordID && photo == photoID && box->isChecked() != chosen) {
            // Without the blocker, setChecked() would emit toggled and call this method again from
            // inside the loop.
            const QSignalBlocker block(box);
            box->setChecked(chosen);
        }
    }
    refresh();
}

void SaleAdvertisementView::copyText()
{
    if (problem())
        return;
    // These are the same arguments refresh() uses for the preview, so the copied text matches what
    // the preview shows.
    const auto text = m_advertisement.render(m_template, false, m_photos);
    const QString plain = text.ok() ? text.value() : QString();
    QClipboard *clipboard = QApplication::clipboard();
    // Clearing first makes the comparison below meaningful: text left from an earlier copy could
    // otherwise match even if setText() had failed.
    clipboard->clear();
    clipboard->setText(plain);
    if (clipboard->text() == plain)
        setStatus(tr("Advertisement text copied."));
    else
        setError(tr("The text could not be copied."));
}

// Starts the export and returns while it runs; the outcome arrives in finishExport(). The order is
// to pick a folder, check again, set the busy state and then start the worker.
void SaleAdvertisementView::exportFolder()
{
    if (m_exporting)
        return;
    const std::optional<QString> folder = m_chooseFolder ? m_chooseFolder() : std::nullopt;
    if (!folder || folder->isEmpty())
        return;
    // The check comes after the folder choice because records can change while that dialog is
    // open, which makes the state of the button out of date.
    if (problem()) {
        setError(errorDescription(SaleAdError::changed));
        return;
    }
    // Both paths lie in the chosen folder, so the final move stays within one directory. The new
    // ids give each export its own names, and the final name is not used until the content is
    // complete.
    const QString destination = QDir(*folder).filePath(u"Sleevebox Sale "_s + Text::uuidString(QUuid::createUuid()));
    const QString prepared
        = QDir(*folder).filePath(u".sleevebox-prepared-"_s + Text::uuidString(QUuid::createUuid()));
    m_exporting = true;
    setError(std::nullopt);
    setStatus(std::nullopt);
    refresh();

    m_watcher = new QFutureWatcher<std::optional<SaleAdExportError>>(this);
    // The handler is connected before setFuture(), so that even a very quick export cannot finish
    // unnoticed. It reads the result first, then clears m_watcher so that the destructor does not
    // wait on a watcher due for deletion.
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this, prepared, destination] {
        const std::optional<SaleAdExportError> failure = m_watcher->result();
        m_watcher->deleteLater();
        m_watcher = nullptr;
        finishExport(failure, prepared, destination);
    });
    // The worker gets copies of the advertisement, template and photo choice, so it never reads
    // members that belong to the dialog's thread.
    m_watcher->setFuture(QtConcurrent::run(
        [advertisement = m_advertisement, adTemplate = m_template, photos = m_photos, prepared,
            stop = m_stop.get_token()] {
            return SaleAdFiles::exportFolder(advertisement, adTemplate, photos, prepared, stop);
        }));
}

// Checks for a worker failure, then for stale records, and only then moves the folder, so the
// first problem found decides the message. A change in the library during the export means that
// the prepared folder is thrown away instead of being published.
void SaleAdvertisementView::finishExport(
    const std::optional<SaleAdExportError> &failure, const QString &prepared, const QString &destination)
{
    if (failure) {
        setError(failure->message());
    } else if (!m_advertisement.isCurrent(m_model.records())) {
        setError(errorDescription(SaleAdError::changed));
    } else if (auto moveError = SaleAdFiles::moveWithoutReplacing(prepared, destination)) {
        setError(moveError->message());
    } else {
        setStatus(tr("Exported %1 copies. Sales are unchanged.").arg(m_advertisement.records().size()));
        if (m_reveal)
            m_reveal(destination);
    }
    // The prepared folder never outlives the export.
    if (QFileInfo::exists(prepared))
        QDir(prepared).removeRecursively();
    // The flag has to be cleared before refresh(), which reads it to enable the controls and hide
    // the progress bar.
    m_exporting = false;
    refresh();
}

// Escape and the window's close button also end up here, so disabling the Done button alone would
// not keep the dialog open during an export.
void SaleAdvertisementView::reject()
{
    if (m_exporting)
        return;
    QDialog::reject();
}

void SaleAdvertisementView::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
}

void SaleAdvertisementView::setStatus(const std::optional<QString> &status)
{
    m_status = status;
    m_statusLine->setText(status.value_or(QString()));
    m_statusLine->setVisible(status.has_value());
}

// Copies m_template into the widgets under m_updatingFields, so that handlers do not write back or
// refresh once for each field. Callers run refresh() afterwards to bring the rest up to date.
void SaleAdvertisementView::refreshFields()
{
    m_updatingFields = true;
    m_name->setText(m_template.name);
    m_language->setCurrentIndex(m_template.danish ? 1 : 0);
    m_introduction->setPlainText(m_template.introduction);
    m_pickup->setText(m_template.pickup);
    m_closing->setPlainText(m_template.closing);
    m_includeCondition->setChecked(m_template.includeCondition);
    m_includeEdition->setChecked(m_template.includeEdition);
    m_includeNotes->setChecked(m_template.includeListingNotes);
    m_updatingFields = false;
}

// Derives the state of the controls from the members and can be called at any time. It leaves the
// input fields alone because it runs on every keystroke, and setting their text again would
// disturb the cursor.
void SaleAdvertisementView::refresh()
{
    const std::optional<QString> blocked = problem();
    m_problemLine->setText(blocked.value_or(QString()));
    m_problemLine->setVisible(blocked.has_value());
    m_copy->setEnabled(!blocked && !m_exporting);
    m_export->setEnabled(!blocked && !m_exporting);
    const bool hasSaved = std::any_of(m_templates.items.cbegin(), m_templates.items.cend(),
        [this](const SaleAdTemplate &item) { return item.id == m_template.id; });
    // Saving needs a valid template but not a current advertisement, so a template can still be
    // kept after the records have changed. Deleting also needs the template's id to be in the
    // saved list.
    m_saveTemplate->setEnabled(!m_templateError && !m_template.validate() && !m_exporting);
    m_deleteTemplate->setEnabled(!m_templateError && hasSaved && !m_exporting);
    // The count covers all copies: two photos of one and one of another show as 3 on the tab.
    qsizetype chosen = 0;
    for (const QSet<QUuid> &set : std::as_const(m_photos))
        chosen += set.size();
    m_photosTab->setText(tr("Photos (%1)").arg(chosen));
    const auto text = m_advertisement.render(m_template, false, m_photos);
    m_preview->setText(text.ok() ? text.value() : QString());
    m_progress->setVisible(m_exporting);
    // The inputs are locked during an export so that the dialog keeps showing the template and
    // photos that the worker was given.
    for (QWidget *widget : { static_cast<QWidget *>(m_pages), static_cast<QWidget *>(m_templatesMenu),
             static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_done) })
        widget->setEnabled(!m_exporting);
    for (QPushButton *tab : std::as_const(m_tabs))
        tab->setEnabled(!m_exporting);
}

} // namespace sleevebox
