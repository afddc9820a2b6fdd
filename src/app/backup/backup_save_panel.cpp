#include "app/backup/backup_save_panel.h"

#include "app/backup/backup_actions.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QString title()
{
    return BackupSavePanel::tr("Back Up Collection");
}

QString nameFilter(CollectionBackupFormat format)
{
    return BackupSavePanel::tr("%1 (*.%2)").arg(backupKindName(format), fileExtension(format));
}

QString suggestedName(CollectionBackupFormat format)
{
    return u"Sleevebox Collection Backup."_s + fileExtension(format);
}

QString nameLabel()
{
    return BackupSavePanel::tr("Save As:");
}

} // namespace

BackupSavePanel::BackupSavePanel(CollectionBackupFormat format, QWidget *parent, const QString &folder)
    : QFileDialog(parent, title(), folder, nameFilter(format))
    , m_format(format)
{
    // The panel's own widgets carry the privacy line and the name's extension.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setDefaultSuffix(fileExtension(format));
    setLabelText(QFileDialog::FileName, nameLabel());
    selectFile(suggestedName(format));
    m_privacyNote = new QLabel(
        tr("Complete library, including private notes, prices, sales and loans. Keep this file private."), this);
    m_privacyNote->setObjectName(u"backupPrivacyNote"_s);
    m_privacyNote->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_privacyNote, grid->rowCount(), 0, 1, grid->columnCount());
}

FilePanels::Request BackupSavePanel::request(CollectionBackupFormat format)
{
    FilePanels::Request request;
    request.kind = FilePanels::Kind::backup;
    request.title = title();
    request.filter = nameFilter(format);
    request.suggestedName = suggestedName(format);
    request.defaultSuffix = fileExtension(format);
    request.fileNameLabel = nameLabel();
    request.panelType = "BackupSavePanel";
    request.makePanel = [format](QWidget *parent, const QString &folder) -> QFileDialog * {
        return new BackupSavePanel(format, parent, folder);
    };
    request.fitPanel = [format](QFileDialog &panel) { static_cast<BackupSavePanel &>(panel).m_format = format; };
    return request;
}

void BackupSavePanel::accept()
{
    // The default suffix is added only to a name without a dot; here the
    // kind's extension is added to any other name, so the question about
    // replacing a file is asked for the file that will be written.
    auto *name = findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (name && !name->text().trimmed().isEmpty())
        name->setText(withFileExtension(name->text(), m_format));
    QFileDialog::accept();
}

} // namespace sleevebox
