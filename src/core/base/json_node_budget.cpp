/*
 * Counts possible JSON values in one scan and stops as soon as they exceed the budget.
 */
#include "core/base/json_node_budget.h"

namespace sleevebox {

bool jsonFitsNodeBudget(QByteArrayView bytes)
{
    const qsizetype budget = jsonNodeBudget(bytes.size());
    // The top-level value has no character before it: [1,2] counts 3.
    qsizetype nodes = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            // The character after a backslash is skipped, so \" does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{' || c == ',' || c == ':') {
            if (++nodes > budget)
                return false;
        }
    }
    return true;
}

} // namespace sleevebox
