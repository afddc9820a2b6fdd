/*
 * Shows a record's cover with buttons to choose or remove its own cover, and takes a dropped image
 * file. setRecord has to run first: until it supplies an id, the buttons and drops do nothing. The
 * chosen and the dropped path both end in importCover, and removal goes to removeCover, so this
 * widget changes no record itself.
 */
#include "app/covers/custom_cover_editor.h"

#include "app/covers/cover_actions.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/widgets/cover_view.h"
#include "core/model/record_item.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// One local file, or nothing: a drop of several items or of a web address is refused.
QString droppedFile(const QMimeData *data)
{
    // An empty result stands for refusal, and both drag handlers test for it.
    if (!data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return {};
    return data->urls().first().toLocalFile();
}

} // namespace

CustomCoverEditor::CustomCoverEditor(AppModel &model, int side, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_cover(new CoverView(model, this))
    , m_choose(new QPushButton(tr("Choose Cover…"), this))
    , m_remove(new QPushButton(tr("Remove Custom Cover"), this))
{
    setAcceptDrops(true);
    m_cover->setFixedSize(side, side);
    // A side of 120 gives a placeholder of 60; from 176 upwards it stays at 88.
    m_cover->setPlaceholderSize(std::min(88, side / 2));
    m_cover->setCornerRadius(6);
    m_cover->setObjectName(u"record-cover"_s);
    m_choose->setObjectName(u"cover-choose"_s);
    m_choose->setAccessibleName(m_choose->text());
    m_remove->setObjectName(u"cover-remove"_s);
    m_remove->setAccessibleName(m_remove->text());
    // The default chooser builds a filter such as "Images (*.png *.jpg)" from the formats Qt can
    // read here. A panel that returns no file gives an empty path, which chooseCover ignores.
    m_chooseFile = [&model](QWidget *parent) {
        QStringList patterns;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            patterns.append(u"*."_s + QString::fromLatin1(format));
        FilePanels::Request request = FilePanels::request(FilePanels::Kind::coverImage, QString(), parent);
        request.filter = tr("Images") + u" ("_s + patterns.join(u' ') + u')';
        return model.filePanels().open(request).value_or(QString());
    };
    connect(m_choose, &QPushButton::clicked, this, &CustomCoverEditor::chooseCover);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (!m_recordID.isNull())
            m_model.covers().removeCover(m_recordID);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cover, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_choose);
    buttons->addWidget(m_remove);
    column->addLayout(buttons);
}

void CustomCoverEditor::setRecord(const RecordItem &record)
{
    m_recordID = record.id();
    m_cover->setRecord(record, m_model.servicesEnabled());
    // Depends on stored bytes, not on whether they decode, so a cover that cannot be shown can
    // still be removed.
    m_remove->setEnabled(record.customCoverData().has_value());
}

void CustomCoverEditor::chooseCover()
{
    if (m_recordID.isNull())
        return;
    const QString path = m_chooseFile(this);
    if (!path.isEmpty())
        m_model.covers().importCover(path, m_recordID);
}

void CustomCoverEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entry, so this test matches the one in
    // dropEvent.
    if (!m_recordID.isNull() && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CustomCoverEditor::dropEvent(QDropEvent *event)
{
    const QString path = droppedFile(event->mimeData());
    if (m_recordID.isNull() || path.isEmpty())
        return event->ignore();
    m_model.covers().importCover(path, m_recordID);
    // Accepting means the file was taken over, not that the import succeeded; importCover returns
    // no result.
    event->acceptProposedAction();
}

} // namespace sleevebox
