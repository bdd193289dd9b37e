/*
 * Builds the three sign-in pages and the sign-in button the backend may switch on. The base
 * constructor lays out a scrolled, centred column and creates the error label; the derived ones
 * append their fields, place that label and end with showState(), so an error already in the state
 * appears at once. Submitting checks the input, sets or clears the page's own error, then starts a
 * notifier operation without waiting for it. Work that resumes after a wait (the switches, a
 * resend) can outlast its widget, so it tests a QPointer before touching it.
 */
#include "ui/auth/auth_pages.h"

#include "core/support/detached_task.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/look.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// Stands outside the namespaces because Q_INIT_RESOURCE has to find the resource's function in the
// global one. Call it before the first load from the resource path.
static void registerLogo() {
    Q_INIT_RESOURCE(auth_logo);
}

namespace mirelo {
namespace {

constexpr int columnWidth = 350;
constexpr int logoHeight = 40;
constexpr auto logoPath = ":/assets/logo/logotype-white-transparent.png";
// An icon larger than this is not a button's icon.
constexpr qint64 maxIconBytes = 512 * 1024;

// A text link: accent and underlined, the pointer a hand; dimmed and plain while disabled.
class LinkButton : public QAbstractButton {
public:
    LinkButton(QString text, Action onClick, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        setFont(look::font(13));
        connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
            if (onClick)
                onClick();
        });
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont f = font();
        f.setUnderline(isEnabled());
        painter.setFont(f);
        painter.setPen(isEnabled() ? QColor::fromRgba(look::accent) : look::disabledText());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

QLabel* logo(QWidget* parent) {
    registerLogo();
    auto* label = new QLabel(parent);
    const QPixmap pixmap{QString::fromLatin1(logoPath)};
    label->setPixmap(pixmap.scaledToHeight(logoHeight, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignHCenter);
    label->setObjectName(QStringLiteral("logo"));
    return label;
}

QIcon glyphIcon(Glyph glyph) {
    // Drawn at double density: 36 by 36 pixels with a ratio of 2 count as 18 by 18, so the 16-unit
    // glyph at (1, 1) keeps a margin of one unit all round.
    QPixmap pixmap(QSize(18, 18) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, glyph, QRectF(1, 1, 16, 16), look::secondaryText());
    return QIcon(pixmap);
}

QLineEdit* field(const QString& hint, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setObjectName(hint);
    edit->setMinimumHeight(34);
    return edit;
}

// Password fields hidden with "•" while `hidden`; the eye of any of them toggles all.
void makePasswordFields(const QList<QLineEdit*>& fields) {
    // One flag shared by the handlers of the whole group, kept alive by their connections; a flag
    // per field would let the fields drift apart.
    auto hidden = std::make_shared<bool>(true);
    QList<QAction*> eyes;
    for (QLineEdit* edit : fields) {
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
        edit->setEchoMode(QLineEdit::Password);
        QAction* eye = edit->addAction(glyphIcon(Glyph::eyeOff), QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("eye"));
        eye->setToolTip(QStringLiteral("Show password"));
        eyes << eye;
    }
    // Connected in a second pass because the handler copies the list of eyes, which is complete
    // only now. On the sign-up page either eye reveals both passwords.
    for (QAction* eye : eyes)
        QObject::connect(eye, &QAction::triggered, eye, [fields, eyes, hidden] {
            *hidden = !*hidden;
            for (QLineEdit* edit : fields)
                edit->setEchoMode(*hidden ? QLineEdit::Password : QLineEdit::Normal);
            for (QAction* each : eyes) {
                each->setIcon(glyphIcon(*hidden ? Glyph::eyeOff : Glyph::eye));
                each->setToolTip(*hidden ? QStringLiteral("Show password")
                                         : QStringLiteral("Hide password"));
            }
        });
}

QLabel* text(const QString& content, qreal size, QColor colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(look::font(size));
    look::setTextColour(*label, colour);
    label->setWordWrap(true);
    return label;
}

// "Don't have an account?  Sign Up", centred.
QWidget* switchRow(const QString& question, LinkButton* link, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    auto* label = text(question, 13, look::secondaryText(), row);
    label->setWordWrap(false);
    layout->addWidget(label);
    link->setParent(row);
    layout->addWidget(link);
    layout->addStretch();
    return row;
}

} // namespace

SingleShot qtSingleShot() {
    return [](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
        QTimer::singleShot(delay, context, std::move(action));
    };
}

AuthPage::AuthPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent)
    : QWidget(parent), auth_(auth), partners_(partners) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* centre = new QGridLayout(holder);
    centre->setContentsMargins(24, 32, 24, 32);
    // The column sits in the middle cell of a 3 by 3 grid whose outer cells take the spare space.
    // A holder 550 wide has 502 inside its margins; the 152 left over split into 76 on either
    // side.
    column_ = new QWidget(holder);
    column_->setFixedWidth(columnWidth);
    centre->addWidget(column_, 1, 1);
    centre->setRowStretch(0, 1);
    centre->setRowStretch(2, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(2, 1);
    scroll->setWidget(holder);

    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(logo(column_));
    layout->addSpacing(12);

    // Created here but not placed: each derived page adds it where its message belongs. It must
    // exist before the derived constructors call showState().
    error_ = text(QString(), 13, QColor::fromRgba(look::errorRed), column_);
    error_->setObjectName(QStringLiteral("error"));
    error_->hide();
}

// The argument is not read: refreshError() takes the message from the notifier, whose value has to
// be up to date before this is called.
void AuthPage::showState(const AuthState&) {
    refreshError();
}

QString AuthPage::shownError() const {
    // isHidden() reports the label's own hide or show, so the answer holds even while the page is
    // not on screen, where isVisible() would be false.
    return error_->isHidden() ? QString() : error_->text();
}

void AuthPage::setLocalError(std::optional<QString> error) {
    localError_ = std::move(error);
    refreshError();
}

void AuthPage::refreshError() {
    // A local error wins even when it is an empty string, which then hides the label and the
    // state's message with it. With neither present the label disappears.
    const std::optional<QString> shown = localError_ ? localError_ : auth_.value().errorMessage;
    error_->setText(shown.value_or(QString()));
    error_->setVisible(shown && !shown->isEmpty());
}

void AuthPage::run(QCoro::Task<> task) {
    fireAndForget(std::move(task));
}

GoogleSignInButton::GoogleSignInButton(AuthPagePartners& partners, QWidget* parent)
    : QWidget(parent), partners_(partners) {
    setObjectName(QStringLiteral("googleSignIn"));
    // An explicit hide keeps the button from appearing along with its page. Without a backend
    // nothing is fetched and it stays hidden.
    hide();
    if (partners_.backend)
        fireAndForget(fetchConfig());
}

QCoro::Task<> GoogleSignInButton::fetchConfig() {
    // The button can be destroyed while the table is read. Both are taken before the wait, so the
    // lines after it need not go through `this`; the partners have to outlive the request.
    QPointer<GoogleSignInButton> self(this);
    AuthPagePartners& partners = partners_;
    const auto rows =
        co_await partners.backend->readTable(QStringLiteral("public"), QStringLiteral("utils"));
    if (!rows) {
        partners.print(QStringLiteral("[GoogleSignIn] Failed to fetch config: ") +
                       rows.error().message);
        co_return;
    }
    // Starts as null, so an empty table, a row that is no object or a missing key reach the check
    // below as a button that is off.
    Json button = nullptr;
    if (!rows->isEmpty() && rows->front().is_object()) {
        const Json& components = rows->front().value("dynamic_components", Json());
        if (components.is_object() && components.contains("login_button"))
            button = components["login_button"];
    }
    partners.print(QStringLiteral("[GoogleSignIn] Fetched config: ") +
                   QString::fromStdString(button.dump()));
    // The switch must be the JSON value true; the text "true", the number 1 or a missing key leave
    // the button hidden. No wait follows this test, so `self` stays valid to the end.
    if (!button.is_object() || button.value("is_active", Json()) != Json(true) || !self)
        co_return;
    // Without an address or a colour the button has nothing to offer.
    if (!button.contains("url") || !button["url"].is_string() || !button.contains("button_color") ||
        !button["button_color"].is_number_integer())
        co_return;
    QString url = QString::fromStdString(button["url"].get<std::string>());
    // Replaced before the strict parse, so that the final text is what gets checked: an address
    // ending in "app={appname}" ends in "app=mirel".
    url.replace(QLatin1String("{appname}"), QLatin1String("mirel"));
    const QUrl address(url, QUrl::StrictMode);
    // Only a web page is opened from a backend row.
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        partners.print(QStringLiteral("[GoogleSignIn] Not a web address; the button stays hidden"));
        co_return;
    }
    self->address_ = address;
    // The low 32 bits are alpha, red, green and blue: 4294919170 is 0xFFFF4402, so 255, 255, 68
    // and 2. The signed form -48126 gives the same colour; a value whose alpha byte is zero comes
    // out transparent.
    self->colour_ = QColor::fromRgba(QRgb(button["button_color"].get<qint64>() & 0xFFFFFFFF));
    // Set before show() and updateGeometry(), because sizeHint() answers zero while it is false.
    self->active_ = true;
    if (button.contains("icon_url") && button["icon_url"].is_string())
        self->loadIcon(QUrl(QString::fromStdString(button["icon_url"].get<std::string>())));
    self->setCursor(Qt::PointingHandCursor);
    self->show();
    self->updateGeometry();
}

