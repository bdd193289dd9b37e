/*
 * Plays the hosted backend on the user's own machine: accounts, confirmation codes, sessions and
 * usage events are rows of one SQLite file, and mails become text files in an outbox folder.
 * Signing up stores an unconfirmed user and sends a code; verifying that code confirms the user
 * and opens a session, as a password sign-in does later. The calls share the database handle and
 * the held session, which also goes to a session store for the next start to load. initialize has
 * to come first, since it opens the database. latestCode works without it, from the outbox files
 * alone.
 */
#include "services/backend/local_backend.h"

#include "io/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <utility>

namespace mirelo {
namespace {

// The kind column of every code written here. With the primary key (email, kind) it means an
// address has at most one open sign-up code.
constexpr auto signupKind = "signup";
// 32 bytes become 43 characters of unpadded base64url.
constexpr int tokenBytes = 32;
constexpr int saltBytes = 16;
constexpr int passwordHashBytes = 32;
// A delivered message is a few lines; a larger file in the outbox is not one of ours.
constexpr qint64 maxMessageSize = 16 * 1024;
// Stored parameters beyond these would let a damaged database ask for gigabytes.
constexpr std::uint64_t maxScryptN = std::uint64_t(1) << 20;
constexpr std::uint32_t maxScryptR = 16;
constexpr std::uint32_t maxScryptP = 4;

// The text is read as Latin-1 and reaches the user unchanged, so messages passed here must be
// plain ASCII or Latin-1.
BackendError authError(const char* message) {
    return {BackendError::Kind::auth, QLatin1String(message)};
}

BackendError otherError(QString message) {
    return {BackendError::Kind::other, std::move(message)};
}

// Gives an empty array when OpenSSL has no random bytes to offer, so callers tell failure by the
// size and uninitialised memory never leaves here.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

// An empty string means the random source failed; issueSession checks for that before it stores
// anything.
QString newToken() {
    const QByteArray bytes = randomBytes(tokenBytes);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Tokens carry 256 random bits, so one unsalted SHA-256 is enough to keep them out of the file.
QString tokenHash(const QString& token) {
    // The result is 64 lowercase hex digits. Rows are found by comparing this text, so another
    // encoding or digest would orphan the sessions and codes already stored.
    const QByteArray utf8 = token.toUtf8();
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()),
           digest.data());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size())).toHex());
}

// Mixing in the address makes the same six digits hash differently for two accounts. The newline
// keeps the two parts apart, as plausibleEmail lets no blank into an address.
QString codeHash(const QString& email, const QString& code) {
    return tokenHash(email.toLower() + QLatin1Char('\n') + code);
}

std::optional<QByteArray> scrypt(const QString& password, const QByteArray& salt,
                                 const ScryptParameters& parameters) {
    // scrypt needs N to be a power of two above 1, which the bit test checks: 16384 & 16383 is 0,
    // while 24576 & 24575 is not. The upper bounds matter because the numbers may come from a
    // stored string, and they also keep the memory sum below from overflowing.
    if (parameters.n < 2 || parameters.n > maxScryptN || (parameters.n & (parameters.n - 1)) ||
        parameters.r == 0 || parameters.r > maxScryptR || parameters.p == 0 ||
        parameters.p > maxScryptP)
        return std::nullopt;
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(passwordHashBytes, Qt::Uninitialized);
    // OpenSSL refuses to run when its need, 128 * r * (N + p + 2) bytes, exceeds the limit given,
    // and its default limit is too low for larger N. For N = 16384, r = 8, p = 1 that is 16780288
    // bytes, plus 1 MiB of slack.
    const std::uint64_t maxMemory =
        128 * std::uint64_t(parameters.r) * (parameters.n + parameters.p + 2) + (1 << 20);
    if (EVP_PBE_scrypt(utf8.constData(), size_t(utf8.size()),
                       reinterpret_cast<const unsigned char*>(salt.constData()),
                       size_t(salt.size()), parameters.n, parameters.r, parameters.p, maxMemory,
                       reinterpret_cast<unsigned char*>(key.data()), size_t(key.size())) != 1)
        return std::nullopt;
    return key;
}

