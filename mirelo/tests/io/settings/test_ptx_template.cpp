// The chosen Pro Tools template and its file ptxTemplate.txt.
#include "io/settings/ptx_template_notifier.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace mirelo {
namespace {

// Gives each test its own temporary folder, with a support path that is only a string and a
// session file that really exists. The members are initialised in the order they are declared, so
// dir must stay first: support and templateSession are both built from dir.path().
class PtxTemplate : public ::testing::Test {
protected:
    // The open creates an empty session file, which is enough, since the tests need its existence
    // and not its content.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile session(templateSession);
        ASSERT_TRUE(session.open(QIODevice::WriteOnly));
    }
    QString file() const { return support + QStringLiteral("/ptxTemplate.txt"); }
    // Returns void because the ASSERT macros need it; a failed open ends this helper only, not the
    // calling test.
    void writeFile(const QByteArray& content) const {
        QDir().mkpath(support);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // An absent file gives nullopt and an empty one gives an empty array, so a test can tell the
    // two apart.
    std::optional<QByteArray> readFile() const {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }

    QTemporaryDir dir;
    // Not made until a template is chosen.
    QString support = dir.path() + QStringLiteral("/support/mirelo");
    QString templateSession = dir.path() + QStringLiteral("/Film Template.ptx");
};

TEST_F(PtxTemplate, TheFileGivesThePathOnlyWhileItNamesAnExistingSession) {
    struct Case {
        const char* what;
        std::optional<QByteArray> content;
        bool found;
    };
    const QByteArray path = templateSession.toUtf8();
    const std::vector<Case> cases{
        {"no file", std::nullopt, false},
        {"empty", QByteArray(), false},
        {"blanks and a line end", QByteArray("   \n"), false},
        {"the path", path, true},
        {"the path with blanks around it", "  " + path + "\n", true},
        {"a vanished session", QByteArray("/nowhere/Gone.ptx"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the case before, so that a case with nullopt content really starts
        // without one.
        QFile::remove(file());
        if (c.content)
            writeFile(*c.content);
        PtxTemplateNotifier notifier(support);
        const std::optional<QString> expected =
            c.found ? std::optional<QString>(templateSession) : std::nullopt;
        // Checked before the event loop turns, so the constructor must already have read the file.
        EXPECT_EQ(notifier.value(), expected);
        std::vector<std::optional<QString>> published;
        auto subscription =
            notifier.listen([&](const std::optional<QString>& v) { published.push_back(v); });
        QCoreApplication::processEvents();
        // The later read publishes a found path once more, and nothing else.
        EXPECT_EQ(published.size(), c.found ? 1u : 0u);
        EXPECT_EQ(notifier.value(), expected);
        // Reading never changes the file.
        EXPECT_EQ(readFile(), c.content);
    }
}

TEST_F(PtxTemplate, SetTemplateWritesThePathUnchangedMakingFolders) {
    PtxTemplateNotifier notifier(support);
    // The leading blank is stored as given: setTemplate neither trims nor insists that the path
    // exists, whereas a path read from the file is trimmed, as the cases above show.
    const QString blanks = QStringLiteral(" ") + templateSession;
    ASSERT_TRUE(notifier.setTemplate(blanks));
    EXPECT_EQ(notifier.value(), blanks);
    EXPECT_EQ(readFile(), blanks.toUtf8());
    ASSERT_TRUE(notifier.setTemplate(templateSession));
    EXPECT_EQ(readFile(), templateSession.toUtf8());
    EXPECT_EQ(PtxTemplateNotifier(support).value(), templateSession);
}

TEST_F(PtxTemplate, ClearTemplateEmptiesOnlyAnExistingFile) {
    {
        // This first part runs with no support folder at all, so clearing must succeed without
        // creating one; writeFile then makes it for the second part.
        PtxTemplateNotifier notifier(support);
        ASSERT_TRUE(notifier.clearTemplate());
        EXPECT_FALSE(notifier.value());
        EXPECT_FALSE(QFile::exists(file()));
        EXPECT_FALSE(QDir(support).exists());
    }
    writeFile(templateSession.toUtf8());
    PtxTemplateNotifier notifier(support);
    ASSERT_EQ(notifier.value(), templateSession);
    ASSERT_TRUE(notifier.clearTemplate());
    EXPECT_FALSE(notifier.value());
    EXPECT_EQ(readFile(), QByteArray());
}

TEST_F(PtxTemplate, AFailedWriteKeepsTheChoiceForTheRun) {
    // A file where the support folder should be: the folder cannot be made.
    QFile blocker(dir.path() + QStringLiteral("/support"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PtxTemplateNotifier notifier(support);
    // The result reports the failure, while value() takes the new path regardless.
    const auto written = notifier.setTemplate(templateSession);
    EXPECT_FALSE(written);
    EXPECT_EQ(notifier.value(), templateSession);
}

} // namespace
} // namespace mirelo
