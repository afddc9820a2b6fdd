#pragma once

#include <QString>

namespace sleevebox {

// The control with the object and accessible names tests and screen readers
// find it by (an empty accessible name lets a label be read by its text).
template <typename W> W *named(W *widget, const QString &name, const QString &accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

// The same with the object name read out as well.
template <typename W> W *named(W *widget, const QString &name)
{
    return named(widget, name, name);
}

// Sets the accessible name only when it differs: every setting tells the
// accessibility tree of a change, which a refresh that shows the same names
// would pay for each control.
template <typename W> void setAccessibleNameInPlace(W *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace sleevebox
