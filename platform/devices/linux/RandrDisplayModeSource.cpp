#include "platform/devices/linux/RandrDisplayModeSource.h"

#include "platform/foundation/Log.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("displays");

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// EDID is 128 bytes per block; the base block is all we read.
constexpr std::uint32_t kEdidLongs = 32;

bool isRotatedSideways(std::uint16_t rotation) {
    return rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
}

} // namespace

struct RandrDisplayModeSource::Connection {
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t edidAtom = XCB_ATOM_NONE;
    std::uint8_t firstEvent = 0;
};

std::unique_ptr<RandrDisplayModeSource> RandrDisplayModeSource::create(Scheduler& scheduler,
                                                                       const QByteArray& displayName) {
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(connection->c))
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection->c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    connection->root = it.data->root;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->c, &xcb_randr_id);
    if (!extension || !extension->present)
        return nullptr;
    connection->firstEvent = extension->first_event;
    auto version =
        owned(xcb_randr_query_version_reply(connection->c, xcb_randr_query_version(connection->c, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 2)) {
        logInfo(QStringLiteral("The X server has no RandR 1.2"), kCategory);
        return nullptr;
    }
    static const char edid[] = "EDID";
    auto atom =
        owned(xcb_intern_atom_reply(connection->c, xcb_intern_atom(connection->c, 1, sizeof edid - 1, edid), nullptr));
    if (atom)
        connection->edidAtom = atom->atom;
    xcb_randr_select_input(connection->c, connection->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(connection->c);
    return std::unique_ptr<RandrDisplayModeSource>(new RandrDisplayModeSource(scheduler, std::move(connection)));
}

RandrDisplayModeSource::RandrDisplayModeSource(Scheduler& scheduler, std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), changes_(scheduler) {
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_->c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drainEvents(); });
}

RandrDisplayModeSource::~RandrDisplayModeSource() {
    notifier_.reset();
}

void RandrDisplayModeSource::drainEvents() {
    // Also called after our own requests: waiting for their replies moves the
    // events that came first into xcb's queue, where the socket notifier
    // would never see them.
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->c)) {
        const std::uint8_t type = event->response_type & 0x7f;
        changed |= type == connection_->firstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                   type == connection_->firstEvent + XCB_RANDR_NOTIFY;
        std::free(event);
    }
    if (xcb_connection_has_error(connection_->c)) {
        notifier_->setEnabled(false);
        logError(QStringLiteral("Lost the RandR connection"), kCategory);
        return;
    }
    if (changed)
        changes_.report();
}

Cancellable RandrDisplayModeSource::observeScreenParametersChanged(std::function<void()> handler) {
    return changes_.observe(std::move(handler));
}

std::uint32_t RandrDisplayModeSource::displayIdentifier(const QByteArray& outputName, const QByteArray& edid) {
    // FNV-1a: small, and the same on every machine and every run.
    std::uint32_t hash = 2166136261u;
    auto mix = [&hash](const QByteArray& bytes) {
        for (char byte : bytes) {
            hash ^= static_cast<std::uint8_t>(byte);
            hash *= 16777619u;
        }
    };
    mix(outputName);
    if (edid.size() >= 18) {
        mix(QByteArray(1, '\0'));
        mix(edid.mid(8, 10)); // maker, product code, serial number, week and year
    }
    return hash;
}

QString RandrDisplayModeSource::monitorName(const QByteArray& edid) {
    if (edid.size() < 128)
        return {};
    // Four 18-byte descriptors from byte 54; tag 0xFC holds the name, up to 13
    // characters ended by a line feed.
    for (int offset = 54; offset + 18 <= 126; offset += 18) {
        if (edid[offset] != 0 || edid[offset + 1] != 0 || static_cast<std::uint8_t>(edid[offset + 3]) != 0xFC)
            continue;
        QString name;
        for (int i = offset + 5; i < offset + 18 && edid[i] != '\n'; ++i) {
            const char c = edid[i];
            if (c >= 0x20 && c < 0x7f)
                name += QLatin1Char(c);
        }
        return name.trimmed();
    }
    return {};
}

DisplayModeDescription RandrDisplayModeSource::describeMode(std::uint32_t number, const ModeTiming& timing,
                                                            bool sideways) {
    double lines = timing.vTotal;
    if (timing.doubleScan)
        lines *= 2;
    if (timing.interlaced)
        lines /= 2;
    const double rate = timing.hTotal && lines > 0 ? timing.dotClock / (timing.hTotal * lines) : 0.0;
    return {number, sideways ? timing.height : timing.width, sideways ? timing.width : timing.height, 1.0, rate};
}

namespace {

struct OutputState {
    xcb_randr_output_t output = 0;
    QByteArray name;
    xcb_randr_crtc_t crtc = 0;
    QList<xcb_randr_mode_t> modes;
};

QByteArray readEdid(xcb_connection_t* c, xcb_randr_output_t output, xcb_atom_t edidAtom) {
    if (edidAtom == XCB_ATOM_NONE)
        return {};
    auto reply = owned(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, kEdidLongs, 0, 0), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const int length = std::min<int>(xcb_randr_get_output_property_data_length(reply.get()), kEdidLongs * 4);
    return QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())), length);
}

} // namespace

