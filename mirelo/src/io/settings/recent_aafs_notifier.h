#pragma once

#include "core/model/recent_aaf.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <QList>

namespace mirelo {

// The recent AAFs, kept in recentAafs.json. The file is read at creation (the starting page
// reads the list when it is first built); entries whose file is gone are left out of the list
// but stay in the file until the next add rewrites it.
class RecentAafsNotifier : public Notifier<QList<RecentAaf>> {
public:
    static constexpr auto fileName = "recentAafs.json";

    explicit RecentAafsNotifier(const QString& supportPath, PrintFn print = printToStdout);

    const QString& path() const { return store_.path(); }

    // Puts the entry first (one per path, at most ten) and rewrites the file. A failed write is
    // printed by the store; the list in memory stays.
    void add(const RecentAaf& entry);

private:
    void loadFromDisk();

    SettingsStore store_;
};

} // namespace mirelo
