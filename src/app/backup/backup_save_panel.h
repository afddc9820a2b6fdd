#pragma once

#include "app/model/file_panels.h"
#include "core/backup/collection_backup_format.h"

#include <QFileDialog>

class QLabel;

namespace sleevebox {

// The save panel of a back-up: the name always ends in the kind's extension
// (added to whatever was typed, before the panel asks about replacing a
// file), and the panel itself says that the file holds private data.
class BackupSavePanel : public QFileDialog {
public:
    explicit BackupSavePanel(CollectionBackupFormat format, QWidget *parent = nullptr, const QString &folder = {});

    // The request of a back-up of the kind: run on the window's kept panel of
    // this class.
    static FilePanels::Request request(CollectionBackupFormat format);

    QLabel *privacyNote() const { return m_privacyNote; }
    CollectionBackupFormat format() const { return m_format; }
    void accept() override;

private:
    CollectionBackupFormat m_format;
    QLabel *m_privacyNote = nullptr;
};

} // namespace sleevebox
