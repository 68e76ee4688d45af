#include "platform/settings/linux/GSettingsStore.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"

#include <QAbstractEventDispatcher>
#include <QStringList>
#include <cstring>
#include <limits>
#include <map>

// GLib's headers use "signals" as a plain identifier, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

namespace zv {
namespace {

const QString kCategory = QStringLiteral("gsettings");
constexpr qsizetype kMaxText = 64 * 1024;

bool usesMemoryBackend() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool memory = std::strcmp(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") == 0;
    g_object_unref(backend);
    return memory;
}

// dconf writes through its service on the session bus, and without one drops
// a write without a word (reads come from its database file and still work).
// Without a bus address the application's start-up has disabled the bus.
bool dconfWithoutSessionBus() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool dconf = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
    g_object_unref(backend);
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS").trimmed();
    return dconf && (address.isEmpty() || address.startsWith("disabled:"));
}

SettingResult notAvailable(const QString& why) {
    return {SettingStatus::notAvailable, {}, why};
}

std::optional<QVariant> toQt(GVariant* value) {
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
        return QVariant(static_cast<bool>(g_variant_get_boolean(value)));
    case G_VARIANT_CLASS_BYTE:
        return QVariant(static_cast<qint64>(g_variant_get_byte(value)));
    case G_VARIANT_CLASS_INT16:
        return QVariant(static_cast<qint64>(g_variant_get_int16(value)));
    case G_VARIANT_CLASS_UINT16:
        return QVariant(static_cast<qint64>(g_variant_get_uint16(value)));
    case G_VARIANT_CLASS_INT32:
        return QVariant(static_cast<qint64>(g_variant_get_int32(value)));
    case G_VARIANT_CLASS_UINT32:
        return QVariant(static_cast<qint64>(g_variant_get_uint32(value)));
    case G_VARIANT_CLASS_INT64:
        return QVariant(static_cast<qint64>(g_variant_get_int64(value)));
    case G_VARIANT_CLASS_UINT64: {
        const guint64 v = g_variant_get_uint64(value);
        if (v > static_cast<guint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(static_cast<qint64>(v));
    }
    case G_VARIANT_CLASS_DOUBLE:
        return QVariant(g_variant_get_double(value));
    case G_VARIANT_CLASS_STRING: {
        gsize length = 0;
        const gchar* text = g_variant_get_string(value, &length);
        if (length > static_cast<gsize>(kMaxText))
            return std::nullopt;
        return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case G_VARIANT_CLASS_ARRAY:
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY) && g_variant_n_children(value) <= 1024) {
            QStringList list;
            gsize count = 0;
            const gchar** items = g_variant_get_strv(value, &count);
            for (gsize i = 0; i < count; ++i)
                list << QString::fromUtf8(items[i]);
            g_free(items);
            return QVariant(list);
        }
        return std::nullopt;
    case G_VARIANT_CLASS_TUPLE:
        // A pair of doubles, as a place's coordinates are kept.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(dd)"))) {
            double first = 0;
            double second = 0;
            g_variant_get(value, "(dd)", &first, &second);
            return QVariant(QVariantList{first, second});
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// A floating GVariant of exactly the key's type, or nothing when the value
// cannot be one (wrong kind or out of the type's range).
GVariant* toGVariant(const QVariant& value, const GVariantType* type) {
    const auto integer = [&](qint64 lowest, qint64 highest, auto make) -> GVariant* {
        if (!plist::isInteger(value))
            return nullptr;
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok || v < lowest || v > highest)
            return nullptr;
        return make(v);
    };
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN))
        return value.typeId() == QMetaType::Bool ? g_variant_new_boolean(value.toBool()) : nullptr;
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32))
        return integer(std::numeric_limits<gint32>::min(), std::numeric_limits<gint32>::max(),
                       [](qint64 v) { return g_variant_new_int32(static_cast<gint32>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32))
        return integer(0, std::numeric_limits<guint32>::max(),
                       [](qint64 v) { return g_variant_new_uint32(static_cast<guint32>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT64))
        return integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                       [](qint64 v) { return g_variant_new_int64(v); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT64))
        return integer(0, std::numeric_limits<qint64>::max(),
                       [](qint64 v) { return g_variant_new_uint64(static_cast<guint64>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT16))
        return integer(std::numeric_limits<gint16>::min(), std::numeric_limits<gint16>::max(),
                       [](qint64 v) { return g_variant_new_int16(static_cast<gint16>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT16))
        return integer(0, std::numeric_limits<guint16>::max(),
                       [](qint64 v) { return g_variant_new_uint16(static_cast<guint16>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTE))
        return integer(0, 255, [](qint64 v) { return g_variant_new_byte(static_cast<guchar>(v)); });
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE))
        return value.typeId() == QMetaType::Double || plist::isInteger(value) ? g_variant_new_double(value.toDouble())
                                                                              : nullptr;
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
        return value.typeId() == QMetaType::QString ? g_variant_new_string(value.toString().toUtf8().constData())
                                                    : nullptr;
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
        if (value.typeId() != QMetaType::QStringList)
            return nullptr;
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
        for (const QString& item : value.toStringList())
            g_variant_builder_add(&builder, "s", item.toUtf8().constData());
        return g_variant_builder_end(&builder);
    }
    return nullptr;
}

} // namespace

