#pragma once

#include "platform/file_revealer.h"

#include <QStringList>

namespace sleevebox {

// Keeps what it was asked to show, for tests.
class FakeFileRevealer final : public FileRevealer {
public:
    void reveal(const QString &filePath) override { revealed.append(filePath); }
    void openFolder(const QString &folderPath) override { opened.append(folderPath); }

    QStringList revealed;
    QStringList opened;
};

} // namespace sleevebox
