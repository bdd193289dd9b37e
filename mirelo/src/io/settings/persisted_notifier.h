#pragma once

#include "core/state/notifier.h"
#include "io/settings/settings_file.h"
#include "core/support/print.h"
#include "core/support/result.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace mirelo {

// How a persisted value is read from and written to its file.
template <class T> struct SettingsCodec {
    std::function<Result<T>(const QByteArray&)> decode;
    std::function<QByteArray(const T&)> encode;
};

// A notifier kept in a settings file. It starts from built-in defaults at once and reads
// its file on a later turn of the event loop, so start-up never waits for the disk. A
// missing or unreadable file leaves the defaults. A value saved before the file was read
// wins over the file: the user's change is never overwritten by older data.
template <class T> class PersistedNotifier : public Notifier<T> {
public:
    PersistedNotifier(QString path, T defaults, SettingsCodec<T> codec,
                      PrintFn print = printToStdout)
        : Notifier<T>(std::move(defaults)), path_(std::move(path)), codec_(std::move(codec)),
          print_(std::move(print)) {
        // The guard object drops the queued read if the notifier is gone before it runs.
        QMetaObject::invokeMethod(
            guard_.get(), [this] { load(); }, Qt::QueuedConnection);
    }

    bool isLoaded() const { return loaded_; }
    const QString& path() const { return path_; }

    // Publishes the value and rewrites the file whole. The value stays published when the
    // write fails; the caller decides how to tell the user.
    Result<void> save(T next) {
        loaded_ = true;
        this->setState(std::move(next));
        return writeSettingsFile(path_, codec_.encode(this->value()));
    }

private:
    void load() {
        if (loaded_)
            return;
        loaded_ = true;
        auto content = readSettingsFile(path_);
        if (!content) {
            print_(QStringLiteral("[Settings] %1; keeping defaults").arg(content.error()));
            return;
        }
        if (!content.value())
            return;
        auto decoded = codec_.decode(*content.value());
        if (!decoded) {
            print_(QStringLiteral("[Settings] cannot read %1: %2; keeping defaults")
                       .arg(path_, decoded.error()));
            return;
        }
        this->setState(std::move(decoded).value());
    }

    QString path_;
    SettingsCodec<T> codec_;
    PrintFn print_;
    bool loaded_ = false;
    std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
};

} // namespace mirelo
