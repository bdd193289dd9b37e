// The shared controls in their states: what they call, when they are enabled, which pointer
// they show, and how they look. A gallery of them is saved for review (ui-review/controls-*.png).
#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/onboarding_card.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::saveForReview;

// Rows of captioned controls on the dialog ground.
class Panel : public testing_support::DialogGround {
public:
    // Passing `this` to the grid installs it as the panel's layout, so the widgets placed in it
    // become children of the panel.
    Panel() {
        layout = new QGridLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setHorizontalSpacing(16);
        layout->setVerticalSpacing(14);
    }

    // Adds a row: a caption and the widgets in a line.
    void row(const QString& caption, std::initializer_list<QWidget*> widgets) {
        // The row count is the first index past the rows so far, so each call lands below the one
        // before it.
        const int at = layout->rowCount();
        auto* label = new QLabel(caption, this);
        label->setFont(look::font(12));
        look::setTextColour(*label, look::secondaryText());
        layout->addWidget(label, at, 0, Qt::AlignVCenter);
        // The line has no parent yet. Adding it to the grid below hands over both the line and its
        // widgets to the panel, which deletes them with itself. Widgets passed in must therefore
        // come from `new`, not from the stack.
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        for (QWidget* widget : widgets)
            line->addWidget(widget, 0, Qt::AlignVCenter);
        // The stretch takes up the spare width, so the widgets keep their own size and stay packed
        // to the left.
        line->addStretch(1);
        layout->addLayout(line, at, 1);
    }

    QGridLayout* layout;
};

class Controls : public ::testing::Test {
protected:
    // Styles the one application object, so a QApplication must already exist when a test starts.
    void SetUp() override { applyDarkTheme(*qApp); }

    // The wait for exposure matters because grabs and pointer moves need a window that is really
    // on screen; the extra 50 ms lets pending layout and paint events run. A failed ASSERT returns
    // from this helper only, and the calling test carries on.
    static void showAndSettle(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QTest::qWait(50);
    }
    // Moves the pointer onto `widget` and lets its hover animation finish.
    static void hover(QWidget& widget) {
        QTest::mouseMove(&widget, widget.rect().center());
        QTest::qWait(350);
    }
    // Parks the pointer at the window's top left corner. In a Panel that point lies within the 24
    // pixel margin, so no control is under it. A widget that is its own window would still be
    // under the pointer.
    static void leave(QWidget& widget) {
        QTest::mouseMove(widget.window(), QPoint(1, 1));
        QTest::qWait(350);
    }
    // The colour at `at` in `widget` as the window shows it (over its parent's ground).
    static QColor pixel(QWidget& widget, QPoint at) {
        // The whole window is grabbed rather than the widget, so translucent parts come out
        // blended with what lies behind them.
        QWidget& window = *widget.window();
        const QPoint inWindow = widget.mapTo(&window, at);
        // The grab is in device pixels while the point is in logical ones: at a ratio of 2, (12,
        // 20) is read at (24, 40).
        return window.grab().toImage().pixelColor(inWindow * window.devicePixelRatioF());
    }
};

TEST_F(Controls, ButtonsCallTheirActionAndAreDisabledWithoutOne) {
    int presses = 0;
    TarvoTextButton text(QStringLiteral("Continue"), [&] { ++presses; });
    TarvoTextButton idle(QStringLiteral("Nothing"), {}, TarvoButtonVariant::secondary);
    OnboardingButton primary(QStringLiteral("Next"), [&] { ++presses; });
    OnboardingButton dead(QStringLiteral("Next"), {});
    // The two amounts tell the handed-over values apart in the sum: 100 for true, 1000 for false.
    SmallCheckbox on(true, [&](bool value) { presses += value ? 100 : 1000; });
    SmallCheckbox fixed(false, {});

    // Pairs each control with whether it was given an action; the enabled state and the pointer
    // shape must both follow from that alone.
    const struct {
        QWidget* widget;
        bool enabled;
    } cases[] = {{&text, true},  {&idle, false}, {&primary, true},
                 {&dead, false}, {&on, true},    {&fixed, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.widget->isEnabled(), c.enabled) << c.widget->metaObject()->className();
        EXPECT_EQ(c.widget->cursor().shape(), c.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor)
            << c.widget->metaObject()->className();
    }

    // `on` is left out because its click is checked on its own below; the disabled controls are
    // clicked too, to show that nothing happens.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{&text, &idle, &primary, &dead, &fixed}) {
        // These widgets are never laid out, so they get their size here; the click goes to the
        // centre of that area.
        button->resize(button->sizeHint());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // One press each from `text` and `primary`; the other three add nothing.
    EXPECT_EQ(presses, 2);
    // The switch hands over the opposite of what it shows and leaves the showing to its owner.
    on.resize(on.sizeHint());
    QTest::mouseClick(&on, Qt::LeftButton);
    // The box shows true, so it hands over false: 2 + 1000 = 1002. Handing over true would have
    // given 102.
    EXPECT_EQ(presses, 1002);
    EXPECT_TRUE(on.value());
}