// "scrypt$N$r$p$salt$hash", salt and hash in base64.
std::optional<QString> hashPassword(const QString& password, const ScryptParameters& parameters) {
    // A fresh salt for each hash gives two users with the same password different strings.
    const QByteArray salt = randomBytes(saltBytes);
    if (salt.isEmpty())
        return std::nullopt;
    const auto key = scrypt(password, salt, parameters);
    if (!key)
        return std::nullopt;
    // The parameters travel with the hash, so changing the configured ones leaves older passwords
    // verifiable. Base64 has no "$", which is why passwordMatches can count on exactly six parts.
    return QStringLiteral("scrypt$%1$%2$%3$%4$%5")
        .arg(parameters.n)
        .arg(parameters.r)
        .arg(parameters.p)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key->toBase64()));
}

// Recomputes the key from the stored salt and parameters, not the configured ones, and compares. A
// string of another shape, or with numbers that do not parse, counts as a wrong password.
bool passwordMatches(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 6 || parts[0] != QLatin1String("scrypt"))
        return false;
    bool nOk = false, rOk = false, pOk = false;
    const ScryptParameters parameters{parts[1].toULongLong(&nOk), parts[2].toUInt(&rOk),
                                      parts[3].toUInt(&pOk)};
    if (!nOk || !rOk || !pOk)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[4].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[5].toLatin1());
    const auto key = scrypt(password, salt, parameters);
    // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
    // sides. It takes the same time wherever the first difference lies, unlike a plain comparison.
    return key && key->size() == expected.size() &&
           CRYPTO_memcmp(key->constData(), expected.constData(), size_t(expected.size())) == 0;
}

// The shape of an address only: something before and after one "@", no blanks, a dot in the
// domain. Anything it lets through is only a name of the outbox's messages.
bool plausibleEmail(const QString& email) {
    static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return email.size() <= 254 && shape.match(email).hasMatch();
}

QString normalisedEmail(const QString& email) {
    return email.trimmed().toLower();
}

// One prepared statement; its bindings are numbered from 1 in the order they are added.
class Statement {
public:
    // A failed prepare leaves the handle null. Binding then does nothing and row and run return
    // false, so a chain of calls needs only one check at its end. Only the first statement of the
    // text is compiled; use exec for several.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    // Finalising a null handle does nothing. Copies are ruled out below because two owners would
    // finalise the same handle.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return statement_ != nullptr; }