void GoogleSignInButton::loadIcon(const QUrl& url) {
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    // A child of the button, so a download still under way ends with it. Until an icon arrives,
    // paintEvent() draws a glyph instead.
    network_ = new QNetworkAccessManager(this);
    QNetworkReply* reply = network_->get(QNetworkRequest(url));
    // Aborting makes the reply finish with an error, so the handler below drops the partial data.
    // A total of 524288 bytes still passes, one more does not.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxIconBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Scheduled first so that the early return releases the reply too; the deletion waits for
        // the event loop, so the reply can still be read below.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        QImage image;
        if (image.loadFromData(reply->read(maxIconBytes)))
            icon_ = image;
        update();
    });
}

void GoogleSignInButton::click() {
    if (active_ && partners_.openUrl)
        partners_.openUrl(address_);
}

// Zero until active. The 60 covers what paintEvent() draws: the divider down to 20 and the circle
// from 30 to 54, its shadow ending at 55.5.
QSize GoogleSignInButton::sizeHint() const {
    return active_ ? QSize(columnWidth, 60) : QSize(0, 0);
}

void GoogleSignInButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At a width of 350 the middle is 175: "or" fills 155 to 195, the lines take the rest on both
    // sides, and the circle spans 163 to 187.
    const qreal mid = width() / 2.0;
    painter.setFont(look::font(12));
    painter.setPen(look::secondaryText());
    painter.drawText(QRectF(mid - 20, 0, 40, 20), Qt::AlignCenter, QStringLiteral("or"));
    painter.setPen(QPen(look::white(0.16), 1));
    painter.drawLine(QPointF(0, 10), QPointF(mid - 20, 10));
    painter.drawLine(QPointF(mid + 20, 10), QPointF(width(), 10));
    const QRectF circle(mid - 12, 30, 24, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::black(0.25));
    painter.drawEllipse(circle.translated(0, 1.5));
    painter.setBrush(colour_);
    painter.drawEllipse(circle);
    if (!icon_.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle.adjusted(3, 3, -3, -3));
        painter.setClipPath(clip);
        painter.drawImage(circle.adjusted(3, 3, -3, -3), icon_);
    } else {
        // A pale circle gets a dark glyph. For red 255, green 68, blue 2 the lightness is (255 +
        // 2) / 2 / 255, about 0.50, so the primary text colour is used.
        const bool light = colour_.lightnessF() > 0.6;
        paintGlyph(painter, Glyph::signIn, circle.adjusted(5, 5, -5, -5),
                   light ? look::black(0.8) : look::primaryText());
    }
}

