#pragma once

namespace zv {

// Changes made outside the application to what a switch shows: a media
// player's playback, the power profile. Each watch, once started, posts its
// notification on the main thread whenever the service reports a change.
class OutsideChanges {
public:
    static constexpr const char* kMediaPlayerDidChangeNotification = "MediaPlayerDidChangeNotification";
    static constexpr const char* kPowerProfileDidChangeNotification = "PowerProfileDidChangeNotification";

    virtual ~OutsideChanges() = default;
    // Both may be called many times; the watch starts once.
    virtual void watchMediaPlayers() = 0;
    virtual void watchPowerProfile() = 0;
};

} // namespace zv
