/*
 * Builds the photo browser and editor for one record and keeps its widgets in step with a
 * CopyPhotosState. Buttons, menus, drops and the camera pass user actions to that state; its
 * changed signal, and the undo manager's, lead back to refresh(), which rereads the state,
 * rewrites the widgets and opens pending alerts. Which widgets exist is settled once, during
 * construction, by the editable and embedded options, so the refresh code must test the same
 * option or a null pointer before using them. sheet() wraps the view in a dialog that cannot be
 * dismissed while a task runs.
 */
#include "app/covers/copy_photos_view.h"

#include "app/widgets/symbol_icons.h"
#include "app/covers/photo_caption_editor.h"
#include "app/widgets/photo_pixels.h"
#include "app/covers/photo_thumbnails.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/model/undo_manager.h"
#include "app/scan/cover_camera_view.h"
#include "app/widgets/menu_field.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/media_format.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Returned without a parent; the layout it is added to takes care of that.
QFrame *divider(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton *iconButton(QStringView symbol, const QString &label, const QString &name)
{
    auto *button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

QList<MenuField<RecordPhotoCategory>::Option> categoryOptions()
{
    QList<MenuField<RecordPhotoCategory>::Option> options;
    for (RecordPhotoCategory category : allRecordPhotoCategories)
        options.append({ toString(category), category });
    return options;
}

// Yields a single filter entry built from the formats Qt can read at run time. With only "jpg" and
// "png" supported, the entry would be "Images (*.jpg *.png)".
QStringList imageFilters()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(u"*."_s + QString::fromLatin1(format));
    return { QObject::tr("Images") + u" ("_s + patterns.join(u' ') + u')' };
}

QLabel *secondaryLabel(const QString &text = {})
{
    auto *label = new QLabel(text);
    // Artist and location come from the record, so plain text keeps characters such as "<" from
    // being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The build methods read m_state and m_options, so both are set in the initialiser list before any
// widget is made. The model is held by reference, here and in the default file panel hooks, and
// must outlive the view.
CopyPhotosView::CopyPhotosView(AppModel &model, const RecordItem &record, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(options)
    , m_state(new CopyPhotosState(model, record, options.editable, options.initialPhotoID, this))
{
    setObjectName(u"copy-photos"_s);
    setAcceptDrops(true);
    // A panel closed without a choice becomes an empty list here and an empty string in the save
    // hook below. chooseFiles() and exportSelected() take those values to mean "do nothing".
    m_chooseFiles = [&model](QWidget *parent) {
        FilePanels::Request request = FilePanels::request(FilePanels::Kind::photos, tr("Add Photos"), parent);
        request.filter = imageFilters().join(u";;"_s);
        return model.filePanels().openFiles(request).value_or(QStringList());
    };
    m_chooseSavePath = [&model](QWidget *parent, const QString &proposed) {
        FilePanels::Request request = FilePanels::request(FilePanels::Kind::photoExport, tr("Export Photo"), parent);
        request.filter = tr("JPEG image (*.jpg *.jpeg)");
        request.suggestedName = proposed;
        return model.filePanels().save(request).value_or(QString());
    };

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Without the header, m_count and m_done stay null, and without the controls so do m_controls,
    // m_importMenu, m_undo and m_redo. refresh() checks for this.
    if (!options.embedded)
        stack->addWidget(buildHeader());
    if (options.editable)
        stack->addWidget(buildControls());
    stack->addWidget(divider(Qt::Horizontal));

    auto *gallery = new QHBoxLayout;
    gallery->setSpacing(0);
    m_thumbnails = new QListView;
    m_thumbnails->setObjectName(u"photo-thumbnails"_s);
    m_thumbnails->setAccessibleName(tr("Photos"));
    m_thumbnailModel = new PhotoThumbnailModel(m_thumbnails);
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setItemDelegate(new PhotoThumbnailDelegate(m_thumbnails));
    m_thumbnails->setFixedWidth(180);
    m_thumbnails->setSpacing(6);
    m_thumbnails->setUniformItemSizes(false);
    m_thumbnails->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_thumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbnails->setFrameShape(QFrame::NoFrame);
    // The list view keeps no selection of its own. The selected photo lives in the state and
    // reaches the thumbnails through setPhotos() in refresh(), so the two cannot disagree.
    m_thumbnails->setSelectionMode(QAbstractItemView::NoSelection);
    m_thumbnails->setFocusPolicy(Qt::StrongFocus);
    // Only the id is handed on; the highlight and the detail pane follow when the state announces
    // the change.
    connect(m_thumbnails, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_state->select(index.data(PhotoThumbnailModel::PhotoRole).value<RecordPhoto>().id);
    });
    gallery->addWidget(m_thumbnails);
    gallery->addWidget(divider(Qt::Vertical));
    gallery->addWidget(buildDetail(), 1);
    stack->addLayout(gallery, 1);
    stack->addWidget(divider(Qt::Horizontal));
    stack->addWidget(buildFooter());

    // Connected after every build method has run, because refresh() uses the footer, thumbnail and
    // detail widgets without null checks. The explicit refresh() at the end fills them for the
    // first time.
    connect(m_state, &CopyPhotosState::changed, this, &CopyPhotosView::refresh);
    connect(m_state, &CopyPhotosState::stateChanged, this, [this](bool dirty, bool busy) {
        if (m_options.onStateChange)
            m_options.onStateChange(dirty, busy);
    });
    // The undo manager belongs to the model, so its history can change through edits made outside
    // this view; the Undo and Redo buttons have to follow those too.
    connect(&m_model.undoManager(), &UndoManager::changed, this, &CopyPhotosView::refresh);
    refresh();
}

CopyPhotosView::~CopyPhotosView() = default;

// Replaces both hooks together. Each is called without a check, so neither may be empty.
void CopyPhotosView::setFilePanels(ChooseFiles open, ChooseSavePath save)
{
    m_chooseFiles = std::move(open);
    m_chooseSavePath = std::move(save);
}

QWidget *CopyPhotosView::buildHeader()
{
    const RecordItem &record = m_state->record();
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    auto *symbol = new QLabel;
    symbol->setPixmap(symbolIcon(u"photo.stack").pixmap(18, 18));
    auto *heading = new QLabel(tr("Extra Photos"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    titleRow->addWidget(symbol);
    titleRow->addWidget(heading);
    titleRow->addStretch();
    column->addLayout(titleRow);
    auto *title = new QLabel(editionDisplayTitle(record));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setToolTip(title->text());
    column->addWidget(title);
    const QString location = record.location().isEmpty() ? tr("No location") : record.location();
    auto *details = secondaryLabel(record.artist() + u" · "_s + toString(record.format()) + u" · "_s + location);
    details->setWordWrap(true);
    column->addWidget(details);
    row->addLayout(column, 1);
    row->setAlignment(column, Qt::AlignTop);
    m_count = secondaryLabel();
    m_count->setObjectName(u"photo-count"_s);
    row->addWidget(m_count, 0, Qt::AlignTop);
    m_done = new QPushButton(tr("Done"));
    m_done->setObjectName(u"photos-done"_s);
    // While refresh() has the button disabled for a running task, this shortcut does not fire.
    // Escape then reaches the dialog's reject(), which PhotosSheet blocks for the same reason.
    m_done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_done, &QPushButton::clicked, this, &CopyPhotosView::doneRequested);
    row->addWidget(m_done, 0, Qt::AlignTop);
    return header;
}

QWidget *CopyPhotosView::buildControls()
{
    m_controls = new QWidget;
    auto *row = new QHBoxLayout(m_controls);
    // The header already leaves 20 pixels below itself, so the row needs a top margin only when it
    // is embedded and has no header above.
    row->setContentsMargins(20, m_options.embedded ? 16 : 0, 20, 16);
    m_importMenu = new FullWidthMenu;
    m_importMenu->setObjectName(u"photo-import-category"_s);
    m_importMenu->setAccessibleName(tr("Add photos as"));
    m_importMenu->setFixedWidth(230);
    // The menu ignores its size hint by design; here it keeps its fixed width in the row.
    m_importMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_importMenu);
    auto *add = new QPushButton(symbolIcon(u"plus"), tr("Add Photos…"));
    add->setObjectName(u"photo-add"_s);
    add->setAccessibleName(tr("Add Photos…"));
    connect(add, &QPushButton::clicked, this, &CopyPhotosView::chooseFiles);
    row->addWidget(add);
    auto *camera = new QPushButton(symbolIcon(u"camera"), tr("Camera"));
    camera->setObjectName(u"photo-camera"_s);
    camera->setAccessibleName(tr("Camera"));
    // Options::camera is null unless the caller supplies it. sheet() does not, so the button is
    // disabled there even when the photos are editable.
    camera->setEnabled(m_options.camera != nullptr);
    connect(camera, &QPushButton::clicked, this, [this] {
        if (!m_options.camera)
            return;
        // The callback holds the state through a QPointer, so a picture delivered after the state
        // has been destroyed is dropped instead of reaching a dangling pointer. The sheet opens
        // without blocking and deletes itself when closed.
        auto *sheet = new CoverCameraView(
            tr("Photograph Copy"), *m_options.camera,
            [state = QPointer<CopyPhotosState>(m_state)](const QByteArray &jpeg) {
                if (state)
                    state->importCamera(jpeg);
            },
            this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    });
    row->addWidget(camera);
    row->addStretch();
    m_undo = iconButton(u"arrow.uturn.backward", tr("Undo"), u"photo-undo"_s);
    connect(m_undo, &QToolButton::clicked, m_state, &CopyPhotosState::undo);
    m_redo = iconButton(u"arrow.uturn.forward", tr("Redo"), u"photo-redo"_s);
    connect(m_redo, &QToolButton::clicked, m_state, &CopyPhotosState::redo);
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    return m_controls;
}

QWidget *CopyPhotosView::buildDetail()
{
    // Page order matters: the empty page is added first and gets index 0, the photo page gets
    // index 1. refreshDetail() switches between them by number.
    m_detailStack = new QStackedWidget;

    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto *emptySymbol = new QLabel;
    emptySymbol->setPixmap(symbolIcon(u"photo.on.rectangle.angled").pixmap(48, 48, QIcon::Disabled));
    emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel;
    m_emptyTitle->setObjectName(u"photos-empty"_s);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont large = m_emptyTitle->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    large.setBold(true);
    m_emptyTitle->setFont(large);
    emptyColumn->addWidget(emptySymbol);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addStretch();
    m_detailStack->addWidget(empty);

    m_detail = new QWidget;
    auto *column = new QVBoxLayout(m_detail);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_zoom = new PhotoZoom;
    m_zoom->setObjectName(u"photo-zoom-view"_s);
    column->addWidget(m_zoom, 1);

    auto *zoomRow = new QHBoxLayout;
    auto *glass = new QLabel;
    glass->setPixmap(symbolIcon(u"magnifyingglass").pixmap(16, 16));
    glass->setAccessibleName(QString());
    zoomRow->addWidget(glass);
    m_zoomSlider = new QSlider(Qt::Horizontal);
    m_zoomSlider->setObjectName(u"photo-zoom"_s);
    m_zoomSlider->setAccessibleName(tr("Photo zoom"));
    // The slider counts in whole percent while the state holds a factor, so position 250 becomes a
    // zoom of 2.5. refreshDetail() converts the other way.
    m_zoomSlider->setRange(100, 400);
    m_zoomSlider->setFixedWidth(160);
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) { m_state->setZoom(value / 100.0); });
    zoomRow->addWidget(m_zoomSlider);
    m_zoomText = new QLabel;
    m_zoomText->setObjectName(u"photo-zoom-text"_s);
    m_zoomText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_zoomText->setFixedWidth(45);
    zoomRow->addWidget(m_zoomText);
    zoomRow->addStretch();
    // Created outside the editable branch, so that a read-only view can export as well.
    auto *exportButton = iconButton(u"square.and.arrow.up", tr("Export saved photo"), u"photo-export"_s);
    connect(exportButton, &QToolButton::clicked, this, &CopyPhotosView::exportSelected);
    zoomRow->addWidget(exportButton);
    // m_earlier, m_later and m_delete exist only in editable views; refreshDetail() touches the
    // first two under the same condition.
    if (m_options.editable) {
        m_earlier = iconButton(u"arrow.up", tr("Move photo earlier"), u"photo-earlier"_s);
        m_later = iconButton(u"arrow.down", tr("Move photo later"), u"photo-later"_s);
        m_delete = iconButton(u"trash", tr("Delete photo"), u"photo-delete"_s);
        // The selection is read at the moment of the click, not captured when the button is built,
        // since these buttons serve whichever photo is shown. An offset of -1 means one place
        // towards the start of the list, 1 one place towards the end.
        connect(m_earlier, &QToolButton::clicked, this, [this] {
            if (const auto photo = m_state->selected())
                m_state->move(*photo, -1);
        });
        connect(m_later, &QToolButton::clicked, this, [this] {
            if (const auto photo = m_state->selected())
                m_state->move(*photo, 1);
        });
        // Nothing is deleted yet. The request makes the state report a pending deletion, which
        // showAlerts() turns into a question for the user.
        connect(m_delete, &QToolButton::clicked, this, [this] {
            if (const auto photo = m_state->selected())
                m_state->requestDelete(*photo);
        });
        zoomRow->addWidget(m_earlier);
        zoomRow->addWidget(m_later);
        zoomRow->addWidget(m_delete);
    }
    column->addLayout(zoomRow);

    // Exactly one of the two sets of widgets below is built and the pointers of the other stay
    // null. refreshDetail() branches on the same option, which must therefore not change after
    // construction.
    if (m_options.editable) {
        m_categoryMenu = new FullWidthMenu;
        m_categoryMenu->setObjectName(u"photo-category"_s);
        m_categoryMenu->setAccessibleName(tr("Photo category"));
        m_categoryMenu->setFixedWidth(280);
        m_categoryMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        column->addWidget(m_categoryMenu);
        // Starts out empty. refreshDetail() puts a caption editor here once a photo is selected
        // and swaps it when the selection moves to another photo.
        m_editorSlot = new QVBoxLayout;
        m_editorSlot->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_editorSlot);
        m_revert = new QPushButton(tr("Revert Caption"));
        m_revert->setObjectName(u"photo-caption-revert"_s);
        m_revert->setAccessibleName(tr("Revert Caption"));
        connect(m_revert, &QPushButton::clicked, this, [this] {
            if (const auto photo = m_state->selected())
                m_state->revertCaption(photo->id);
        });
        column->addWidget(m_revert, 0, Qt::AlignLeft);
    } else {
        m_readOnlyCategory = new QLabel;
        m_readOnlyCategory->setObjectName(u"photo-category-title"_s);
        QFont bold = m_readOnlyCategory->font();
        bold.setBold(true);
        m_readOnlyCategory->setFont(bold);
        column->addWidget(m_readOnlyCategory);
        m_readOnlyCaption = new QLabel;
        m_readOnlyCaption->setObjectName(u"photo-caption-text"_s);
        m_readOnlyCaption->setTextFormat(Qt::PlainText);
        m_readOnlyCaption->setWordWrap(true);
        m_readOnlyCaption->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_readOnlyCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Caps the caption at 80 pixels of height; a longer one scrolls vertically instead of
        // squeezing the photo above it.
        auto *area = new QScrollArea;
        area->setWidget(m_readOnlyCaption);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setMaximumHeight(80);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_readOnlyCaptionArea = area;
        column->addWidget(area);
    }
    m_added = secondaryLabel();
    m_added->setObjectName(u"photo-added"_s);
    QFont small = m_added->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_added->setFont(small);
    column->addWidget(m_added);
    m_detailStack->addWidget(m_detail);
    return m_detailStack;
}

