#pragma once

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>


namespace sleevebox {

class AppModel;

// The copy that a family of bindings edits, for an owner that moves its
// controls to another copy instead of building them again.
class CopyTarget : public QObject {
    Q_OBJECT

public:
    explicit CopyTarget(const QUuid &id, QObject *parent = nullptr)
        : QObject(parent)
        , m_id(std::make_shared<QUuid>(id))
    { }

    // Shared with the bindings' reads, which may outlive this object.
    std::shared_ptr<const QUuid> id() const { return m_id; }
    void moveTo(const QUuid &id)
    {
        *m_id = id;
        Q_EMIT moved();
    }

Q_SIGNALS:
    void moved();

private:
    std::shared_ptr<QUuid> m_id;
};

// Calls `refresh` whenever a binding's read may give something new: the
// library's copies, the selection or the default paid currency changed, a
// change started or ended, or `target` (when given) moved to another copy.
void whenBindingsMayChange(
    AppModel *model, const CopyTarget *target, QObject *context, std::function<void()> refresh);

// One field of a copy as a control edits it: which copy a write goes to now,
// the field's value on a copy (a fallback when there is none), and a change
// applied to the field of the copy as stored when the write lands, so edits
// made elsewhere meanwhile are kept.
template <typename T> struct FieldBinding {
    using Change = std::function<void(T &)>;

    AppModel *model = nullptr; // announces when a read may give something new
    const CopyTarget *moves = nullptr; // announces when target() names another copy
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