TEST_F(Controls, SettingsButtonOpensTheSettingsItIsGiven) {
    // Both start out empty, so a callback that never runs fails the checks at the end.
    QWidget* from = nullptr;
    std::optional<bool> fromAAF;
    SettingsBarButton button(true, [&](QWidget& widget, bool isFromAAF) {
        from = &widget;
        fromAAF = isFromAAF;
    });
    // Without a callback this button still shows the pointing hand, unlike the controls in the
    // test above, and a click on it must simply pass.
    SettingsBarButton unwired(false);
    for (SettingsBarButton* b : {&button, &unwired}) {
        b->resize(b->sizeHint());
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The callback receives the clicked button itself, and the flag is the one given to its
    // constructor.
    EXPECT_EQ(from, &button);
    EXPECT_EQ(fromAAF, true);
}

TEST_F(Controls, PrimaryButtonWithoutActionIsDimmedWithoutGlow) {
    Panel panel;
    auto* live = new OnboardingButton(QStringLiteral("Continue"), [] {});
    auto* dead = new OnboardingButton(QStringLiteral("Continue"), {});
    panel.row(QStringLiteral("primary"), {live, dead});
    showAndSettle(panel);

    // Inside the box (left of the label) and just below it, where only the glow reaches.
    const auto inside = [](QWidget* b) { return QPoint(12, b->height() / 2); };
    // Three pixels above the widget's lower edge is still inside the widget, which is taller than
    // its painted box to leave room for the glow.
    const auto below = [](QWidget* b) { return QPoint(b->width() / 2, b->height() - 3); };
    const QColor liveGround = pixel(*live, inside(live));
    const QColor deadGround = pixel(*dead, inside(dead));
    EXPECT_GT(liveGround.red(), 240);
    EXPECT_LT(deadGround.red(), 140) << "the dimmed accent";
    // Dimming lowers the red but must not turn the button grey, so red has to stay more than 20
    // above blue.
    EXPECT_GT(deadGround.red(), deadGround.blue() + 20) << "still an accent tint";
    const QColor liveBelow = pixel(*live, below(live));
    const QColor deadBelow = pixel(*dead, below(dead));
    // The glow is recognised by its tint, red over blue, not by its brightness. The button without
    // an action may differ by up to 12 either way, which leaves room for the tint of the ground
    // itself.
    EXPECT_GT(liveBelow.red() - liveBelow.blue(), 10) << "the glow";
    EXPECT_LE(std::abs(deadBelow.red() - deadBelow.blue()), 12) << "no glow";
}

// `dead` has no action, yet its hover flag must follow the pointer just as it does for the live
// controls.
TEST_F(Controls, HoverFlagsFollowThePointerEnabledOrNot) {
    Panel panel;
    auto* live = new OnboardingButton(
        QStringLiteral("Ghost"), [] {}, OnboardingButtonVariant::ghost);
    auto* dead = new OnboardingButton(QStringLiteral("Back"), {}, OnboardingButtonVariant::back);
    auto* settings = new SettingsBarButton(false);
    panel.row(QStringLiteral("hover"), {live, dead, settings});
    showAndSettle(panel);

    for (QWidget* widget : std::initializer_list<QWidget*>{live, dead, settings}) {
        hover(*widget);
        // The flag is read through the concrete type. Everything in the list except `settings` is
        // an OnboardingButton, which the cast relies on; another kind of widget needs its own
        // branch here.
        const bool hovered = widget == settings
                                 ? settings->isHovered()
                                 : static_cast<OnboardingButton*>(widget)->isHovered();
        EXPECT_TRUE(hovered) << widget->metaObject()->className();
        leave(*widget);
    }
    // Checked after the loop, when the pointer has been moved off each control in turn.
    EXPECT_FALSE(live->isHovered());
    EXPECT_FALSE(dead->isHovered());
    EXPECT_FALSE(settings->isHovered());
}

TEST_F(Controls, StepBlocksFillTheFirstBlocksClamped) {
    // Besides the plain cases, 7 of 3 must fill all three blocks, -1 of 3 none, and a count of 0
    // must draw no blocks at all.
    const struct {
        int filled, count;
        std::vector<bool> expected;
    } cases[] = {
        {0, 4, {false, false, false, false}}, {2, 4, {true, true, false, false}},
        {4, 4, {true, true, true, true}},     {7, 3, {true, true, true}},
        {-1, 3, {false, false, false}},       {1, 0, {}},
    };
    for (const auto& c : cases) {
        StepBlocks blocks(c.filled, c.count);
        const int count = int(c.expected.size());
        // Blocks are 26 wide and 6 high with gaps of 6, so four take 4 * 26 + 3 * 6 = 122. For a
        // count of 0 the formula would give -6, hence the separate case.
        EXPECT_EQ(blocks.sizeHint(), QSize(count == 0 ? 0 : count * 26 + (count - 1) * 6, 6));
        // A widget of zero size has no pixels to read.
        if (count == 0)
            continue;
        blocks.resize(blocks.sizeHint());
        const QImage image = blocks.grab().toImage();
        for (int i = 0; i < count; ++i) {
            // Blocks start every 26 + 6 = 32 pixels, and 13 is half a block, so this reads each
            // block's centre: block 2 spans 64 to 89 and is read at 77.
            const QColor colour = image.pixelColor(i * 32 + 13, 3);
            // Alpha is checked along with red, so a faint, translucent red does not count as
            // filled.
            const bool accent = colour.red() > 200 && colour.alpha() > 200;
            EXPECT_EQ(accent, c.expected[size_t(i)])
                << c.filled << " of " << c.count << ", block " << i;
        }
    }
}

TEST_F(Controls, EllipsisTextCutsWithAnEllipsisAndShowsTheWholeTextAfterASecond) {
    Panel panel;
    const QString longName = QStringLiteral("Reel 4 - Final Mix - Dialogue Stems v12 (locked).aaf");
    // One sized by the layout to its text, one too narrow for it.
    auto* fits = buildEllipsisText(QStringLiteral("Reel 1.aaf"));
    auto* cut = buildEllipsisText(longName, look::primaryText());
    // The fixed width holds against the layout, which would otherwise be free to give the label
    // more room.
    cut->setFixedWidth(160);
    panel.row(QStringLiteral("one line"), {fits, cut});
    showAndSettle(panel);

    EXPECT_FALSE(fits->isElided());
    EXPECT_EQ(fits->text(), QStringLiteral("Reel 1.aaf"));
    EXPECT_TRUE(cut->isElided());
    // U+2026 is the single ellipsis character, not three dots. `text()` is the shortened string on
    // show, while `fullText()` keeps the original.
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(cut->fullText(), longName);

    // The label that fits must show its tooltip as well, not just the cut one.
    for (EllipsisText* label : {fits, cut}) {
        QTest::mouseMove(label, QPoint(10, label->height() / 2));
        // Half the delay has passed, so no tooltip may show yet. On the second round this also
        // needs the first label's tooltip to be gone, which is why the loop ends by moving the
        // pointer away.
        QTest::qWait(EllipsisText::tooltipDelayMs / 2);
        EXPECT_FALSE(QToolTip::isVisible()) << "too early";
        // Returns as soon as the tooltip appears; 2000 ms is just the upper limit.
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
        EXPECT_EQ(QToolTip::text(), label->fullText());
        leave(*label);
    }
}

TEST_F(Controls, CardsTakeTapsOnlyWhenEnabledWithAnAction) {
    int taps = 0;
    OnboardingCard live(Glyph::document, QStringLiteral("Analyse an AAF"),
                        QStringLiteral("Read, check and classify one AAF."), [&] { ++taps; });
    // This card has an action but is disabled, while `inert` is enabled without one; each lacks
    // one of the two conditions for taking taps.
    OnboardingCard off(
        Glyph::document, QStringLiteral("Off"), QStringLiteral("Disabled."), [&] { ++taps; },
        false);
    OnboardingCard inert(Glyph::clock, QStringLiteral("Inert"), QStringLiteral("No action."), {});
    const struct {
        OnboardingCard* card;
        bool tappable;
    } cases[] = {{&live, true}, {&off, false}, {&inert, false}};
    for (const auto& c : cases) {
        // Each card is shown as a window of its own, so no layout sizes it.
        c.card->resize(360, c.card->sizeHint().height());
        c.card->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.card));
        EXPECT_EQ(c.card->cursor().shape(), c.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        hover(*c.card);
        EXPECT_EQ(c.card->isActive(), c.tappable);
        QTest::mouseClick(c.card, Qt::LeftButton, {}, c.card->rect().center());
        // Hidden before the next card opens, so that it cannot lie over that card and catch the
        // pointer.
        c.card->hide();
    }
    // All three cards were clicked, and the one tap comes from `live`.
    EXPECT_EQ(taps, 1);
}

