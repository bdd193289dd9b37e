// Where the signed-in session (access and refresh token) lives between runs: the system keyring,
// or, when no keyring answers (as on a machine without a desktop session), a file in the support
// folder that only the user can read. Never a plain preference file.
#pragma once

#include "core/support/print.h"
#include "services/backend/backend_client.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirelo {

class SessionStore {
public:
    virtual ~SessionStore() = default;
    // The stored session; none when nothing (readable) is stored.
    virtual QCoro::Task<std::optional<BackendSession>> load() = 0;
    // Replaces the stored session; false when it could not be kept anywhere.
    virtual QCoro::Task<bool> save(BackendSession session) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

// The session as a JSON file of mode 0600 (written through a temporary file, so a crash never
// leaves half a session).
class FileSessionStore final : public SessionStore {
public:
    static constexpr auto fileName = "session.json";

    explicit FileSessionStore(QString supportPath);

    QCoro::Task<std::optional<BackendSession>> load() override;
    QCoro::Task<bool> save(BackendSession session) override;
    QCoro::Task<void> clear() override;

    QString path() const { return path_; }

private:
    QString path_;
};

// The keyring through qtkeychain, one entry per support folder; the file store when the keyring
// fails. A session found in neither is none.
class KeyringSessionStore final : public SessionStore {
public:
    static constexpr auto serviceName = "mirelo";

    KeyringSessionStore(QString supportPath, PrintFn print = printToStdout);

    QCoro::Task<std::optional<BackendSession>> load() override;
    QCoro::Task<bool> save(BackendSession session) override;
    QCoro::Task<void> clear() override;

private:
    QString key_;
    FileSessionStore file_;
    PrintFn print_;
};

} // namespace mirelo