void GoogleSignInButton::mousePressEvent(QMouseEvent* event) {
    // The square around the circle drawn in paintEvent(); the two have to be moved together.
    // Presses on the divider are ignored.
    if (event->button() == Qt::LeftButton &&
        QRectF(width() / 2.0 - 12, 30, 24, 24).contains(event->position()))
        click();
}

LoginPage::LoginPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent)
    : AuthPage(auth, partners, parent) {
    setObjectName(QStringLiteral("loginPage"));
    // The cast holds because the base constructor gives the column a QVBoxLayout; the other two
    // pages rely on it as well.
    auto* layout = static_cast<QVBoxLayout*>(column()->layout());
    email_ = field(QStringLiteral("Email"), column());
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    password_ = field(QStringLiteral("Password"), column());
    makePasswordFields({password_});
    connect(password_, &QLineEdit::returnPressed, this, &LoginPage::handleLogin);
    layout->addWidget(email_);
    layout->addWidget(password_);
    layout->addWidget(errorLabel());
    auto* forgot = new LinkButton(QStringLiteral("Forgot Password?"), [this] {
        if (partners_.openUrl && partners_.resetPasswordAddress.isValid())
            partners_.openUrl(partners_.resetPasswordAddress);
    });
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    layout->addWidget(forgot, 0, Qt::AlignRight);
    auto* signIn = new TarvoTextButton(QStringLiteral("Sign In"), [this] { handleLogin(); });
    signIn->setObjectName(QStringLiteral("signIn"));
    layout->addWidget(signIn);
    layout->addWidget(new GoogleSignInButton(partners_, column()));
    auto* toSignUp = new LinkButton(QStringLiteral("Sign Up"), [this] { auth_.goToSignup(); });
    toSignUp->setObjectName(QStringLiteral("toSignUp"));
    layout->addWidget(switchRow(QStringLiteral("Don't have an account?"), toSignUp, column()));
    showState(auth_.value());
}