    Statement& bind(const QString& text) {
        // The bytes die with this call, so SQLITE_TRANSIENT is needed to make SQLite take its own
        // copy. An empty string is bound as empty text, not as NULL, which the NOT NULL name
        // columns rely on.
        const QByteArray utf8 = text.toUtf8();
        if (statement_)
            sqlite3_bind_text(statement_, ++next_, utf8.constData(), int(utf8.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(qint64 value) {
        if (statement_)
            sqlite3_bind_int64(statement_, ++next_, value);
        return *this;
    }
    Statement& bindNull() {
        if (statement_)
            sqlite3_bind_null(statement_, ++next_);
        return *this;
    }
    // True while a row is there to read.
    bool row() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
    // Runs a statement that gives no rows.
    bool run() {
        if (!statement_)
            return false;
        // A broken constraint, or a lock still held after the busy timeout, gives another code and
        // so false.
        const int code = sqlite3_step(statement_);
        return code == SQLITE_DONE || code == SQLITE_ROW;
    }
    // Like the other column readers, valid only after row has returned true, and columns count
    // from 0 although bindings count from 1. NULL comes back as a null string.
    QString text(int column) const {
        // The text is asked for before its size: this call converts the value to UTF-8, and the
        // byte count then refers to that form.
        const auto* data = sqlite3_column_text(statement_, column);
        return data ? QString::fromUtf8(reinterpret_cast<const char*>(data),
                                        sqlite3_column_bytes(statement_, column))
                    : QString();
    }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }
    int columns() const { return sqlite3_column_count(statement_); }
    QString columnName(int column) const {
        return QString::fromUtf8(sqlite3_column_name(statement_, column));
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    // Raised before each binding, so the first value gets number 1. There is no reset: a Statement
    // is bound once and then thrown away.
    int next_ = 0;
};

// Runs whenever the database is opened, so each part must be harmless on a filled file. IF NOT
// EXISTS leaves an existing table exactly as it is: a column added here does not reach databases
// that already have the table. The row of utils is put in only while that table is empty, so
// edited switches survive a restart.
constexpr auto schemaSql = R"(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS codes (
  email TEXT NOT NULL,
  kind TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  tries_left INTEGER NOT NULL,
  PRIMARY KEY (email, kind)
);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  access_hash TEXT NOT NULL UNIQUE,
  access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS logs (
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  email TEXT,
  event_name TEXT NOT NULL,
  event_body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS utils (
  id INTEGER PRIMARY KEY,
  dynamic_components TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS api (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  content TEXT NOT NULL
);
INSERT INTO utils (id, dynamic_components)
  SELECT 1, '{"login_button":{"is_active":false,"url":"","button_color":4294967295}}'
  WHERE NOT EXISTS (SELECT 1 FROM utils);
)";

// The tables the application reaches by name, and the columns of theirs that hold JSON.
struct KnownTable {
    // Only a label to match the caller's argument; the SQLite tables themselves carry no schema
    // name.
    const char* schema;
    const char* table;
    const char* select;
    // Must equal a column name in the select, since readTable compares the two to decide what to
    // parse.
    const char* jsonColumn;
};
// readTable serves nothing outside this list, which keeps users, codes and sessions out of its
// reach. The SQL is fixed text, so the names a caller passes are compared and never become part of
// a query.
const KnownTable readableTables[] = {
    {"public", "utils", "SELECT id, dynamic_components FROM utils ORDER BY id",
     "dynamic_components"},
    {"mirel", "api", "SELECT id, name, content FROM api ORDER BY id", "content"},
    {"mirel", "logs", "SELECT id, created_at, email, event_name, event_body FROM logs ORDER BY id",
     "event_body"},
};

// The backend over its SQLite file in the support folder. Until `initialize` has opened the
// database, every other call fails as "not initialised".
class SqliteBackend final : public LocalBackend {
public:
    explicit SqliteBackend(LocalBackendConfig config)
        : LocalBackend(config.supportPath), config_(std::move(config)) {
        // A store given in the configuration wins; the keyring is the default. This reads config_
        // and not the parameter, which has been moved from by now.
        if (!config_.sessions)
            config_.sessions =
                std::make_unique<KeyringSessionStore>(config_.supportPath, config_.print);
    }
    ~SqliteBackend() override { sqlite3_close(db_); }
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    bool hasSession() const override { return session_.has_value(); }
    std::optional<BackendSession> currentSession() const override { return session_; }

    // A second call keeps the open database but renews the onboarding row and loads the stored
    // session again.
    QCoro::Task<BackendResult<void>> initialize() override {
        if (!db_) {
            const QByteArray path = QFile::encodeName(databasePath());
            sqlite3* db = nullptr;
            // NOFOLLOW makes the open fail when the path is a symbolic link, so the database is
            // not created or changed somewhere else.
            if (sqlite3_open_v2(path.constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                nullptr) != SQLITE_OK) {
                // SQLite usually hands out a handle even when opening fails. It holds the reason,
                // so the message is copied first, and the handle still has to be closed.
                const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
                sqlite3_close(db);
                co_return otherError(QStringLiteral("local backend: cannot open %1: %2")
                                         .arg(databasePath(), reason));
            }
            db_ = db;
            // Addresses and events are the user's own business.
            ::chmod(path.constData(), 0600);
            // Waits up to two seconds for another connection's lock before a statement fails as
            // busy.
            sqlite3_busy_timeout(db, 2000);
            // SQLite has foreign keys off by default and the setting belongs to the connection, so
            // without this line the REFERENCES and ON DELETE CASCADE of sessions would have no
            // effect.
            if (!exec("PRAGMA foreign_keys = ON") || !exec(schemaSql)) {
                // The message lives in the handle, so it is taken before closing. Setting db_ back
                // to null makes later calls answer "not initialised" and lets initialize be tried
                // again.
                const BackendError error = databaseError();
                sqlite3_close(db_);
                db_ = nullptr;
                co_return error;
            }
        }
        if (!syncOnboardingRow())
            co_return databaseError();
        // The loaded session is not compared with the database here, so hasSession may be true for
        // one that currentUser then refuses.
        session_ = co_await config_.sessions->load();
        co_return BackendResult<void>{};
    }

    // Checks the held access token against its row and does not renew it; an expired one needs
    // refreshSession.
    QCoro::Task<BackendResult<BackendUser>> currentUser() override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        if (!session_)
            co_return authError(sessionMissing);
        Statement find(db_, "SELECT user_id, access_expires_at FROM sessions WHERE "
                            "access_hash = ?");
        // A rotation overwrites the hash in the row, so an access token from before it ends here
        // as invalid, not as expired.
        if (!find.bind(tokenHash(session_->accessToken)).row())
            co_return authError(accessInvalid);
        // The moment of expiry itself already counts as expired.
        if (find.integer(1) <= nowMs())
            co_return authError(accessExpired);
        const auto email = emailOfUser(find.integer(0));
        if (!email)
            co_return authError(refreshInvalid);
        co_return BackendUser{*email};
    }

    QCoro::Task<BackendResult<BackendSession>> refreshSession() override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        if (!session_)
            co_return authError(sessionMissing);
        // When this fails the held session stays as it was; only success replaces it.
        auto rotated = rotate(session_->refreshToken);
        if (!rotated)
            co_return rotated.error();
        // The old refresh token matches no row any more, so the new pair must be held from here
        // on. A failure to save it is ignored, and the session still works for this run.
        session_ = rotated->first;
        (void)co_await config_.sessions->save(*session_);
        // A copy by name: GCC moves from the operand of co_return even when it is a member.
        co_return BackendSession(*session_);
    }

    QCoro::Task<BackendResult<void>> signInWithPassword(QString email, QString password) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        // An unknown address and a wrong password get the same message. Whether the address is
        // confirmed is told only after the password has matched.
        const auto user = userByEmail(normalisedEmail(email));
        if (!user || !passwordMatches(password, user->passwordHash))
            co_return authError(invalidCredentials);
        if (!user->confirmed)
            co_return authError(emailNotConfirmed);
        if (!co_await holdNewSession(user->id))
            co_return databaseError();
        co_return BackendResult<void>{};
    }