// The note is page 0 and the progress row page 1, the indexes refresh() picks from the busy flag.
// The Maximum vertical policy stops the footer from taking height the gallery could use.
QWidget *CopyPhotosView::buildFooter()
{
    m_footer = new QStackedWidget;
    auto *note = secondaryLabel(
        tr("Stored as JPEG, up to 4096 pixels. Originals are unchanged. Location metadata is removed."));
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setContentsMargins(14, 14, 14, 14);
    m_footer->addWidget(note);

    auto *busy = new QWidget;
    auto *row = new QHBoxLayout(busy);
    row->setContentsMargins(16, 16, 16, 16);
    m_progress = new QProgressBar;
    m_progress->setObjectName(u"photo-progress"_s);
    m_progress->setTextVisible(false);
    row->addWidget(m_progress, 1);
    m_progressText = new QLabel;
    m_progressText->setObjectName(u"photo-progress-text"_s);
    m_progressText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(m_progressText);
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(u"photo-cancel"_s);
    connect(cancel, &QPushButton::clicked, m_state, &CopyPhotosState::cancel);
    row->addWidget(cancel);
    m_footer->addWidget(busy);
    m_footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return m_footer;
}

// Rewrites every part of the view from the state, whatever caused the call, so it must be cheap to
// repeat and must not set off new changes itself. A record that has left the collection gives no
// current record; the photo list is then empty and the controls are disabled.
void CopyPhotosView::refresh()
{
    const std::optional<RecordItem> current = m_state->current();
    const QList<RecordPhoto> photos = current ? current->photos() : QList<RecordPhoto>();
    const std::optional<RecordPhoto> selected = m_state->selected();
    const bool busy = m_state->isBusy();

    if (m_count)
        m_count->setText(QString::number(photos.size()) + tr(" photos"));
    if (m_done)
        m_done->setEnabled(!busy);
    if (m_controls) {
        // Disabling the row also disables its children, so Undo and Redo cannot be pressed during
        // a task whatever is set on them below.
        m_controls->setEnabled(!busy && current.has_value());
        // The MenuField is a short-lived wrapper around the lasting menu widget; label, current
        // value, choices and handler are passed afresh on each refresh.
        MenuField<RecordPhotoCategory>(m_importMenu)
            .update(tr("Add photos as"), toString(m_state->importCategory()), m_state->importCategory(),
                categoryOptions(), [this](const RecordPhotoCategory &category) { m_state->setImportCategory(category); });
        m_undo->setEnabled(m_model.undoManager().canUndo());
        m_redo->setEnabled(m_model.undoManager().canRedo());
    }
    m_thumbnailModel->setPhotos(photos, selected ? std::optional<QUuid>(selected->id) : std::nullopt);

    refreshDetail(selected);
    // An empty detail pane has two causes, and the title tells them apart: the record exists but
    // has no photo to show, or the record itself is gone.
    if (!selected)
        m_emptyTitle->setText(current ? tr("No extra photos") : tr("Copy no longer in collection"));

    m_footer->setCurrentIndex(busy ? 1 : 0);
    if (busy) {
        // A range of 0 to 0 makes QProgressBar show an endless busy animation, used while the
        // model prepares a change or no total is known. Otherwise, with 2 of 5 photos done, the
        // range is 0 to 5, the value 2 and the text "2 of 5".
        const bool indeterminate = m_model.isPreparingRecordChange() || m_state->total() == 0;
        m_progress->setRange(0, indeterminate ? 0 : m_state->total());
        m_progress->setValue(indeterminate ? 0 : m_state->completed());
        m_progress->setAccessibleName(indeterminate ? tr("Saving photos") : QString());
        m_progressText->setText(indeterminate ? tr("Saving photos")
                                              : QString::number(m_state->completed()) + tr(" of ")
                + QString::number(m_state->total()));
    }
    showAlerts();
}