void LoginPage::handleLogin() {
    // The address is trimmed, the password is not, since spaces may belong to it.
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) {
        setLocalError(QLatin1String(auth_page_text::fillAllFields));
        return;
    }
    // Clears the page's own message first; otherwise refreshError() would go on preferring it to
    // the error of this attempt.
    setLocalError(std::nullopt);
    run(auth_.login(email, password));
}

SignUpPage::SignUpPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent)
    : AuthPage(auth, partners, parent) {
    setObjectName(QStringLiteral("signUpPage"));
    auto* layout = static_cast<QVBoxLayout*>(column()->layout());
    auto* names = new QWidget(column());
    auto* nameRow = new QHBoxLayout(names);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(14);
    firstName_ = field(QStringLiteral("First Name"), names);
    lastName_ = field(QStringLiteral("Last Name"), names);
    nameRow->addWidget(firstName_);
    nameRow->addWidget(lastName_);
    layout->addWidget(names);
    email_ = field(QStringLiteral("Email"), column());
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(email_);
    password_ = field(QStringLiteral("Password"), column());
    confirm_ = field(QStringLiteral("Confirm Password"), column());
    makePasswordFields({password_, confirm_});
    for (QLineEdit* edit : {password_, confirm_}) {
        connect(edit, &QLineEdit::returnPressed, this, &SignUpPage::handleSignUp);
        layout->addWidget(edit);
    }
    layout->addWidget(errorLabel());

    auto* offersRow = new QWidget(column());
    auto* offersLayout = new QHBoxLayout(offersRow);
    offersLayout->setContentsMargins(0, 0, 0, 0);
    offersLayout->setSpacing(10);
    auto* box = new SmallCheckbox(false, {}, offersRow);
    box->setObjectName(QStringLiteral("offers"));
    box->setOnChanged([this, box](bool value) {
        offers_ = value;
        box->setValue(value);
    });
    offersLayout->addWidget(box, 0, Qt::AlignTop);
    offersLayout->addWidget(text(QStringLiteral("I want to receive exclusive offers and news via "
                                                "email."),
                                 12, look::secondaryText(), offersRow),
                            1);
    layout->addWidget(offersRow);

    auto* signUp = new TarvoTextButton(QStringLiteral("Sign Up"), [this] { handleSignUp(); });
    signUp->setObjectName(QStringLiteral("signUp"));
    layout->addWidget(signUp);
    layout->addWidget(new GoogleSignInButton(partners_, column()));
    auto* toLogin = new LinkButton(QStringLiteral("Sign In"), [this] { auth_.goToLogin(); });
    toLogin->setObjectName(QStringLiteral("toLogin"));
    layout->addWidget(switchRow(QStringLiteral("Already have an account?"), toLogin, column()));
    showState(auth_.value());
}

void SignUpPage::handleSignUp() {
    const QString email = email_->text().trimmed();
    const QString first = firstName_->text().trimmed();
    const QString last = lastName_->text().trimmed();
    const QString password = password_->text();
    // The first failing check decides the message. An empty confirmation is not treated as a
    // missing field: it fails the comparison that follows. "abcde" typed twice passes that one and
    // is refused for its five characters.
    if (email.isEmpty() || first.isEmpty() || last.isEmpty() || password.isEmpty()) {
        setLocalError(QLatin1String(auth_page_text::fillAllFields));
        return;
    }
    if (password != confirm_->text()) {
        setLocalError(QLatin1String(auth_page_text::passwordsDiffer));
        return;
    }
    if (password.size() < 6) {
        setLocalError(QLatin1String(auth_page_text::passwordTooShort));
        return;
    }
    setLocalError(std::nullopt);
    run(auth_.signUp(email, password, first, last));
}

