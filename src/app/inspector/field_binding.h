#pragma once

#include <QUuid>

#include <functional>
#include <optional>

class QObject;

namespace sleevebox {

class AppModel;

// Calls `refresh` whenever a binding's read may give something new: the
// library's copies, the selection or the default paid currency changed, or a
// change started or ended.
void whenBindingsMayChange(AppModel *model, QObject *context, std::function<void()> refresh);

// One field of a copy as a control edits it: which copy a write goes to now,
// the field's value on a copy (a fallback when there is none), and a change
// applied to the field of the copy as stored when the write lands, so edits
// made elsewhere meanwhile are kept.
template <typename T> struct FieldBinding {
    using Change = std::function<void(T &)>;

    AppModel *model = nullptr; // announces when a read may give something new
    std::function<std::optional<QUuid>()> target;
    std::function<T(const std::optional<QUuid> &)> readAt;
    std::function<void(const QUuid &, Change)> update;

    T read() const { return readAt(target()); }
    void set(const QUuid &id, const T &value) const
    {
        update(id, [value](T &field) { field = value; });
    }
};

} // namespace sleevebox