// Shows the given photo, or the empty page when there is none. The whole pane, export included, is
// disabled while a task runs.
void CopyPhotosView::refreshDetail(const std::optional<RecordPhoto> &selected)
{
    m_detailStack->setCurrentIndex(selected ? 1 : 0);
    m_detail->setEnabled(!m_state->isBusy());
    if (!selected) {
        // The remembered id has to be cleared along with the editor. Otherwise selecting the same
        // photo again would match the old id and take the branch that uses m_captionEditor, which
        // is null by then. deleteLater() lets a call still running inside the editor finish first.
        if (m_captionEditor) {
            m_captionEditor->deleteLater();
            m_captionEditor = nullptr;
            m_captionEditorPhoto.reset();
        }
        return;
    }
    const QList<RecordPhoto> photos = m_state->photos();
    m_zoom->setPhoto(selected->data);
    m_zoom->setZoom(m_state->zoom());
    const int percent = int(m_state->zoom() * 100);
    // Moving the slider from code would emit valueChanged and send the zoom back to the state. The
    // signals are therefore blocked, and a slider that already stands at the right place, as
    // during a drag, is left alone.
    if (m_zoomSlider->value() != qRound(m_state->zoom() * 100)) {
        const QSignalBlocker block(m_zoomSlider);
        m_zoomSlider->setValue(qRound(m_state->zoom() * 100));
    }
    m_zoomText->setText(QString::number(percent) + u'%');
    if (m_options.editable) {
        // The first photo cannot move earlier and the last cannot move later; a lone photo is
        // both, so both buttons are disabled.
        m_earlier->setEnabled(!photos.isEmpty() && photos.first().id != selected->id);
        m_later->setEnabled(!photos.isEmpty() && photos.last().id != selected->id);
        // A copy, because the menu handler below outlives this call while the parameter does not.
        const RecordPhoto shown = *selected;
        MenuField<RecordPhotoCategory>(m_categoryMenu)
            .update(tr("Photo category"), toString(shown.category), shown.category, categoryOptions(),
                [this, shown](const RecordPhotoCategory &category) { m_state->changeCategory(shown, category); });
        // A fresh editor for another photo; the same photo keeps its editor.
        if (m_captionEditorPhoto != selected->id) {
            if (m_captionEditor)
                m_captionEditor->deleteLater();
            // The id ties both callbacks to the photo this editor was made for. An old editor
            // lives on until its deferred deletion, and text it still sends after the selection
            // has moved must not end up on the newly selected photo.
            const QUuid photoID = selected->id;
            m_captionEditor = new PhotoCaptionEditor(
                shown, m_state->captionText(shown),
                [this, photoID](const QString &text) {
                    if (const auto photo = m_state->selected(); photo && photo->id == photoID)
                        m_state->setCaptionText(*photo, text);
                },
                [this, photoID](const QString &text) {
                    if (const auto photo = m_state->selected(); photo && photo->id == photoID)
                        m_state->saveCaption(*photo, text);
                });
            m_editorSlot->addWidget(m_captionEditor);
            m_captionEditorPhoto = photoID;
        } else {
            // The id is only ever set together with the editor, so the pointer is valid here.
            // Updating the existing widget rather than replacing it means a refresh during typing
            // does not take the editor away.
            m_captionEditor->setPhoto(shown, m_state->captionText(shown));
        }
        m_revert->setVisible(m_state->hasCaptionDraft(selected->id));
    } else {
        m_readOnlyCategory->setText(toString(selected->category));
        m_readOnlyCaption->setText(selected->caption);
        m_readOnlyCaptionArea->setVisible(!selected->caption.isEmpty());
    }
    const QDateTime added = selected->addedAt.toDateTime().toLocalTime();
    m_added->setText(tr("Added ") + QLocale().toString(added, QLocale::ShortFormat));
}

