#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace mirelo {

// Hands out names that are unique over one run by appending ".N" (Dialog, Dialog.1,
// Dialog.2 ...). The counter is kept per base name, so a later request for the same name
// goes on after the last suffix given; names taken otherwise are skipped. Suffixes are
// never parsed back out of a name: asking for Dialog.1 may give Dialog.1.1.
class NamePool {
public:
    // The seed is the set of names taken before the run; the pool keeps its own copy.
    explicit NamePool(const QStringList& seed = {});
    explicit NamePool(const QSet<QString>& seed);

    // The name itself when it is free, else the first free "name.N"; recorded as taken.
    QString uniquify(const QString& name);

    bool contains(const QString& name) const { return used_.contains(name); }
    // Every taken name, seed first, in the order taken.
    const QStringList& usedNames() const { return order_; }

private:
    void take(const QString& name);

    QSet<QString> used_;
    QStringList order_;
    QHash<QString, std::int64_t> nextSuffix_;
};

} // namespace mirelo
