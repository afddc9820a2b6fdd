#pragma once

#include "core/model/record_item.h"

#include <QString>

#include <array>
#include <optional>

namespace sleevebox {

// The tabs of the record workspace, in their order on screen.
enum class RecordWorkspaceTab {
    details,
    tracks,
    credits,
    edition,
    photos,
    pressing,
    connected,
};

inline constexpr std::array<RecordWorkspaceTab, 7> allRecordWorkspaceTabs = {
    RecordWorkspaceTab::details,
    RecordWorkspaceTab::tracks,
    RecordWorkspaceTab::credits,
    RecordWorkspaceTab::edition,
    RecordWorkspaceTab::photos,
    RecordWorkspaceTab::pressing,
    RecordWorkspaceTab::connected,
};

// "Details" ... "Connected": the raw value.
QString toString(RecordWorkspaceTab tab);
// The segment's label ("Connected Records" for the last tab).
QString segmentLabel(RecordWorkspaceTab tab);
std::optional<RecordWorkspaceTab> recordWorkspaceTabFromString(QStringView text);
// Details, Photos and Pressing host editors that save on their own.
bool isHostedTab(QStringView rawValue);

// Asks for the workspace of a copy, opened on a tab. A request for the same
// copy is the same request.
struct RecordWorkspaceRequest {
    RecordItem record;
    RecordWorkspaceTab tab = RecordWorkspaceTab::details;

    const QUuid &id() const { return record.id(); }
    friend bool operator==(const RecordWorkspaceRequest &a, const RecordWorkspaceRequest &b)
    {
        return a.record == b.record && a.tab == b.tab;
    }
};

} // namespace sleevebox
