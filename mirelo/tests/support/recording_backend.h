// A backend client that keeps the rows inserted into it, reads the table rows it is given and
// refuses everything else, for the usage events and the remote switches.
#pragma once

#include "services/backend/backend_client.h"

#include <QList>

#include <optional>
#include <utility>

namespace mirelo::testing_support {

class RecordingBackend final : public mirelo::BackendClient {
public:
    struct Row {
        QString schema;
        QString table;
        mirelo::Json row;
    };
    QList<Row> rows;
    // When set, insertions fail with it.
    std::optional<QString> refuseWith;
    // The signed-in user's address; none: nobody is signed in.
    std::optional<QString> email;
    // The rows every table read gives; none: reads are refused.
    std::optional<QList<mirelo::Json>> tableRows;

    // The bodies of the events of one name, in order.
    QList<mirelo::Json> bodiesOf(const std::string& eventName) const {
        QList<mirelo::Json> bodies;
        for (const Row& r : rows)
            if (r.row["event_name"] == eventName)
                bodies << r.row["event_body"];
        return bodies;
    }

    template <class T> using Result = mirelo::BackendResult<T>;
    static mirelo::BackendError refused() { return {mirelo::BackendError::Kind::other, "no"}; }

    QCoro::Task<Result<void>> initialize() override { co_return Result<void>{}; }
    bool hasSession() const override { return email.has_value(); }
    std::optional<mirelo::BackendSession> currentSession() const override {
        if (email)
            return mirelo::BackendSession{};
        return std::nullopt;
    }
    QCoro::Task<Result<mirelo::BackendUser>> currentUser() override {
        if (email)
            co_return mirelo::BackendUser{*email};
        co_return refused();
    }
    QCoro::Task<Result<mirelo::BackendSession>> refreshSession() override { co_return refused(); }
    QCoro::Task<Result<void>> signInWithPassword(QString, QString) override { co_return refused(); }
    QCoro::Task<Result<void>> signUp(QString, QString, QString, QString) override {
        co_return refused();
    }
    QCoro::Task<Result<mirelo::BackendSignIn>> verifyCode(QString, QString) override {
        co_return refused();
    }
    QCoro::Task<Result<void>> resendCode(QString) override { co_return refused(); }
    QCoro::Task<Result<mirelo::BackendSignIn>> sessionFromToken(QString) override {
        co_return refused();
    }
    QCoro::Task<Result<void>> signOut() override { co_return refused(); }
    QCoro::Task<Result<void>> insertRow(QString schema, QString table, mirelo::Json row) override {
        if (refuseWith)
            co_return mirelo::BackendError{mirelo::BackendError::Kind::other, *refuseWith};
        rows.append({std::move(schema), std::move(table), std::move(row)});
        co_return Result<void>{};
    }
    QCoro::Task<Result<QList<mirelo::Json>>> readTable(QString, QString) override {
        if (tableRows)
            co_return QList<mirelo::Json>(*tableRows); // a copy: co_return moves from members
        co_return refused();
    }
};

} // namespace mirelo::testing_support