// Runs at the end of every refresh, so a pending error or deletion would open a box each time
// without the pointer checks. The boxes delete themselves on closing, which resets the QPointers
// and allows the next one.
void CopyPhotosView::showAlerts()
{
    if (m_state->error() && !m_errorAlert) {
        m_errorAlert = new QMessageBox(QMessageBox::Warning, tr("Photo could not be saved"), *m_state->error(),
            QMessageBox::Ok, this);
        m_errorAlert->setObjectName(u"photo-error-alert"_s);
        m_errorAlert->setTextFormat(Qt::PlainText);
        m_errorAlert->setAttribute(Qt::WA_DeleteOnClose);
        m_errorAlert->setWindowModality(Qt::WindowModal);
        // Clearing the error only once the box is closed keeps it pending in the state until the
        // user has seen it. Using the state as context drops the connection if the state goes
        // first.
        connect(m_errorAlert, &QMessageBox::finished, m_state, [state = m_state] { state->clearError(); });
        m_errorAlert->open();
    }
    if (m_state->deleting() && !m_deleteAlert) {
        m_deleteAlert = new QMessageBox(QMessageBox::Warning, tr("Delete photo?"),
            tr("The saved photo will be removed from this copy. The original file is not deleted. You can Undo this "
               "change."),
            QMessageBox::Cancel, this);
        m_deleteAlert->setObjectName(u"photo-delete-alert"_s);
        m_deleteAlert->setTextFormat(Qt::PlainText);
        QPushButton *remove = m_deleteAlert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
        remove->setObjectName(u"photo-delete-confirm"_s);
        m_deleteAlert->setDefaultButton(QMessageBox::Cancel); // Return never deletes
        // A push button in a dialog normally becomes the default while it has focus. Turning that
        // off leaves Cancel as the default even when the focus is on Delete.
        remove->setAutoDefault(false);
        m_deleteAlert->setAttribute(Qt::WA_DeleteOnClose);
        m_deleteAlert->setWindowModality(Qt::WindowModal);
        // Only a click on Delete confirms. Cancel, Escape and closing the box all end in
        // cancelDelete(), so the pending request is always settled one way or the other.
        connect(m_deleteAlert, &QMessageBox::finished, m_state, [state = m_state, alert = m_deleteAlert, remove] {
            if (alert && alert->clickedButton() == remove)
                state->confirmDelete();
            else
                state->cancelDelete();
        });
        m_deleteAlert->open();
    }
}

