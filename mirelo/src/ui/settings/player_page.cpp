/*
 * Shows the player's output devices in one dropdown and applies a choice the moment it is made.
 * The row goes up first with a loading text; loadDevices() asks the control, matches the saved
 * device name to an id and has rebuildRow() put up the answer. Later choices run through
 * selectDevice(), which saves the name and then sets the device. The coroutines may resume after
 * the page is gone, so they must not touch a member after a wait without checking.
 */
#include "ui/settings/player_page.h"

#include "core/support/detached_task.h"
#include "core/support/uncaught.h"
#include "services/audio/audio_device_notifier.h"
#include "ui/settings/settings_rows.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mirelo {

PlayerPage::PlayerPage(OutputDeviceControl* devices, AudioDeviceNotifier& savedDevice,
                       QWidget* parent)
    : QWidget(parent), control_(devices), savedDevice_(savedDevice) {
    auto* column = buildPageColumn(*this, QLatin1String(title));
    blockHolder_ = new QVBoxLayout;
    blockHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(blockHolder_);
    column->addStretch(1);
    rebuildRow();
    fireAndForget(loadDevices());
}

QCoro::Task<void> PlayerPage::loadDevices() {
    QPointer<PlayerPage> self(this);
    std::optional<Result<QList<AudioOutputDevice>>> asked;
    if (control_)
        asked = co_await control_->getOutputDevices();
    if (!self)
        co_return;
    // No control and a failed request both leave devices_ empty, which shows as "No devices
    // found".
    if (asked && *asked) {
        devices_ = asked->value();
        selectedId_ = noDevice;
        if (const auto& saved = savedDevice_.value()) {
            for (const auto& device : devices_) {
                if (device.name == *saved) {
                    selectedId_ = device.id;
                    break;
                }
            }
        }
    }
    loading_ = false;
    rebuildRow();
    Q_EMIT devicesLoaded();
}

void PlayerPage::rebuildRow() {
    DropdownItems items;
    if (loading_)
        items.push_back({noDevice, QString::fromUtf8(loadingText)});
    else if (devices_.isEmpty())
        items.push_back({noDevice, QLatin1String(noDevicesText)});
    else
        for (const auto& device : devices_)
            items.push_back({device.id, device.name});
    // A selection that is none of the items shows the first; nothing is applied for it.
    QPointer<PlayerPage> self(this);
    auto* row = new DropdownRow(
        QStringLiteral("Output device"), std::move(items),
        [self](const QVariant& id) {
            if (self)
                fireAndForget(self->selectDevice(id.toInt()));
        },
        selectedId_, !loading_ && !devices_.isEmpty());
    auto* block = new SettingsBlock(QStringLiteral("Audio output"), {row}, this);
    // Only loadDevices() gets here with an old block, never the row's own handler, so it can be
    // deleted at once. takeAt() gives up just the layout item; the widget needs its own delete.
    if (QLayoutItem* old = blockHolder_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    blockHolder_->addWidget(block);
    row_ = row;
}

QCoro::Task<void> PlayerPage::selectDevice(int id) {
    selectedId_ = id;
    if (id == noDevice || !control_)
        co_return;
    for (const auto& device : devices_) {
        if (device.id == id) {
            // Saved before the wait and by name, which is what loadDevices() compares.
            savedDevice_.setDeviceName(device.name);
            break;
        }
    }
    const Result<void> applied = co_await control_->setOutputDevice(id);
    // Nothing on the page can mend a player that refuses the device: it goes to the log of
    // errors nobody caught.
    if (!applied)
        reportUncaught(QStringLiteral("setOutputDevice failed: %1").arg(applied.error()));
}

} // namespace mirelo
