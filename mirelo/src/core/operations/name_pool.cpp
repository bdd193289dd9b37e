/*
 * Keeps taken names in a set for lookup and in a list for order; both change only in take, so they
 * hold the same names, each once.
 */
#include "core/operations/name_pool.h"

namespace mirelo {

NamePool::NamePool(const QStringList& seed) {
    for (const QString& name : seed)
        take(name);
}

NamePool::NamePool(const QSet<QString>& seed) {
    for (const QString& name : seed)
        take(name);
}

void NamePool::take(const QString& name) {
    if (!used_.contains(name)) {
        used_.insert(name);
        order_.append(name);
    }
}

QString NamePool::uniquify(const QString& name) {
    if (!used_.contains(name)) {
        take(name);
        return name;
    }
    std::int64_t n = nextSuffix_.value(name, 1);
    QString candidate = name + u'.' + QString::number(n);
    while (used_.contains(candidate)) {
        ++n;
        candidate = name + u'.' + QString::number(n);
    }
    // Stored past any suffixes skipped above, so the next request does not test them again.
    nextSuffix_.insert(name, n + 1);
    take(candidate);
    return candidate;
}

} // namespace mirelo