// Every control in its states on one panel, and the hovered looks one by one.
TEST_F(Controls, Gallery) {
    // The looks are not compared with anything here; the pictures are for people to judge.
    Panel panel;
    panel.row(QStringLiteral("TarvoTextButton"),
              {new TarvoTextButton(QStringLiteral("Import"), [] {}),
               new TarvoTextButton(
                   QStringLiteral("Open in browser"), [] {}, TarvoButtonVariant::secondary),
               new TarvoTextButton(QStringLiteral("Disabled"), {})});
    // Kept in a variable, as are `settings` and `card`, because the loop at the end hovers them.
    auto* primary =
        new OnboardingButton(QStringLiteral("Continue"), [] {}, OnboardingButtonVariant::primary,
                             {std::nullopt, Glyph::arrowRight});
    panel.row(QStringLiteral("OnboardingButton"),
              {primary, new OnboardingButton(QStringLiteral("Continue"), {}),
               new OnboardingButton(
                   QStringLiteral("Skip"), [] {}, OnboardingButtonVariant::ghost),
               new OnboardingButton(QStringLiteral("Skip"), {}, OnboardingButtonVariant::ghost),
               new OnboardingButton(QStringLiteral("Back"), [] {}, OnboardingButtonVariant::back,
                                    {Glyph::arrowLeft, std::nullopt}),
               new OnboardingButton(QStringLiteral("Back"), {}, OnboardingButtonVariant::back,
                                    {Glyph::arrowLeft, std::nullopt})});
    auto* settings = new SettingsBarButton(true);
    panel.row(QStringLiteral("SettingsBarButton"), {settings});
    panel.row(QStringLiteral("SmallCheckbox"),
              {new SmallCheckbox(true, [](bool) {}), new SmallCheckbox(false, [](bool) {}),
               new SmallCheckbox(true, {}), new SmallCheckbox(false, {})});
    panel.row(QStringLiteral("StepBlocks"),
              {new StepBlocks(0, 4), new StepBlocks(2, 4), new StepBlocks(4, 4)});
    auto* cut =
        buildEllipsisText(QStringLiteral("Reel 4 - Final Mix - Dialogue Stems v12 (locked).aaf"));
    cut->setFixedWidth(220);
    panel.row(QStringLiteral("buildEllipsisText"),
              {buildEllipsisText(QStringLiteral("Reel 1.aaf")), cut});
    auto* card = new OnboardingCard(Glyph::document, QStringLiteral("Analyse an AAF"),
                                    QStringLiteral("Read, check and classify the tracks of one "
                                                   "AAF file."),
                                    [] {});
    auto* offCard = new OnboardingCard(
        Glyph::clock, QStringLiteral("Open Pro Tools session"),
        QStringLiteral("Pro Tools is not running."), [] {}, false);
    card->setFixedWidth(320);
    offCard->setFixedWidth(320);
    panel.row(QStringLiteral("OnboardingCard"), {card, offCard});
    auto* ring = new ProgressRing;
    panel.row(QStringLiteral("ProgressRing"), {ring});
    showAndSettle(panel);
    // Saved before the pointer is moved onto any control, so the gallery comes ahead of the hover
    // pictures.
    saveForReview(panel, QStringLiteral("controls-gallery"));

    // Pairs each control to hover with the name its picture is saved under.
    const struct {
        QWidget* widget;
        const char* name;
    } hovered[] = {{primary, "controls-hover-primary"},
                   {settings, "controls-hover-settings"},
                   {card, "controls-hover-card"}};
    for (const auto& h : hovered) {
        hover(*h.widget);
        // The whole panel is saved, not just the control, so the hovered look can be compared with
        // its neighbours. Leaving before the next round keeps it to one hovered control per
        // picture.
        saveForReview(panel, QLatin1String(h.name));
        leave(*h.widget);
    }
}

} // namespace
} // namespace mirelo