    QCoro::Task<BackendResult<void>> signUp(QString email, QString password, QString firstName,
                                            QString lastName) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        const QString address = normalisedEmail(email);
        if (!plausibleEmail(address))
            co_return authError(invalidEmail);
        // The size counts UTF-16 units, so a character outside the basic plane counts as two.
        if (password.size() < 6)
            co_return authError(weakPassword);
        // A confirmed account is never overwritten by a sign-up. An unconfirmed one takes the
        // UPDATE below, which keeps its id.
        const auto existing = userByEmail(address);
        if (existing && existing->confirmed)
            co_return authError(alreadyRegistered);
        const auto hash = hashPassword(password, config_.scrypt);
        if (!hash)
            co_return otherError(QStringLiteral("local backend: cannot hash the password"));
        // An address that never confirmed its code may sign up again, with the new password.
        Statement write(db_, existing ? "UPDATE users SET password_hash = ?, first_name = ?, "
                                        "last_name = ?, created_at = ? WHERE email = ?"
                                      : "INSERT INTO users (password_hash, first_name, last_name, "
                                        "created_at, email) VALUES (?, ?, ?, ?, ?)");
        // Both statements take the same five values in the same order, which is why the INSERT
        // lists email last. Change one and the other has to follow.
        if (!write.bind(*hash).bind(firstName).bind(lastName).bind(nowMs()).bind(address).run())
            co_return databaseError();
        // If sending fails the unconfirmed user stays, and either another sign-up or resendCode
        // can send a new code.
        co_return sendCode(address);
    }

    QCoro::Task<BackendResult<BackendSignIn>> verifyCode(QString email, QString code) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        const QString address = normalisedEmail(email);
        Statement find(db_, "SELECT code_hash, expires_at, tries_left FROM codes WHERE "
                            "email = ? AND kind = ?");
        // No code, an expired one, a used one and a wrong one all give the same answer.
        if (!find.bind(address).bind(QLatin1String(signupKind)).row())
            co_return authError(codeInvalid);
        const QString stored = find.text(0);
        const qint64 expires = find.integer(1);
        const qint64 triesLeft = find.integer(2);
        // Removes the address's code, after which only a new sendCode can make verification
        // possible again.
        const auto forget = [&] {
            Statement remove(db_, "DELETE FROM codes WHERE email = ? AND kind = ?");
            (void)remove.bind(address).bind(QLatin1String(signupKind)).run();
        };
        // Checked before the comparison, so even the right code fails once its time or its tries
        // have run out.
        if (expires <= nowMs() || triesLeft <= 0) {
            forget();
            co_return authError(codeInvalid);
        }
        // With 3 tries left, the first wrong code stores 2 and the second stores 1. The third
        // finds 1 and deletes the row, so the right code no longer helps after that.
        if (codeHash(address, code) != stored) {
            if (triesLeft <= 1) {
                forget();
            } else {
                Statement spend(db_,
                                "UPDATE codes SET tries_left = ? WHERE email = ? AND kind = ?");
                (void)spend.bind(triesLeft - 1).bind(address).bind(QLatin1String(signupKind)).run();
            }
            co_return authError(codeInvalid);
        }
        // Deleted before the account is confirmed, so a code works once only.
        forget();
        Statement confirm(db_, "UPDATE users SET confirmed = 1 WHERE email = ?");
        (void)confirm.bind(address).run();
        const auto user = userByEmail(address);
        if (!user)
            co_return authError(codeInvalid);
        if (!co_await holdNewSession(user->id))
            co_return databaseError();
        // holdNewSession has just filled session_, so reading it here is sound.
        co_return BackendSignIn{*session_, BackendUser{user->email}};
    }

    QCoro::Task<BackendResult<void>> resendCode(QString email) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        const QString address = normalisedEmail(email);
        const auto user = userByEmail(address);
        // Nothing tells a stranger whether an address has an account.
        if (!user || user->confirmed)
            co_return BackendResult<void>{};
        // The new code replaces the earlier one, with a full lifetime and all its tries.
        co_return sendCode(address);
    }

    QCoro::Task<BackendResult<BackendSignIn>> sessionFromToken(QString token) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        // The token has to be a refresh token, as rotate looks for nothing else. It is used up by
        // this, so whoever passed it in must go on with the returned pair.
        auto rotated = rotate(token);
        if (!rotated)
            co_return rotated.error();
        session_ = rotated->first;
        (void)co_await config_.sessions->save(*session_);
        co_return BackendSignIn{rotated->first, rotated->second};
    }

    QCoro::Task<BackendResult<void>> signOut() override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        if (session_) {
            // One row holds both hashes, so deleting it ends the access token together with the
            // refresh token. Other sessions of the same user stay.
            Statement remove(db_, "DELETE FROM sessions WHERE refresh_hash = ?");
            (void)remove.bind(tokenHash(session_->refreshToken)).run();
        }
        // Done whether or not a row was deleted: this device forgets the session in any case.
        session_.reset();
        co_await config_.sessions->clear();
        co_return BackendResult<void>{};
    }

    QCoro::Task<BackendResult<void>> insertRow(QString schema, QString table, Json row) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        if (schema != QLatin1String("mirel") || table != QLatin1String("logs"))
            co_return otherError(
                QStringLiteral("local backend: rows cannot be added to %1.%2").arg(schema, table));
        // The key is tested before it is read, because operator[] on a changeable object would add
        // a missing key as null.
        if (!row.is_object() || !row.contains("event_name") || !row["event_name"].is_string())
            co_return otherError(QStringLiteral("local backend: a log row needs an event_name"));
        Statement insert(db_, "INSERT INTO logs (created_at, email, event_name, event_body) "
                              "VALUES (?, ?, ?, ?)");
        // The time is taken here and not from the row. The bindings from here on must follow the
        // order of the column list above.
        insert.bind(nowMs());
        if (row.contains("email") && row["email"].is_string())
            insert.bind(QString::fromStdString(row["email"].get<std::string>()));
        else
            insert.bindNull();
        insert.bind(QString::fromStdString(row["event_name"].get<std::string>()));
        // A missing body is stored as "{}", so the NOT NULL column always gets JSON text that
        // readTable can parse.
        const Json body = row.contains("event_body") ? row["event_body"] : Json::object();
        insert.bind(QString::fromStdString(body.dump()));
        if (!insert.run())
            co_return databaseError();
        co_return BackendResult<void>{};
    }

    QCoro::Task<BackendResult<QList<Json>>> readTable(QString schema, QString table) override {
        if (!db_)
            co_return otherError(QLatin1String(NullBackendClient::notInitialised));
        for (const KnownTable& known : readableTables) {
            if (schema != QLatin1String(known.schema) || table != QLatin1String(known.table))
                continue;
            Statement select(db_, known.select);
            // Needs its own check, since row also returns false on a failed prepare and the table
            // would look empty.
            if (!select.valid())
                co_return databaseError();
            QList<Json> rows;
            while (select.row()) {
                Json row = Json::object();
                for (int column = 0; column < select.columns(); ++column) {
                    const std::string name = select.columnName(column).toStdString();
                    // The JSON column is parsed, so the caller gets a nested value and not a
                    // string. Exceptions are off: damaged text becomes a discarded value and the
                    // other rows are still delivered.
                    const bool json = name == known.jsonColumn;
                    // Asked before the text is read, because SQLite leaves a column's type
                    // undefined once its value has been converted.
                    if (select.isNull(column))
                        row[name] = nullptr;
                    else if (json)
                        row[name] = Json::parse(select.text(column).toStdString(), nullptr, false);
                    else if (name == "id" || name == "created_at")
                        row[name] = select.integer(column);
                    else
                        row[name] = select.text(column).toStdString();
                }
                rows.append(std::move(row));
            }
            co_return rows;
        }
        co_return otherError(QStringLiteral("local backend: no table %1.%2").arg(schema, table));
    }

