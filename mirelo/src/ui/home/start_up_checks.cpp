/*
 * Runs the home page's start-up work as two coroutines, one for first-run page and permissions,
 * one for the update check. Both take their checks by value, so the callables live in the
 * coroutine's frame across each wait. The page is held by QPointer and tested again before its
 * window is used, because it can be destroyed while a task waits.
 */
#include "ui/home/start_up_checks.h"

#include "ui/app/app_context.h"
#include "ui/update/check_update_dialog.h"

#include <QNetworkAccessManager>

#include <memory>
#include <utility>

namespace mirelo {

StartUpChecks defaultStartUpChecks(AppContext& context, UpdateSettings update,
                                   CurrentVersion readVersion, PrintFn print) {
    StartUpChecks checks;
    checks.onboarding = onboardingPartners(context.backend(), print);
    checks.permissions.print = print;
    checks.print = print;
    // Shared so that copies of the checks use one manager, which lives as long as any copy of the
    // function. The caller must keep that function until the returned task is done.
    auto network = std::make_shared<QNetworkAccessManager>();
    checks.checkUpdate = [network, address = update.versionsAddress,
                          version = announcedVersion(std::move(readVersion), print),
                          print] { return checkUpdate(*network, address, version, print); };
    return checks;
}

QCoro::Task<> runStartUpSequence(QPointer<QWidget> page, StartUpChecks checks,
                                 std::function<void()> showStarting,
                                 std::function<void()> hideStarting) {
    // The page marks itself done when it closes, so it is opened once; a flag that could not be
    // written must not bring it back in a loop.
    bool opened = false;
    while (!opened) {
        const bool due = co_await OnboardingWebView::shouldShow(checks.onboarding.settings,
                                                                checks.lookup, checks.lookupLimit);
        if (!page)
            co_return;
        if (!due)
            break;
        opened = true;
        co_await OnboardingWebView::open(*page->window(), checks.onboarding);
        if (!page)
            co_return;
    }
    showStarting();
    PermissionProbes probes = checks.permissions.probes;
    // One probe after the other: the second runs once the first could be carried out, even if its
    // answer was no. An error ends the sequence, while a plain no leads to the permissions page.
    const Result<bool> accessibility = co_await probes.accessibility();
    if (!accessibility) {
        checks.print(QStringLiteral("[Home] Permission probe failed: ") + accessibility.error());
        co_return;
    }
    const Result<bool> automation = co_await probes.automation();
    if (!automation) {
        checks.print(QStringLiteral("[Home] Permission probe failed: ") + automation.error());
        co_return;
    }
    if (!page || (accessibility.value() && automation.value()))
        co_return;
    hideStarting();
    // Both are moved because nothing here needs them again; the permissions page takes them over.
    PermissionsDialog::show(*page->window(), std::move(showStarting),
                            std::move(checks.permissions));
}

QCoro::Task<> runUpdateCheck(QPointer<QWidget> page, StartUpChecks checks) {
    if (!checks.checkUpdate)
        co_return;
    const std::optional<UpdateOffer> offer = co_await checks.checkUpdate();
    if (!offer || !page)
        co_return;
    const QString link = offer->latest.downloadLink;
    // Captures copies, since the click comes after this coroutine has ended. The link comes from
    // the release data, so only a web address is handed to the opener and anything else is just
    // logged.
    Action download = [link, open = checks.openDownload, print = checks.print] {
        const QUrl address(link);
        if (isWebAddress(address))
            open(address);
        else
            print(QStringLiteral("[Update] Not opening a download link that is not http or "
                                 "https: ") +
                  link);
    };
    CheckUpdateDialog::show(*page->window(), offer->currentVersion, offer->latest.version,
                            std::move(download), offer->latest.releaseNotes);
}

} // namespace mirelo