struct GSettingsStore::State {
    struct Schema {
        State* state = nullptr;
        QString id;
        GSettingsSchema* schema = nullptr;
        GSettings* settings = nullptr;
        gulong changedHandler = 0;
    };
    struct Watch {
        QString schema;
        QString key;
        std::shared_ptr<ChangeHandler> handler;
    };

    std::map<QString, std::unique_ptr<Schema>> schemas;
    std::map<int, Watch> watches;
    // GIO falls back to memory when no real store is installed: its values
    // are only the schemas' defaults, not the desktop's settings.
    const bool memoryBackend = usesMemoryBackend();
    const bool writesDropped = dconfWithoutSessionBus();
    int nextWatch = 1;

    ~State() {
        for (auto& [id, entry] : schemas) {
            if (!entry->settings)
                continue;
            g_signal_handler_disconnect(entry->settings, entry->changedHandler);
            g_object_unref(entry->settings);
            g_settings_schema_unref(entry->schema);
        }
        // Writes may still sit in the backend's queue (dconf): hand them over.
        g_settings_sync();
    }

    // The open schema holding the key, or the reason it is not available.
    Schema* open(const DesktopSettingKey& key, QString* why) {
        if (key.source != SettingsSource::gsettings) {
            *why = QStringLiteral("not a GSettings key");
            return nullptr;
        }
        auto found = schemas.find(key.schema);
        if (found == schemas.end()) {
            auto entry = std::make_unique<Schema>();
            entry->state = this;
            entry->id = key.schema;
            // Never g_settings_new on a schema that is not installed: GIO aborts the process.
            GSettingsSchemaSource* source = memoryBackend ? nullptr : g_settings_schema_source_get_default();
            GSettingsSchema* schema =
                source ? g_settings_schema_source_lookup(source, key.schema.toUtf8().constData(), TRUE) : nullptr;
            if (schema && !g_settings_schema_get_path(schema)) {
                g_settings_schema_unref(schema);
                schema = nullptr;
            }
            if (schema) {
                entry->schema = schema;
                entry->settings = g_settings_new_full(schema, nullptr, nullptr);
                entry->changedHandler =
                    g_signal_connect(entry->settings, "changed", G_CALLBACK(&State::changed), entry.get());
            }
            found = schemas.emplace(key.schema, std::move(entry)).first;
        }
        Schema* entry = found->second.get();
        if (!entry->settings) {
            *why = memoryBackend ? QStringLiteral("GSettings keeps nothing here (memory backend)")
                                 : QStringLiteral("schema %1 is not installed").arg(key.schema);
            return nullptr;
        }
        if (!g_settings_schema_has_key(entry->schema, key.key.toUtf8().constData())) {
            *why = QStringLiteral("schema %1 has no key %2").arg(key.schema, key.key);
            return nullptr;
        }
        return entry;
    }