private:
    // Every time in the database is in milliseconds since the epoch, in UTC. A clock in the
    // configuration replaces the system's, and all expiry checks follow it.
    qint64 nowMs() const {
        return (config_.now ? config_.now() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
    }

    // sqlite3_errmsg describes the latest call on the connection, so use this straight after the
    // failure, before any other statement runs.
    BackendError databaseError() const {
        return otherError(QStringLiteral("local backend: ") +
                          QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "not initialised"));
    }

    // Unlike Statement it runs all statements of a text, which schemaSql needs, but it takes no
    // bindings.
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == 0; }

    // The first-run page's row follows the setting at every start.
    bool syncOnboardingRow() {
        // Without an address the row has to go, or the one from an earlier start would still be
        // served. Deleting nothing also counts as success.
        if (config_.onboardingAddress.isEmpty())
            return Statement(db_, "DELETE FROM api WHERE name = 'onboarding'").run();
        Json content = Json::object();
        content["url"] = config_.onboardingAddress.toStdString();
        // ON CONFLICT depends on name being UNIQUE in the schema. The update keeps the row's id,
        // and excluded.content is the value that was to be inserted.
        return Statement(db_, "INSERT INTO api (name, content) VALUES ('onboarding', ?) "
                              "ON CONFLICT(name) DO UPDATE SET content = excluded.content")
            .bind(QString::fromStdString(content.dump()))
            .run();
    }

    // A new session for the user, stored as hashes.
    std::optional<BackendSession> issueSession(qint64 userId) {
        // The plain tokens exist only in this pair; the table gets their hashes, so a lost pair
        // cannot be read back.
        BackendSession session{newToken(), newToken()};
        if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
            return std::nullopt;
        // The lifetime is in seconds and the column in milliseconds: 3600 becomes 3600000.
        const qint64 expires = nowMs() + qint64(config_.accessLifetime.count()) * 1000;
        // Each sign-in adds a row of its own, so one user can have several sessions side by side.
        Statement insert(db_, "INSERT INTO sessions (user_id, access_hash, access_expires_at, "
                              "refresh_hash) VALUES (?, ?, ?, ?)");
        if (!insert.bind(userId)
                 .bind(tokenHash(session.accessToken))
                 .bind(expires)
                 .bind(tokenHash(session.refreshToken))
                 .run())
            return std::nullopt;
        return session;
    }

    // Issues a session to the user, holds it and stores it; false when none could be issued.
    QCoro::Task<bool> holdNewSession(qint64 userId) {
        const auto session = issueSession(userId);
        if (!session)
            co_return false;
        // Reached only with an issued session, so a failure leaves the earlier one held. The
        // result of saving is ignored: the sign-in stands, though the next start may not find it.
        session_ = session;
        (void)co_await config_.sessions->save(*session_);
        co_return true;
    }

    // Writes a new code for the address into the outbox and keeps its hash.
    BackendResult<void> sendCode(const QString& email) {
        const QByteArray random = randomBytes(4);
        if (random.size() != 4)
            return otherError(QStringLiteral("local backend: no random numbers"));
        // The casts to quint8 stop a negative char from spreading its sign over the upper bits.
        // The bytes 00 01 E2 40 give 123456.
        const quint32 value = (quint32(quint8(random[0])) << 24) |
                              (quint32(quint8(random[1])) << 16) |
                              (quint32(quint8(random[2])) << 8) | quint32(quint8(random[3]));
        // Padded with zeros to six digits, the length latestCode looks for: 42 gives "000042", and
        // 1000001 gives "000001".
        const QString code = QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0'));
        // The primary key (email, kind) makes this replace an open code, so only the latest
        // message is of use.
        Statement store(db_, "INSERT OR REPLACE INTO codes (email, kind, code_hash, expires_at, "
                             "tries_left) VALUES (?, ?, ?, ?, ?)");
        // The hash is stored before the message is written, so no message goes out with a code
        // that verifyCode could not know.
        if (!store.bind(email)
                 .bind(QLatin1String(signupKind))
                 .bind(codeHash(email, code))
                 .bind(nowMs() + qint64(config_.codeLifetime.count()) * 1000)
                 .bind(qint64(config_.codeTries))
                 .run())
            return databaseError();
        const QString outbox = outboxPath();
        // An existing folder is fine for mkpath. The mode is set each time, so the folder is again
        // open to its owner only.
        if (!QDir().mkpath(outbox) || ::chmod(QFile::encodeName(outbox).constData(), 0700) != 0)
            return otherError(QStringLiteral("local backend: cannot make the outbox ") + outbox);
        // The name sorts by time; the address is only inside, never part of a path.
        const QString name = QStringLiteral("%1-%2.txt")
                                 .arg(QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC)
                                          .toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
                                      QString::fromLatin1(randomBytes(4).toHex()));
        // latestCode reads this text back: the "To: " line has to stay first and the words "code
        // is" and the full stop around the digits unchanged. Passing all three values to one arg
        // call keeps a "%2" inside an address from being replaced.
        const QString message =
            QStringLiteral("To: %1\nSubject: Your Mirel verification code\n\n"
                           "Your Mirel verification code is %2.\n"
                           "It expires in %3 minutes.\n")
                .arg(email, code, QString::number(config_.codeLifetime.count() / 60));
        if (auto written =
                writePrivateFileAtomically(outbox + QLatin1Char('/') + name, message.toUtf8());
            !written)
            return otherError(written.error());
        return {};
    }

    struct UserRow {
        qint64 id = 0;
        QString email;
        QString passwordHash;
        bool confirmed = false;
    };
    // Expects an address that has been through normalisedEmail; any other spelling finds nobody.
    std::optional<UserRow> userByEmail(const QString& email) {
        Statement find(db_,
                       "SELECT id, email, password_hash, confirmed FROM users WHERE email = ?");
        if (!find.bind(email).row())
            return std::nullopt;
        // The indexes follow the SELECT above, so a new column belongs at its end.
        return UserRow{find.integer(0), find.text(1), find.text(2), find.integer(3) != 0};
    }
    std::optional<QString> emailOfUser(qint64 id) {
        Statement find(db_, "SELECT email FROM users WHERE id = ?");
        if (!find.bind(id).row())
            return std::nullopt;
        return find.text(0);
    }

    // Rotates the session of a refresh token: the token is used up, a new pair is issued.
    BackendResult<std::pair<BackendSession, BackendUser>> rotate(const QString& refreshToken) {
        if (refreshToken.isEmpty())
            return authError(refreshInvalid);
        // Only access tokens carry an expiry, so a session whose access token has run out can
        // still be renewed here.
        Statement find(db_, "SELECT id, user_id FROM sessions WHERE refresh_hash = ?");
        if (!find.bind(tokenHash(refreshToken)).row())
            return authError(refreshInvalid);
        const qint64 sessionId = find.integer(0);
        const qint64 userId = find.integer(1);
        const auto email = emailOfUser(userId);
        if (!email)
            return authError(refreshInvalid);
        BackendSession next{newToken(), newToken()};
        // The same row is updated, so both old tokens stop matching at once and the session keeps
        // its id.
        Statement update(db_, "UPDATE sessions SET access_hash = ?, access_expires_at = ?, "
                              "refresh_hash = ? WHERE id = ?");
        if (!update.bind(tokenHash(next.accessToken))
                 .bind(nowMs() + qint64(config_.accessLifetime.count()) * 1000)
                 .bind(tokenHash(next.refreshToken))
                 .bind(sessionId)
                 .run())
            return databaseError();
        // Neither session_ nor the store is touched here; the caller has to put the new pair into
        // both.
        return std::pair{next, BackendUser{*email}};
    }

    LocalBackendConfig config_;
    sqlite3* db_ = nullptr;
    // Empty while nobody is signed in. Its tokens are plain text, and the database is asked for
    // them by hash.
    std::optional<BackendSession> session_;
};

} // namespace