// Public, so it can be called without the button, whose disabled state would otherwise rule out a
// busy state or a missing record.
void CopyPhotosView::chooseFiles()
{
    if (m_state->isBusy() || !m_state->current())
        return;
    const QStringList paths = m_chooseFiles(this);
    if (!paths.isEmpty())
        m_state->importFiles(paths);
}

// Takes the photo before the panel opens, so the one exported is the one the file name was
// proposed for, even if the selection changes meanwhile.
void CopyPhotosView::exportSelected()
{
    const auto photo = m_state->selected();
    if (!photo)
        return;
    const QString path = m_chooseSavePath(this, CopyPhotosState::exportFileName(*photo));
    if (!path.isEmpty())
        m_state->exportPhoto(*photo, path);
}

void CopyPhotosView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reports only on the first show; later hiding and showing, as when switching tabs, does not
    // repeat it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_state->reportState();
    }
}

void CopyPhotosView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen (the sheet closed, another tab chosen, the workspace
    // closed) ends the running task; a window merely minimised does not.
    if (!event->spontaneous())
        m_state->cancelTask();
}

// A refused drag is ignored here, so the view is not offered the drop.
void CopyPhotosView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && m_state->acceptsDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CopyPhotosView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Asked again because the state may have changed since the drag entered, for instance when a
    // task has started.
    if (!m_state->acceptsDrop(urls)) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    m_state->importFiles(paths);
    event->acceptProposedAction();
}

