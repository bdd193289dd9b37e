// The sign-in pages the gate shows: log-in, sign-up and the page for the e-mailed six-digit
// code, and the sign-in button the backend may switch on. Each page reads the sign-in state,
// shows its own error before the state's, and calls the notifier's operations; it is built
// afresh each time its screen comes up.
#pragma once

#include "services/backend/auth_notifier.h"
#include "ui/common/feedback_pages.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;

namespace mirelo {

class GlyphButton;
class SmallCheckbox;
class TarvoTextButton;

namespace auth_page_text {
inline constexpr auto fillAllFields = "Please fill in all fields.";
inline constexpr auto passwordsDiffer = "Passwords do not match.";
inline constexpr auto passwordTooShort = "Password must be at least 6 characters.";
inline constexpr auto fullCode = "Please enter the full 6-digit code.";
inline constexpr auto codeResent = "Code resent!";
inline constexpr auto resendCode = "Resend code";
} // namespace auth_page_text

// Runs `action` once after `delay`, unless `context` is gone by then. Tests hand in their own.
using SingleShot =
    std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()>)>;
SingleShot qtSingleShot();

// What the pages reach besides the sign-in state.
struct AuthPagePartners {
    BackendClient* backend = nullptr; // the sign-in button's switches; none: no button
    UrlOpener openUrl;
    QUrl resetPasswordAddress;
    SingleShot singleShot = qtSingleShot();
    PrintFn print = printToStdout;
};

// A page of the gate: it shows the state's error unless it has one of its own.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    virtual AuthScreen screen() const = 0;
    // A new state while the page stays on screen.
    void showState(const AuthState& state);
    // The text shown under the fields; empty when none.
    QString shownError() const;

protected:
    AuthPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent);
    // The scrollable column 350 wide, centred, starting with the logo.
    QWidget* column() const { return column_; }
    QLabel* errorLabel() const { return error_; }
    void setLocalError(std::optional<QString> error);
    // Starts an operation of the notifier, not waiting for it.
    void run(QCoro::Task<> task);

    AuthNotifier& auth_;
    AuthPagePartners& partners_;

private:
    void refreshError();

    QWidget* column_;
    QLabel* error_;
    std::optional<QString> localError_;
};

// The sign-in button of the backend's switches ("utils": dynamic_components.login_button);
// it takes no space until the switches say it is active.
class GoogleSignInButton : public QWidget {
    Q_OBJECT
public:
    GoogleSignInButton(AuthPagePartners& partners, QWidget* parent = nullptr);

    // The address a click opens; empty while hidden.
    QUrl address() const { return address_; }
    bool active() const { return active_; }
    void click();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> fetchConfig();
    void loadIcon(const QUrl& url);

    AuthPagePartners& partners_;
    bool active_ = false;
    QUrl address_;
    QColor colour_;
    QImage icon_;
    QNetworkAccessManager* network_ = nullptr;
};

class LoginPage : public AuthPage {
    Q_OBJECT
public:
    LoginPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent = nullptr);
    AuthScreen screen() const override { return AuthScreen::login; }

    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    void handleLogin();

private:
    QLineEdit* email_;
    QLineEdit* password_;
};

class SignUpPage : public AuthPage {
    Q_OBJECT
public:
    SignUpPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent = nullptr);
    AuthScreen screen() const override { return AuthScreen::signup; }

    QLineEdit* firstNameField() const { return firstName_; }
    QLineEdit* lastNameField() const { return lastName_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmField() const { return confirm_; }
    bool offers() const { return offers_; }
    void handleSignUp();

private:
    QLineEdit* firstName_;
    QLineEdit* lastName_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    bool offers_ = false;
};

class VerifyPage : public AuthPage {
    Q_OBJECT
public:
    VerifyPage(AuthNotifier& auth, AuthPagePartners& partners, QWidget* parent = nullptr);
    AuthScreen screen() const override { return AuthScreen::verify; }

    const std::array<QLineEdit*, 6>& boxes() const { return boxes_; }
    QString code() const;
    bool codeResent() const { return codeResent_; }
    QAbstractButton* resendLink() const { return resend_; }
    void handleVerify();
    void handleResend();

private:
    void boxChanged(int index);
    void setCodeResent(bool resent);

    std::array<QLineEdit*, 6> boxes_{};
    QAbstractButton* resend_;
    bool codeResent_ = false;
};

} // namespace mirelo