VerifyPage::VerifyPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent)
    : AuthPage(auth, partners, parent) {
    setObjectName(QStringLiteral("verifyPage"));
    auto* layout = static_cast<QVBoxLayout*>(column()->layout());
    auto* title = text(QStringLiteral("Verify your email"), 20, look::primaryText(), column());
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto* sent = text(QStringLiteral("We sent a 6-digit code to\n") +
                          auth_.value().userEmail.value_or(QString()),
                      13, look::secondaryText(), column());
    sent->setAlignment(Qt::AlignHCenter);
    sent->setObjectName(QStringLiteral("sentTo"));
    layout->addWidget(sent);

    auto* row = new QWidget(column());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 6, 0, 6);
    rowLayout->setSpacing(10);
    for (int i = 0; i < 6; ++i) {
        auto* box = new QLineEdit(row);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setMaxLength(1);
        // The optional digit makes an empty box acceptable too, so a digit can be deleted. Holding
        // one character at most is what lets code() count filled boxes.
        box->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), box));
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(look::font(20, QFont::Medium));
        box->setFixedSize(46, 54);
        box->setStyleSheet(QStringLiteral(
            "QLineEdit { border: 1px solid rgba(255, 255, 255, 61); border-radius: 6px;"
            " color: #F2F2F3; padding: 0; }"
            "QLineEdit:focus { border-color: #FF4402; }"));
        connect(box, &QLineEdit::textChanged, this, [this, i] { boxChanged(i); });
        boxes_[size_t(i)] = box;
        rowLayout->addWidget(box);
    }
    layout->addWidget(row);
    errorLabel()->setAlignment(Qt::AlignHCenter);
    layout->addWidget(errorLabel());

    auto* verify = new TarvoTextButton(QStringLiteral("Verify"), [this] { handleVerify(); });
    verify->setObjectName(QStringLiteral("verify"));
    layout->addWidget(verify);
    resend_ = new LinkButton(
        QLatin1String(auth_page_text::resendCode), [this] { handleResend(); }, column());
    resend_->setObjectName(QStringLiteral("resend"));
    layout->addWidget(resend_, 0, Qt::AlignHCenter);
    auto* back = new LinkButton(
        QStringLiteral("Back to Sign Up"), [this] { auth_.goToSignup(); }, column());
    back->setObjectName(QStringLiteral("backToSignUp"));
    layout->addWidget(back, 0, Qt::AlignHCenter);
    showState(auth_.value());
}

// Empty boxes add nothing, so the length is the number of filled boxes: 1, 2, blank, 4, 5, 6 gives
// "12456", length 5. A length of six therefore means there is no gap.
QString VerifyPage::code() const {
    QString joined;
    for (const QLineEdit* box : boxes_)
        joined += box->text();
    return joined;
}

void VerifyPage::boxChanged(int index) {
    QLineEdit* box = boxes_[size_t(index)];
    // Typing 7 into box 2 moves the focus to box 3, and clearing box 3 moves it back to box 2.
    // Filling box 5 or clearing box 0 leaves it in place.
    if (!box->text().isEmpty() && index < 5)
        boxes_[size_t(index + 1)]->setFocus();
    else if (box->text().isEmpty() && index > 0)
        boxes_[size_t(index - 1)]->setFocus();
    // Submits as soon as the last empty box is filled, in whatever order, and again after an edit
    // that leaves all six filled.
    if (code().size() == 6)
        handleVerify();
}

void VerifyPage::handleVerify() {
    const QString entered = code();
    if (entered.size() < 6) {
        setLocalError(QLatin1String(auth_page_text::fullCode));
        return;
    }
    setLocalError(std::nullopt);
    // The address comes from the state at this moment, not from the text on the page; without one
    // nothing is sent.
    const auto email = auth_.value().userEmail;
    if (!email)
        return;
    run(auth_.verifyOtp(*email, entered));
}

void VerifyPage::handleResend() {
    const auto email = auth_.value().userEmail;
    if (!email)
        return;
    // The address is copied because the state can change during the wait. The notifier and the
    // partners are held by reference and have to outlive the operation, even if the page does not.
    fireAndForget([self = QPointer<VerifyPage>(this), &auth = auth_, &partners = partners_,
                   email = *email]() -> QCoro::Task<> {
        co_await auth.resendOtp(email);
        if (!self)
            co_return;
        // Also after a failed resend, which the notifier only prints.
        self->setCodeResent(true);
        // Tested again inside, since a handed-in timer need not watch the context as QTimer does.
        partners.singleShot(std::chrono::seconds(3), self, [self] {
            if (self)
                self->setCodeResent(false);
        });
    });
}

// While `resent` holds, the link is disabled, so a click cannot start another resend until the
// timer resets it. The two labels can differ in width, hence the new layout.
void VerifyPage::setCodeResent(bool resent) {
    codeResent_ = resent;
    resend_->setText(
        QLatin1String(resent ? auth_page_text::codeResent : auth_page_text::resendCode));
    resend_->setEnabled(!resent);
    resend_->updateGeometry();
    resend_->update();
}

} // namespace mirelo
