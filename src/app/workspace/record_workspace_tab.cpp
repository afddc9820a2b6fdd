/*
 * Converts workspace tabs to and from their raw strings, which also serve as labels except for the
 * last tab.
 */
#include "app/workspace/record_workspace_tab.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(RecordWorkspaceTab tab)
{
    switch (tab) {
    case RecordWorkspaceTab::details: return u"Details"_s;
    case RecordWorkspaceTab::tracks: return u"Tracks"_s;
    case RecordWorkspaceTab::credits: return u"Credits"_s;
    case RecordWorkspaceTab::edition: return u"Edition"_s;
    case RecordWorkspaceTab::photos: return u"Photos"_s;
    case RecordWorkspaceTab::pressing: return u"Pressing"_s;
    case RecordWorkspaceTab::connected: return u"Connected"_s;
    }
    return {};
}

QString segmentLabel(RecordWorkspaceTab tab)
{
    return tab == RecordWorkspaceTab::connected ? u"Connected Records"_s : toString(tab);
}

// Matches the raw value exactly, including case: "Connected" is found, while the label "Connected
// Records" gives nullopt.
std::optional<RecordWorkspaceTab> recordWorkspaceTabFromString(QStringView text)
{
    for (RecordWorkspaceTab tab : allRecordWorkspaceTabs)
        if (toString(tab) == text)
            return tab;
    return std::nullopt;
}

// Strings that name no tab return false, so RecordWorkspaceState::isMusicTab() treats them as
// music tabs.
bool isHostedTab(QStringView rawValue)
{
    static const std::array<QString, 3> hosted = { u"Details"_s, u"Photos"_s, u"Pressing"_s };
    return std::find(hosted.begin(), hosted.end(), rawValue) != hosted.end();
}

} // namespace sleevebox
