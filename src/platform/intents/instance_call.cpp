#include "platform/intents/instance_call.h"

#include "platform/intents/instance_names.h"

#include <dbus/dbus.h>

namespace quillsong {

namespace {
constexpr int kAnswerTimeoutMs = 30000;

// Frees the error, the messages and the private connection of one call.
struct CallParts {
    DBusError error;
    DBusConnection* bus = nullptr;
    DBusMessage* call = nullptr;
    DBusMessage* answer = nullptr;
    CallParts() { dbus_error_init(&error); }
    ~CallParts() {
        if (answer) dbus_message_unref(answer);
        if (call) dbus_message_unref(call);
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        dbus_error_free(&error);
    }
    std::string errorText() const {
        if (dbus_error_is_set(&error)) return error.message && *error.message ? error.message : error.name;
        return "out of memory";
    }
};
}  // namespace

InstanceCallResult callInstance(const char* method, std::optional<double> time) {
    InstanceCallResult result;
    CallParts parts;
    parts.bus = dbus_bus_get_private(DBUS_BUS_SESSION, &parts.error);
    if (!parts.bus) {
        result.error = "no D-Bus session bus";
        return result;
    }
    dbus_connection_set_exit_on_disconnect(parts.bus, FALSE);
    parts.call = dbus_message_new_method_call(instance_names::service, instance_names::objectPath,
                                              instance_names::interface, method);
    if (!parts.call) {
        result.error = parts.errorText();
        return result;
    }
    if (time) {
        const double value = *time;
        if (!dbus_message_append_args(parts.call, DBUS_TYPE_DOUBLE, &value, DBUS_TYPE_INVALID)) {
            result.error = parts.errorText();
            return result;
        }
    }
    parts.answer = dbus_connection_send_with_reply_and_block(parts.bus, parts.call, kAnswerTimeoutMs, &parts.error);
    if (!parts.answer) {
        result.noInstance = dbus_error_has_name(&parts.error, DBUS_ERROR_SERVICE_UNKNOWN);
        result.error = parts.errorText();
        return result;
    }
    result.ok = true;
    const char* text = nullptr;
    DBusMessageIter fields;
    if (dbus_message_iter_init(parts.answer, &fields) && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&fields, &text);
        if (text) result.reply = text;
    }
    return result;
}

}  // namespace quillsong
