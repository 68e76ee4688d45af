#pragma once

#include "platform/devices/DisplayModeSource.h"
#include "platform/devices/ScreenChangeSignal.h"

#include <QByteArray>
#include <memory>

class QSocketNotifier;

namespace zv {

// The displays of an X11 server through RandR 1.2 or later, on a private
// connection of its own. A screen is an output that drives a CRTC, the primary
// output first; its modes are the output's modes, numbered by their place in
// the output's list, with their refresh rates, and turned with the CRTC (a
// screen rotated sideways lists its sizes rotated); density is always 1. The id hashes the output's name with
// the identifying bytes of the monitor's EDID (maker, product, serial), so the
// same monitor on the same connector keeps its id across sessions.
class RandrDisplayModeSource final : public DisplayModeSource {
public:
    // Nothing when there is no X11 server or it has no RandR 1.2.
    static std::unique_ptr<RandrDisplayModeSource> create(Scheduler& scheduler, const QByteArray& displayName = {});
    ~RandrDisplayModeSource() override;

    QList<DisplayDescription> displays() override;
    bool applyMode(std::uint32_t displayID, std::uint32_t modeNumber) override;
    Cancellable observeScreenParametersChanged(std::function<void()> handler) override;

    // The id for an output name and its EDID (which may be empty).
    static std::uint32_t displayIdentifier(const QByteArray& outputName, const QByteArray& edid);
    // The monitor's name from its EDID descriptors; empty when it has none.
    static QString monitorName(const QByteArray& edid);

    // One mode's timing as the server describes it.
    struct ModeTiming {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint32_t dotClock = 0;
        std::uint16_t hTotal = 0;
        std::uint16_t vTotal = 0;
        bool interlaced = false;
        bool doubleScan = false;
    };
    // The mode as the screen shows it: its rate from the timing, its size
    // turned when the CRTC is rotated sideways.
    static DisplayModeDescription describeMode(std::uint32_t number, const ModeTiming& timing, bool sideways);

private:
    struct Connection;
    RandrDisplayModeSource(Scheduler& scheduler, std::unique_ptr<Connection> connection);
    void drainEvents();

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    ScreenChangeSignal changes_;
};

} // namespace zv