    static void changed(GSettings*, const gchar* key, gpointer data) {
        auto* entry = static_cast<Schema*>(data);
        const QString name = QString::fromUtf8(key);
        std::vector<int> ids;
        for (const auto& [id, watch] : entry->state->watches)
            if (watch.schema == entry->id && watch.key == name)
                ids.push_back(id);
        if (ids.empty())
            return;
        GVariant* raw = g_settings_get_value(entry->settings, key);
        const std::optional<QVariant> value = toQt(raw);
        g_variant_unref(raw);
        if (!value) {
            logError(QStringLiteral("%1 %2 changed to a value of a kind not handled").arg(entry->id, name), kCategory);
            return;
        }
        // A handler may cancel other watches: call only those still present.
        for (int id : ids) {
            const auto found = entry->state->watches.find(id);
            if (found == entry->state->watches.end())
                continue;
            const std::shared_ptr<ChangeHandler> handler = found->second.handler;
            (*handler)(*value);
        }
    }
};

GSettingsStore::GSettingsStore(Scheduler& scheduler) : scheduler_(scheduler), state_(std::make_unique<State>()) {
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        logError(QStringLiteral("Qt's event loop does not run GLib's main context here: desktop setting changes made "
                                "by other programs are not seen"),
                 kCategory);
}

GSettingsStore::~GSettingsStore() {
    *alive_ = false;
}

SettingResult GSettingsStore::readNow(const DesktopSettingKey& key) {
    QString why;
    State::Schema* entry = state_->open(key, &why);
    if (!entry)
        return notAvailable(why);
    GVariant* raw = g_settings_get_value(entry->settings, key.key.toUtf8().constData());
    const std::optional<QVariant> value = toQt(raw);
    g_variant_unref(raw);
    if (!value)
        return {
            SettingStatus::failed, {}, QStringLiteral("%1 holds a value of a kind not handled").arg(key.description())};
    return {SettingStatus::ok, *value, {}};
}

SettingResult GSettingsStore::writeNow(const DesktopSettingKey& key, const QVariant& value) {
    QString why;
    State::Schema* entry = state_->open(key, &why);
    if (!entry)
        return notAvailable(why);
    if (state_->writesDropped)
        return notAvailable(QStringLiteral("%1 cannot be changed: no session bus").arg(key.description()));
    const QByteArray name = key.key.toUtf8();
    if (!g_settings_is_writable(entry->settings, name.constData()))
        return {SettingStatus::refused, {}, QStringLiteral("%1 is read-only").arg(key.description())};
    GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(entry->schema, name.constData());
    GVariant* converted = toGVariant(value, g_settings_schema_key_get_value_type(schemaKey));
    SettingResult result{SettingStatus::ok, {}, {}};
    if (!converted) {
        result = {
            SettingStatus::refused, {}, QStringLiteral("%1 cannot hold %2").arg(key.description(), value.toString())};
    } else {
        g_variant_ref_sink(converted);
        if (!g_settings_schema_key_range_check(schemaKey, converted))
            result = {SettingStatus::refused,
                      {},
                      QStringLiteral("%1 does not allow %2").arg(key.description(), value.toString())};
        else if (!g_settings_set_value(entry->settings, name.constData(), converted))
            result = {SettingStatus::refused, {}, QStringLiteral("%1 refused the value").arg(key.description())};
        g_variant_unref(converted);
    }
    g_settings_schema_key_unref(schemaKey);
    return result;
}

void GSettingsStore::answer(ResultHandler done, SettingResult result) {
    if (!done)
        return;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([alive, done = std::move(done), result = std::move(result)] {
        if (!alive.expired())
            done(result);
    });
}

void GSettingsStore::read(const DesktopSettingKey& key, ResultHandler done) {
    answer(std::move(done), readNow(key));
}

void GSettingsStore::write(const DesktopSettingKey& key, const QVariant& value, ResultHandler done) {
    answer(std::move(done), writeNow(key, value));
}

std::unique_ptr<DesktopSettings> makeGSettingsDesktopSettings(Scheduler& scheduler) {
    return std::make_unique<GSettingsStore>(scheduler);
}

Cancellable GSettingsStore::watch(const DesktopSettingKey& key, ChangeHandler changed) {
    QString why;
    if (!state_->open(key, &why))
        return {};
    const int id = state_->nextWatch++;
    state_->watches[id] = State::Watch{key.schema, key.key, std::make_shared<ChangeHandler>(std::move(changed))};
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, alive, id] {
        if (!alive.expired())
            state_->watches.erase(id);
    });
}

} // namespace zv