// The class is hidden in this source, so this is the way to get one. The database is not opened
// until initialize is called.
std::unique_ptr<LocalBackend> LocalBackend::create(LocalBackendConfig config) {
    return std::make_unique<SqliteBackend>(std::move(config));
}

QString LocalBackend::databasePath() const {
    return supportPath_ + QLatin1Char('/') + QLatin1String(databaseFileName);
}

QString LocalBackend::outboxPath() const {
    return supportPath_ + QLatin1Char('/') + QLatin1String(outboxFolderName);
}

// Goes through the messages from newest to oldest and takes the first one for this address. The
// database is not asked, so the code may already be used or expired.
std::optional<QString> LocalBackend::latestCode(const QString& outboxPath, const QString& email) {
    const QString address = QStringLiteral("To: ") + normalisedEmail(email);
    static const QRegularExpression codeLine(QStringLiteral(R"(code is (\d{6})\.)"));
    // Names begin with a UTC time of fixed width, so reversed name order puts the newest first.
    QStringList names =
        QDir(outboxPath)
            .entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        const auto read = readRegularFile(outboxPath + QLatin1Char('/') + name, maxMessageSize);
        // A file that cannot be read, or gives no content, is passed over and the search goes on.
        if (!read || !*read)
            continue;
        const QString text = QString::fromUtf8(**read);
        // The whole first line must match, so an address that is merely the beginning of another
        // one does not.
        if (text.section(QLatin1Char('\n'), 0, 0) != address)
            continue;
        if (const auto match = codeLine.match(text); match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

} // namespace mirelo