QList<DisplayDescription> RandrDisplayModeSource::displays() {
    xcb_connection_t* c = connection_->c;
    QList<DisplayDescription> result;
    auto resources = owned(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, connection_->root), nullptr));
    if (!resources)
        return result;
    auto primary =
        owned(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, connection_->root), nullptr));
    const xcb_randr_mode_info_t* modeInfos = xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeInfoCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());

    QList<xcb_randr_output_t> order(outputs, outputs + outputCount);
    if (primary && order.removeOne(primary->output))
        order.prepend(primary->output);

    for (xcb_randr_output_t output : order) {
        auto info = owned(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED)
            continue;
        auto crtc = owned(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        const QByteArray name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        const QByteArray edid = readEdid(c, output, connection_->edidAtom);

        DisplayDescription display;
        display.displayID = displayIdentifier(name, edid);
        display.localizedName = monitorName(edid);
        if (display.localizedName.isEmpty())
            display.localizedName = QString::fromUtf8(name);
        const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info.get());
        const int modeCount = xcb_randr_get_output_info_modes_length(info.get());
        for (int n = 0; n < modeCount; ++n) {
            const auto* found = std::find_if(modeInfos, modeInfos + modeInfoCount,
                                             [&](const xcb_randr_mode_info_t& m) { return m.id == modes[n]; });
            if (found == modeInfos + modeInfoCount)
                continue;
            const ModeTiming timing{found->width,
                                    found->height,
                                    found->dot_clock,
                                    found->htotal,
                                    found->vtotal,
                                    (found->mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0,
                                    (found->mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0};
            display.modes << describeMode(static_cast<std::uint32_t>(n), timing,
                                          crtc && isRotatedSideways(crtc->rotation));
            if (crtc && crtc->mode == modes[n])
                display.currentModeNumber = static_cast<std::uint32_t>(n);
        }
        result << display;
    }
    drainEvents();
    return result;
}

bool RandrDisplayModeSource::applyMode(std::uint32_t displayID, std::uint32_t modeNumber) {
    xcb_connection_t* c = connection_->c;
    auto resources = owned(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, connection_->root), nullptr));
    if (!resources)
        return false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const xcb_randr_mode_info_t* modeInfos = xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeInfoCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());

    for (int i = 0; i < outputCount; ++i) {
        auto info = owned(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE)
            continue;
        const QByteArray name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        if (displayIdentifier(name, readEdid(c, outputs[i], connection_->edidAtom)) != displayID)
            continue;
        if (modeNumber >= static_cast<std::uint32_t>(xcb_randr_get_output_info_modes_length(info.get()))) {
            logError(QStringLiteral("Display %1 has no mode %2").arg(displayID).arg(modeNumber), kCategory);
            return false;
        }
        const xcb_randr_mode_t mode = xcb_randr_get_output_info_modes(info.get())[modeNumber];
        const auto* modeInfo = std::find_if(modeInfos, modeInfos + modeInfoCount,
                                            [&](const xcb_randr_mode_info_t& m) { return m.id == mode; });
        auto crtc = owned(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        if (!crtc || modeInfo == modeInfos + modeInfoCount)
            return false;
        const bool sideways = isRotatedSideways(crtc->rotation);
        const int width = sideways ? modeInfo->height : modeInfo->width;
        const int height = sideways ? modeInfo->width : modeInfo->height;

        // The screen must hold every CRTC: grow it before the change, shrink it after.
        int needWidth = crtc->x + width;
        int needHeight = crtc->y + height;
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        for (int k = 0; k < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++k) {
            if (crtcs[k] == info->crtc)
                continue;
            auto other = owned(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, crtcs[k], resources->config_timestamp), nullptr));
            if (other && other->mode != XCB_NONE) {
                needWidth = std::max(needWidth, other->x + other->width);
                needHeight = std::max(needHeight, other->y + other->height);
            }
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
            if (it.data->root == connection_->root)
                screen = it.data;
        // The setup data keeps the size at connection time; ask for today's.
        auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root), nullptr));
        const int screenWidth = geometry ? geometry->width : screen->width_in_pixels;
        const int screenHeight = geometry ? geometry->height : screen->height_in_pixels;
        auto setScreenSize = [&](int w, int h) {
            // Keep the screen's physical density.
            const auto mmW = static_cast<std::uint32_t>(
                std::max(1, screen->width_in_millimeters * w / std::max<int>(1, screen->width_in_pixels)));
            const auto mmH = static_cast<std::uint32_t>(
                std::max(1, screen->height_in_millimeters * h / std::max<int>(1, screen->height_in_pixels)));
            if (auto* error = xcb_request_check(
                    c, xcb_randr_set_screen_size_checked(c, connection_->root, static_cast<std::uint16_t>(w),
                                                         static_cast<std::uint16_t>(h), mmW, mmH))) {
                std::free(error);
                return false;
            }
            return true;
        };
        if ((needWidth > screenWidth || needHeight > screenHeight) &&
            !setScreenSize(std::max(needWidth, screenWidth), std::max(needHeight, screenHeight))) {
            logError(QStringLiteral("The screen cannot grow to %1 x %2").arg(needWidth).arg(needHeight), kCategory);
            return false;
        }
        const xcb_randr_output_t* crtcOutputs = xcb_randr_get_crtc_info_outputs(crtc.get());
        auto set = owned(xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, info->crtc, crtc->timestamp, resources->config_timestamp, crtc->x, crtc->y,
                                      mode, crtc->rotation, xcb_randr_get_crtc_info_outputs_length(crtc.get()),
                                      crtcOutputs),
            nullptr));
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            logError(QStringLiteral("The X server refused mode %1 on display %2").arg(modeNumber).arg(displayID),
                     kCategory);
            return false;
        }
        if (needWidth < screenWidth || needHeight < screenHeight)
            setScreenSize(needWidth, needHeight);
        xcb_flush(c);
        drainEvents();
        return true;
    }
    logError(QStringLiteral("No display %1 to switch").arg(displayID), kCategory);
    return false;
}

} // namespace zv