namespace {

// The gallery's own sheet: Escape and the window's close button do nothing
// while a photo task runs.
class PhotosSheet : public QDialog {
public:
    using QDialog::QDialog;
    // Null until sheet() has created the view, so reject() tests it first.
    CopyPhotosView *view = nullptr;

    // Escape and the window's close button both arrive here, since QDialog's close handling calls
    // reject() and ignores the close event if the dialog is still visible afterwards. Done uses
    // accept() instead and is disabled while busy.
    void reject() override
    {
        if (view && view->state().isBusy())
            return;
        QDialog::reject();
    }
};

} // namespace

// Returns the dialog without showing it; the caller opens it and decides on its lifetime, as it is
// not set to delete itself on closing. No camera and no state callback are passed to the view.
QDialog *CopyPhotosView::sheet(
    AppModel &model, const RecordItem &record, bool editable, std::optional<QUuid> initialPhotoID, QWidget *parent)
{
    auto *dialog = new PhotosSheet(parent);
    dialog->setWindowTitle(tr("Extra Photos"));
    dialog->setFixedSize(900, 660);
    Options options;
    options.editable = editable;
    options.embedded = false;
    options.initialPhotoID = initialPhotoID;
    auto *view = new CopyPhotosView(model, record, options, dialog);
    dialog->view = view;
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    connect(view, &CopyPhotosView::doneRequested, dialog, &QDialog::accept);
    return dialog;
}

} // namespace sleevebox
