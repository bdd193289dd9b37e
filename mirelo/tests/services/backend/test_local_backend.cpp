// The embedded backend on a real SQLite file in a temporary support folder: sign-up with the
// code from the outbox, what is stored (never a password, token or code in clear), refusals,
// code expiry and tries, token expiry and rotation, sign-out and the tables.
#include "services/backend/local_backend.h"

#include "local_accounts.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirelo {
namespace {

using testing_support::awaitTask;
using testing_support::email;
using testing_support::localBackendConfig;
using testing_support::password;
using testing_support::signUpAndVerify;

// Gives the permission bits only: the mask drops the file type, so a regular file with mode
// 0100600 yields 0600. The struct starts zeroed, so a path that cannot be read gives 0 next to the
// failure already recorded.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// Opens no backend by itself. Each test calls open() when it needs one, and calling it again on
// the same folder plays a restart.
class LocalBackendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Uses EXPECT rather than ASSERT because ASSERT can only return from a function without a
    // result. The clock is read through the fixture, so changing the member moves the time of
    // backends already open.
    std::unique_ptr<LocalBackend> open() {
        LocalBackendConfig config = localBackendConfig(folder.path());
        config.now = [this] { return now; };
        auto backend = LocalBackend::create(std::move(config));
        EXPECT_TRUE(awaitTask(backend->initialize()));
        return backend;
    }
    // Leaves the account unconfirmed, with its code waiting in the outbox; signUpAndVerify is the
    // helper for a confirmed one.
    void signUp(LocalBackend& backend) {
        ASSERT_TRUE(awaitTask(
            backend.signUp(email, password, QStringLiteral("Ada"), QStringLiteral("Lovelace"))));
    }
    QString code(LocalBackend& backend) {
        return LocalBackend::latestCode(backend.outboxPath(), email).value_or(QString());
    }
    // Reads the raw bytes of the file and not its tables, so a secret is found whichever column or
    // page it was written to.
    QByteArray databaseBytes(LocalBackend& backend) {
        QFile file(backend.databasePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir folder;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

TEST_F(LocalBackendTest, ACodeFromTheOutboxConfirmsTheSignUpAndTheSessionSurvivesARestart) {
    auto backend = open();
    signUp(*backend);
    EXPECT_FALSE(backend->hasSession()) << "a sign-up alone signs nobody in";

    const QStringList messages = QDir(backend->outboxPath()).entryList(QDir::Files);
    // Exactly one message is required before messages[0] is used below.
    ASSERT_EQ(messages.size(), 1);
    // 0700 on the folder keeps other users from listing it, and 0600 keeps them from reading the
    // code inside a message.
    EXPECT_EQ(modeOf(backend->outboxPath()), 0700u);
    EXPECT_EQ(modeOf(backend->outboxPath() + QLatin1Char('/') + messages[0]), 0600u);
    EXPECT_FALSE(messages[0].contains(QLatin1String("example"))) << "addresses name no file";
    const QString delivered = code(*backend);
    ASSERT_EQ(delivered.size(), 6);

    const auto verified = awaitTask(backend->verifyCode(email, delivered));
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(verified) << verified.error().message.toStdString();
    ASSERT_TRUE(verified->user);
    EXPECT_EQ(verified->user->email, email);
    EXPECT_TRUE(backend->hasSession());
    EXPECT_EQ(modeOf(folder.filePath(QLatin1String(FileSessionStore::fileName))), 0600u);
    EXPECT_EQ(modeOf(backend->databasePath()), 0600u);

    // The first backend is closed before the second opens the same files, so the session found
    // afterwards was read from disk.
    backend.reset();
    auto again = open();
    ASSERT_TRUE(again->hasSession());
    const auto user = awaitTask(again->currentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, email);
    // Addresses are matched without regard to case or surrounding blanks.
    EXPECT_TRUE(
        awaitTask(again->signInWithPassword(QStringLiteral(" Tester@Example.com "), password)));
}

TEST_F(LocalBackendTest, NoPasswordTokenOrCodeIsStoredInClear) {
    auto backend = open();
    signUp(*backend);
    const QString delivered = code(*backend);
    // Read while the code is still waiting to be confirmed, which is when it would be in the file
    // if it were stored in clear. Looking only after verifying could miss it.
    const QByteArray beforeVerify = databaseBytes(*backend);
    EXPECT_FALSE(beforeVerify.contains(delivered.toUtf8()));
    const auto verified = awaitTask(backend->verifyCode(email, delivered));
    ASSERT_TRUE(verified);
    // A second sign-in makes a second pair of tokens, so the loop below covers tokens from both
    // ways of getting a session.
    ASSERT_TRUE(awaitTask(backend->signInWithPassword(email, password)));
    const auto session = *backend->currentSession();

    const QByteArray bytes = databaseBytes(*backend);
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    for (const QString& token : {verified->session.accessToken, verified->session.refreshToken,
                                 session.accessToken, session.refreshToken}) {
        // Guards the search below it: a very short token could turn up among the bytes by chance,
        // and its absence would say little.
        ASSERT_GE(token.size(), 40);
        EXPECT_FALSE(bytes.contains(token.toUtf8()));
    }
    // The hash names its parameters, so a stronger setting later still reads old hashes.
    EXPECT_TRUE(bytes.contains("scrypt$1024$8$1$"));
    // Two sign-ins give two different sessions.
    EXPECT_NE(session.accessToken, verified->session.accessToken);
}

TEST_F(LocalBackendTest, RefusalsCarryReadableMessages) {
    auto backend = open();
    signUp(*backend);
    // Before the code is confirmed the right password is still refused.
    auto early = awaitTask(backend->signInWithPassword(email, password));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message, QLatin1String(LocalBackend::emailNotConfirmed));
    // From here on the address is confirmed. Without this step the wrong password case could not
    // be told from a refusal for the unconfirmed address.
    ASSERT_TRUE(awaitTask(backend->verifyCode(email, code(*backend))));

    struct Case {
        const char* what;
        // Holds the call back until the loop runs it, so each refusal is awaited and checked on
        // its own.
        std::function<QCoro::Task<BackendResult<void>>()> call;
        const char* message;
    };
    // A wrong password and an unknown address share one message, so a failed sign-in does not tell
    // which of the two was wrong.
    const Case cases[] = {
        {"wrong password",
         [&] { return backend->signInWithPassword(email, QStringLiteral("not-it")); },
         LocalBackend::invalidCredentials},
        {"unknown address",
         [&] {
             return backend->signInWithPassword(QStringLiteral("nobody@example.com"), password);
         },
         LocalBackend::invalidCredentials},
        {"address taken",
         [&] { return backend->signUp(email, password, QStringLiteral("A"), QStringLiteral("B")); },
         LocalBackend::alreadyRegistered},
        {"no address",
         [&] {
             return backend->signUp(QStringLiteral("no-at-sign"), password, QStringLiteral("A"),
                                    QStringLiteral("B"));
         },
         LocalBackend::invalidEmail},
        {"short password",
         [&] {
             // The address is new and well formed, so the five-character password is the only
             // ground for refusal.
             return backend->signUp(QStringLiteral("b@example.com"), QStringLiteral("12345"),
                                    QStringLiteral("A"), QStringLiteral("B"));
         },
         LocalBackend::weakPassword},
    };
    for (const Case& c : cases) {
        const auto result = awaitTask(c.call());
        ASSERT_FALSE(result) << c.what;
        // The kind matters as much as the text: the sign-in state shows the message of a refused
        // sign-in but replaces errors of kind other with a fixed text.
        EXPECT_EQ(result.error().kind, BackendError::Kind::auth) << c.what;
        EXPECT_EQ(result.error().message, QLatin1String(c.message)) << c.what;
    }
}

TEST_F(LocalBackendTest, ACodeExpiresAfterFifteenMinutesAndAfterFiveWrongTries) {
    struct Case {
        const char* what;
        int minutesLater;
        int wrongTries;
        bool accepted;
    };
    // The cases sit on both sides of each limit: 14 minutes with 4 wrong tries still passes, while
    // exactly 15 minutes or a fifth wrong try spoils even the right code.
    const Case cases[] = {
        {"at once", 0, 0, true},
        {"just before expiry", 14, 4, true},
        {"after fifteen minutes", 15, 0, false},
        {"after five wrong tries", 0, 5, false},
    };
    for (const Case& c : cases) {
        // A folder for each case lets the same address sign up afresh and keeps wrong tries from
        // adding up across cases.
        QTemporaryDir caseFolder;
        LocalBackendConfig config = localBackendConfig(caseFolder.path());
        // A clock of its own, captured by reference, so a case can move time without touching the
        // fixture's clock used after the loop.
        QDateTime clock = now;
        config.now = [&clock] { return clock; };
        const auto backend = LocalBackend::create(std::move(config));
        ASSERT_TRUE(awaitTask(backend->initialize()));
        ASSERT_TRUE(
            awaitTask(backend->signUp(email, password, QStringLiteral("A"), QStringLiteral("B"))));
        const QString right = *LocalBackend::latestCode(backend->outboxPath(), email);
        // Picks a code that is sure to differ from the right one: 000000, or 111111 if the right
        // one happens to be 000000. Otherwise a wrong try could by chance be accepted.
        const QString wrong =
            right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        for (int i = 0; i < c.wrongTries; ++i) {
            const auto refused = awaitTask(backend->verifyCode(email, wrong));
            ASSERT_FALSE(refused) << c.what;
            EXPECT_EQ(refused.error().message, QLatin1String(LocalBackend::codeInvalid));
        }
        // Time moves after the wrong tries, so those are refused for being wrong and not for being
        // late. 14 minutes gives 840 seconds and 15 gives 900.
        clock = clock.addSecs(c.minutesLater * 60);
        EXPECT_EQ(bool(awaitTask(backend->verifyCode(email, right))), c.accepted) << c.what;
    }

    // A resent code replaces the spent one.
    auto backend = open();
    signUp(*backend);
    // 16 minutes is past the limit, so only the resent code can pass below.
    now = now.addSecs(16 * 60);
    ASSERT_TRUE(awaitTask(backend->resendCode(email)));
    // Resending adds a message and leaves the old one lying there, so the helper that reads the
    // code has to pick the newer of the two.
    EXPECT_EQ(QDir(backend->outboxPath()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(awaitTask(backend->verifyCode(email, code(*backend))));
}

TEST_F(LocalBackendTest, AnExpiredAccessTokenIsRefusedAndARefreshTokenServesOnce) {
    auto backend = open();
    signUpAndVerify(*backend);
    // Copied before the refresh, because the spent token is needed later and the backend will by
    // then hold the new pair.
    const BackendSession first = *backend->currentSession();

    // Exactly one hour is already too late: the access token is refused from the 3600th second on.
    now = now.addSecs(3600);
    const auto expired = awaitTask(backend->currentUser());
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind, BackendError::Kind::auth);
    EXPECT_TRUE(expired.error().message.contains(QLatin1String("expired")));

    // Refreshing still works after the access token has expired. It hands out a new refresh token,
    // and currentUser then succeeds without another sign-in.
    const auto refreshed = awaitTask(backend->refreshSession());
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->refreshToken, first.refreshToken);
    const auto user = awaitTask(backend->currentUser());
    EXPECT_TRUE(user) << user.error().message.toStdString();

    // The used refresh token is spent: as a deep-link token it is refused.
    const auto reused = awaitTask(backend->sessionFromToken(first.refreshToken));
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error().message, QLatin1String(LocalBackend::refreshInvalid));
    // An empty token is answered with an ordinary refusal of kind auth, like a spent one.
    const auto empty = awaitTask(backend->sessionFromToken(QString()));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, BackendError::Kind::auth);

