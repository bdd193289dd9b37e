// The "Handle Size" editor: a small digits-only field followed by "ms". Enter or leaving the
// field stores a size from 0 to 10,000,000; anything else puts the stored size back. It follows
// the stored size while shown, so a file read late still shows.
#pragma once

#include "core/state/notifier.h"
#include "core/support/print.h"

#include <QWidget>

#include <cstdint>

class QLineEdit;

namespace mirelo {

class SessionDataNotifier;

class InlineHandleSizeEditor : public QWidget {
    Q_OBJECT
public:
    InlineHandleSizeEditor(SessionDataNotifier& sessionData, PrintFn print = printToStdout,
                           QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }

private:
    void submit();
    void updateText();

    SessionDataNotifier& sessionData_;
    PrintFn print_;
    QLineEdit* field_;
    std::int64_t shown_;
    Subscription subscription_;
};

} // namespace mirelo
