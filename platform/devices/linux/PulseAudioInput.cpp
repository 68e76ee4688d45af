#include "platform/devices/linux/PulseAudioInput.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMetaObject>
#include <algorithm>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace zv {

// Lives on libpulse's thread except for construction, the mute request (under
// the loop's lock) and destruction (after the thread has been stopped).
struct PulseAudioInput::Server {
    // A server that went away (or was not there yet at login) is looked for
    // again after 2, 4, 8 ... seconds, at most a minute apart, a few times.
    static constexpr int kMaxRetries = 8;
    static constexpr pa_usec_t kFirstRetryUsec = 2 * PA_USEC_PER_SEC;
    static constexpr pa_usec_t kLongestRetryUsec = 60 * PA_USEC_PER_SEC;

    PulseAudioInput* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    QByteArray address; // empty: the user's own server
    int retries = 0;
    Snapshot snapshot;

    // Makes a fresh context and connects it; false when that failed at once.
    bool connect() {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "ZelVarnis");
        if (!context)
            return false;
        pa_context_set_state_callback(context, &Server::onContextState, this);
        if (pa_context_connect(context, address.isEmpty() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            logInfo(
                QStringLiteral("No sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
            return false;
        }
        return true;
    }

    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void scheduleRetry() {
        if (retries >= kMaxRetries)
            return;
        const pa_usec_t delay = std::min(kFirstRetryUsec << retries, kLongestRetryUsec);
        ++retries;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, delay);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->time_new(api, &when, &Server::onRetry, this);
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<Server*>(userdata);
        api->time_free(event);
        // Outside the old context's own callbacks, so it can go now.
        self->dropContext();
        if (!self->connect())
            self->scheduleRetry();
    }

    void publish() {
        // The owner outlives the thread (its destructor stops it first), and a
        // queued call to a deleted owner is dropped by Qt.
        QMetaObject::invokeMethod(
            owner, [o = owner, s = snapshot] { o->apply(s); }, Qt::QueuedConnection);
    }

    void requestServerInfo() {
        if (pa_operation* op = pa_context_get_server_info(context, &Server::onServerInfo, this))
            pa_operation_unref(op);
    }

    static void onContextState(pa_context* context, void* userdata) {
        auto* self = static_cast<Server*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->retries = 0;
            self->snapshot = Snapshot{};
            self->snapshot.connected = true;
            pa_context_set_subscribe_callback(context, &Server::onEvent, self);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(op);
            self->requestServerInfo();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->snapshot = Snapshot{};
            self->snapshot.failed = true;
            self->publish();
            self->scheduleRetry();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
        // A change of any source or of the server's defaults: read the default input again.
        static_cast<Server*>(userdata)->requestServerInfo();
    }

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Server*>(userdata);
        if (!info || !info->default_source_name || !*info->default_source_name) {
            self->snapshot.device.reset();
            self->snapshot.muted.reset();
            self->publish();
            return;
        }
        if (pa_operation* op =
                pa_context_get_source_info_by_name(context, info->default_source_name, &Server::onSourceInfo, self))
            pa_operation_unref(op);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Server*>(userdata);
        if (eol > 0)
            return;
        if (eol < 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX) {
            // The default source vanished between the two questions, or it is
            // an output's monitor (what the server picks when there is no
            // input at all): no microphone.
            self->snapshot.device.reset();
            self->snapshot.muted.reset();
        } else {
            self->snapshot.device = AudioInputDevice{QString::fromUtf8(info->name),
                                                     QString::fromUtf8(info->description ? info->description : "")};
            self->snapshot.muted = info->mute != 0;
        }
        self->publish();
    }
};

PulseAudioInput::PulseAudioInput(NotificationCenter& notifications, const QString& server)
    : notifications_(notifications), server_(std::make_unique<Server>()) {
    server_->owner = this;
    server_->address = server.toUtf8();
    server_->loop = pa_threaded_mainloop_new();
    if (!server_->loop || !server_->connect()) {
        available_ = false;
        if (server_->loop)
            server_->scheduleRetry();
    }
    if (server_->loop && pa_threaded_mainloop_start(server_->loop) < 0)
        available_ = false;
}

PulseAudioInput::~PulseAudioInput() {
    if (!server_->loop)
        return;
    pa_threaded_mainloop_stop(server_->loop);
    server_->dropContext();
    pa_threaded_mainloop_free(server_->loop);
}

std::optional<AudioInputDevice> PulseAudioInput::defaultInputDevice() const {
    return device_;
}

std::optional<bool> PulseAudioInput::isMuted(const AudioInputDevice& device) const {
    if (!device_ || device_->identifier != device.identifier)
        return std::nullopt;
    return muted_;
}

void PulseAudioInput::setMuted(const AudioInputDevice& device, bool muted) {
    if (!available_ || !server_->loop)
        return;
    const QByteArray name = device.identifier.toUtf8();
    pa_threaded_mainloop_lock(server_->loop);
    if (server_->context && pa_context_get_state(server_->context) == PA_CONTEXT_READY) {
        if (pa_operation* op =
                pa_context_set_source_mute_by_name(server_->context, name.constData(), muted ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(server_->loop);
}

void PulseAudioInput::apply(const Snapshot& snapshot) {
    if (snapshot.failed) {
        const bool hadDevice = device_.has_value();
        available_ = false;
        ready_ = true;
        device_.reset();
        muted_.reset();
        logInfo(QStringLiteral("The sound server is gone"));
        if (hadDevice)
            notifications_.post(QString::fromLatin1(kDefaultInputDeviceDidChangeNotification));
        return;
    }
    const bool firstAnswer = !ready_;
    ready_ = true;
    available_ = true;
    const bool deviceChanged = snapshot.device != device_;
    const bool muteChanged = snapshot.muted != muted_;
    device_ = snapshot.device;
    muted_ = snapshot.muted;
    if (deviceChanged || firstAnswer)
        notifications_.post(QString::fromLatin1(kDefaultInputDeviceDidChangeNotification));
    if (muteChanged)
        notifications_.post(QString::fromLatin1(kMuteDidChangeNotification));
}

} // namespace zv
