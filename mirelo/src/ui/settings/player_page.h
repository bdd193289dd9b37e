// The audio device page: the playback output, chosen at once and outside the draft (Cancel
// does not undo it); the name is kept in audio_device.txt for the next start.
#pragma once

#include "core/support/result.h"
#include "services/audio/tarvo_audio_player_service.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace mirelo {

class AudioDeviceNotifier;
class DropdownRow;

// The player's output devices, as the page needs them.
class OutputDeviceControl {
public:
    virtual ~OutputDeviceControl() = default;
    virtual QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices() = 0;
    virtual QCoro::Task<Result<void>> setOutputDevice(int deviceId) = 0;
};

// The native player's client as the page's device control.
class PlayerOutputDevices final : public OutputDeviceControl {
public:
    explicit PlayerOutputDevices(TarvoAudioPlayerService& player) : player_(player) {}
    QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices() override {
        return player_.getOutputDevices();
    }
    QCoro::Task<Result<void>> setOutputDevice(int deviceId) override {
        return player_.setOutputDevice(deviceId);
    }

private:
    TarvoAudioPlayerService& player_;
};

class PlayerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto title = "Audio device";
    static constexpr auto loadingText = "Loading…";
    static constexpr auto noDevicesText = "No devices found";
    static constexpr int noDevice = -1;

    // `devices` may be null (no player in this run): the page then finds no devices. Both must
    // outlive the page.
    PlayerPage(OutputDeviceControl* devices, AudioDeviceNotifier& savedDevice,
               QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    const QList<AudioOutputDevice>& devices() const { return devices_; }
    int selectedId() const { return selectedId_; }
    DropdownRow& row() const { return *row_; }

    // The user chose the device of `id`: it is saved and applied at once.
    QCoro::Task<void> selectDevice(int id);

Q_SIGNALS:
    // The device list was asked for and the row shows its answer.
    void devicesLoaded();

private:
    QCoro::Task<void> loadDevices();
    void rebuildRow();

    OutputDeviceControl* control_;
    AudioDeviceNotifier& savedDevice_;
    QList<AudioOutputDevice> devices_;
    int selectedId_ = noDevice;
    bool loading_ = true;
    QVBoxLayout* blockHolder_;
    DropdownRow* row_ = nullptr;
};

} // namespace mirelo