    // The current one signs in (and rotates again).
    const auto token = awaitTask(backend->sessionFromToken(refreshed->refreshToken));
    ASSERT_TRUE(token);
    ASSERT_TRUE(token->user);
    EXPECT_EQ(token->user->email, email);
}

TEST_F(LocalBackendTest, SignOutForgetsTheSessionHereAndInTheStore) {
    auto backend = open();
    signUpAndVerify(*backend);
    // Kept from before the sign-out, since the backend no longer has a session to ask afterwards.
    const BackendSession held = *backend->currentSession();
    ASSERT_TRUE(awaitTask(backend->signOut()));
    EXPECT_FALSE(backend->hasSession());
    EXPECT_FALSE(QFile::exists(folder.filePath(QLatin1String(FileSessionStore::fileName))));
    // Removing the file alone would not be enough: a copy of the refresh token must be refused by
    // the backend as well.
    EXPECT_FALSE(awaitTask(backend->sessionFromToken(held.refreshToken)));
    backend.reset();
    EXPECT_FALSE(open()->hasSession());
}

TEST_F(LocalBackendTest, LogsAreAddedAndTheSwitchesRead) {
    auto backend = open();
    Json row = Json::object();
    // A usage row may come from someone who is not signed in, so a null address must be stored and
    // read back as null, not as an empty string.
    row["email"] = nullptr;
    row["event_name"] = "aaf_flow";
    row["event_body"] = Json::object();
    ASSERT_TRUE(
        awaitTask(backend->insertRow(QStringLiteral("mirel"), QStringLiteral("logs"), row)));
    const auto logs =
        awaitTask(backend->readTable(QStringLiteral("mirel"), QStringLiteral("logs")));
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->size(), 1);
    EXPECT_EQ((*logs)[0]["event_name"], "aaf_flow");
    EXPECT_TRUE((*logs)[0]["email"].is_null());
    EXPECT_EQ((*logs)[0]["event_body"], Json::object());

    // The sign-in button is off until the row says otherwise.
    const auto utils =
        awaitTask(backend->readTable(QStringLiteral("public"), QStringLiteral("utils")));
    ASSERT_TRUE(utils);
    // Nothing in this test writes the row, so a new database already comes with it.
    ASSERT_EQ(utils->size(), 1);
    EXPECT_EQ((*utils)[0]["dynamic_components"]["login_button"]["is_active"], false);

    // Only the known tables are reached, whatever name is asked for.
    EXPECT_FALSE(
        awaitTask(backend->insertRow(QStringLiteral("mirel"), QStringLiteral("users"), row)));
    EXPECT_FALSE(awaitTask(
        backend->readTable(QStringLiteral("public"), QStringLiteral("users; DROP TABLE users"))));
}

TEST_F(LocalBackendTest, ABackendThatCannotOpenFailsEveryCall) {
    // The parent folder does not exist and the backend does not create it, so opening the database
    // fails.
    const auto backend =
        LocalBackend::create(localBackendConfig(folder.filePath(QStringLiteral("missing/folder"))));
    EXPECT_FALSE(awaitTask(backend->initialize()));
    EXPECT_FALSE(backend->hasSession());
    const auto user = awaitTask(backend->currentUser());
    ASSERT_FALSE(user);
    // Kind other and not auth: the backend is out of order, which is not the same as refusing the
    // user.
    EXPECT_EQ(user.error().kind, BackendError::Kind::other);
    EXPECT_FALSE(
        awaitTask(backend->signUp(email, password, QStringLiteral("A"), QStringLiteral("B"))));
    EXPECT_FALSE(awaitTask(
        backend->insertRow(QStringLiteral("mirel"), QStringLiteral("logs"), Json::object())));
}

} // namespace
} // namespace mirelo

namespace mirelo {
namespace {

// The application's store: the keyring when one answers, else the user-only file. Either way a
// saved session loads again and a cleared one is gone; a file, when used, is the user's alone.
TEST(KeyringSessionStoreTest, ASessionSavedLoadsAgainAndIsGoneAfterClearing) {
    QTemporaryDir folder;
    // The printing function drops its lines, because whether a keyring answers depends on the
    // machine and the test has to pass either way.
    KeyringSessionStore store(folder.path(), [](const QString&) {});
    const BackendSession session{QStringLiteral("access"), QStringLiteral("refresh")};
    ASSERT_TRUE(testing_support::awaitTask(store.save(session)));
    const QString file = folder.filePath(QLatin1String(FileSessionStore::fileName));
    // The file exists only when it was the store used, so its mode is checked only then.
    if (QFile::exists(file)) {
        EXPECT_EQ(modeOf(file), 0600u);
    }
    const auto loaded = testing_support::awaitTask(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->refreshToken, session.refreshToken);
    testing_support::awaitTask(store.clear());
    // Loading after clearing gives nothing from whichever store was used, so a cleared session
    // cannot come back at the next start.
    EXPECT_FALSE(testing_support::awaitTask(store.load()));
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
} // namespace mirelo
