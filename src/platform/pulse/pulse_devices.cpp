/*
 * Turns PulseAudio's asynchronous introspection calls into plain functions that return a value.
 * Each one connects through PulseContext, puts a small query struct on its stack, passes its
 * address to a callback and waits; the callback fills the struct on the loop's thread and signals.
 * Struct and callback are only touched under the loop's lock, and wait() finishes or cancels the
 * operation before the struct goes away. Separately, a process-wide table with its own mutex maps
 * source names to numeric ids.
 */
#include "platform/pulse/pulse_devices.h"

#include "platform/pulse/pulse_context.h"

#include <QHash>
#include <QMutex>

namespace quillsong::pulse {
namespace {

// The two maps mirror each other and entries are only added, so an id handed out stays valid. The
// mutex guards both maps and the counter.
struct IdTable {
    QMutex mutex;
    QHash<QString, DeviceId> byName;
    QHash<DeviceId, QString> byId;
    DeviceId next = 1;
};
IdTable& ids() {
    static IdTable table;
    return table;
}

// A missing list and a missing key both give a null QString.
QString prop(const pa_proplist* p, const char* key) {
    const char* v = p ? pa_proplist_gets(p, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// Copies what is needed out of i, which libpulse owns and keeps valid only during the callback.
SourceInfo toInfo(const pa_source_info* i) {
    SourceInfo s;
    s.name = QString::fromUtf8(i->name);
    // The description is optional; the name stands in for it.
    s.description = QString::fromUtf8(i->description ? i->description : i->name);
    s.formFactor = prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    s.bus = prop(i->proplist, PA_PROP_DEVICE_BUS);
    s.sampleRate = int(i->sample_spec.rate);
    s.channels = int(i->sample_spec.channels);
    // Either sign is enough: the index of the sink being monitored, or the device class property.
    s.isMonitor =
        i->monitor_of_sink != PA_INVALID_INDEX || prop(i->proplist, PA_PROP_DEVICE_CLASS) == QLatin1String("monitor");
    // This takes the id table's mutex while the loop's lock is held, so code holding that mutex
    // must not go on to take the loop's lock.
    s.id = PulseDevices::idForName(s.name);
    return s;
}

struct SourceQuery {
    PulseContext* ctx;
    std::vector<SourceInfo> found;
};

// Runs once per source with eol at 0, then once more with eol positive at the end or negative on
// an error. Only that last call wakes the waiter. Three sources thus mean three entries and one
// signal.
void onSource(pa_context*, const pa_source_info* i, int eol, void* user) {
    auto* q = static_cast<SourceQuery*>(user);
    if (eol == 0 && i) q->found.push_back(toInfo(i));
    else q->ctx->signal();
}

struct ServerQuery {
    PulseContext* ctx;
    QString defaultSource, defaultSink;
};

void onServer(pa_context*, const pa_server_info* i, void* user) {
    auto* q = static_cast<ServerQuery*>(user);
    // Without a reply both names stay empty, which the callers turn into "none"; the signal is
    // sent regardless so the waiter is not left asleep.
    if (i) {
        q->defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
        q->defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
    }
    q->ctx->signal();
}

std::optional<ServerQuery> serverInfo() {
    auto& ctx = PulseContext::shared();
    // Comes before the Lock because ensureConnected() locks and waits by itself.
    if (!ctx.ensureConnected()) return std::nullopt;
    ServerQuery q{&ctx, {}, {}};
    PulseContext::Lock lock(ctx);
    if (!ctx.wait(pa_context_get_server_info(ctx.context(), &onServer, &q))) return std::nullopt;
    return q;
}

struct SinkQuery {
    PulseContext* ctx;
    // Stays empty unless the server describes the sink, which keeps "no such sink" apart from "not
    // muted".
    std::optional<bool> muted;
};

void onSink(pa_context*, const pa_sink_info* i, int eol, void* user) {
    auto* q = static_cast<SinkQuery*>(user);
    if (eol == 0 && i) q->muted = i->mute != 0;
    else q->ctx->signal();
}

struct SuccessQuery {
    PulseContext* ctx;
    bool ok = false;
};

void onSuccess(pa_context*, int success, void* user) {
    auto* q = static_cast<SuccessQuery*>(user);
    q->ok = success != 0;
    q->ctx->signal();
}

}  // namespace

// Finding and adding happen under one lock, so two threads asking for the same new name get the
// same id. The first name gets 1, the second 2, and asking for the first again returns 1.
DeviceId PulseDevices::idForName(const QString& name) {
    auto& t = ids();
    QMutexLocker lock(&t.mutex);
    auto it = t.byName.find(name);
    if (it != t.byName.end()) return *it;
    const DeviceId id = t.next++;
    t.byName.insert(name, id);
    t.byId.insert(id, name);
    return id;
}

std::optional<QString> PulseDevices::nameForId(DeviceId id) {
    auto& t = ids();
    QMutexLocker lock(&t.mutex);
    auto it = t.byId.find(id);
    // Covers 0 as well, since counting starts at 1.
    if (it == t.byId.end()) return std::nullopt;
    return *it;
}

std::optional<std::vector<SourceInfo>> PulseDevices::listSources(QString* error) {
    auto& ctx = PulseContext::shared();
    if (!ctx.ensureConnected(error)) return std::nullopt;
    SourceQuery q{&ctx, {}};
    {
        PulseContext::Lock lock(ctx);
        if (!ctx.wait(pa_context_get_source_info_list(ctx.context(), &onSource, &q))) {
            // Replaces whatever was in error with a general reason; ensureConnected() gives its
            // own when the connection is the problem.
            if (error) *error = QStringLiteral("the sound server did not list its sources");
            return std::nullopt;
        }
    }
    // An empty list is still a valid result, for instance when the server has nothing but
    // monitors.
    std::vector<SourceInfo> microphones;
    for (auto& s : q.found)
        if (!s.isMonitor) microphones.push_back(std::move(s));
    return microphones;
}

std::optional<SourceInfo> PulseDevices::sourceByName(const QString& name) {
    auto& ctx = PulseContext::shared();
    if (name.isEmpty() || !ctx.ensureConnected()) return std::nullopt;
    SourceQuery q{&ctx, {}};
    const QByteArray n = name.toUtf8();
    PulseContext::Lock lock(ctx);
    // The result of wait() can be ignored: after a failure or an unknown name, found is empty and
    // the next test handles it.
    ctx.wait(pa_context_get_source_info_by_name(ctx.context(), n.constData(), &onSource, &q));
    if (q.found.empty()) return std::nullopt;
    return q.found.front();
}

std::optional<QString> PulseDevices::defaultSourceName() {
    const auto q = serverInfo();
    // An empty name means that the server reported no default.
    if (!q || q->defaultSource.isEmpty()) return std::nullopt;
    return q->defaultSource;
}

std::optional<QString> PulseDevices::defaultSinkName() {
    const auto q = serverInfo();
    if (!q || q->defaultSink.isEmpty()) return std::nullopt;
    return q->defaultSink;
}

std::optional<bool> PulseDevices::sinkMuted(const QString& sinkName) {
    auto& ctx = PulseContext::shared();
    if (sinkName.isEmpty() || !ctx.ensureConnected()) return std::nullopt;
    SinkQuery q{&ctx, std::nullopt};
    const QByteArray n = sinkName.toUtf8();
    PulseContext::Lock lock(ctx);
    // As in sourceByName(), a failed wait needs no handling because muted is then still empty.
    ctx.wait(pa_context_get_sink_info_by_name(ctx.context(), n.constData(), &onSink, &q));
    return q.muted;
}

bool PulseDevices::setSinkMuted(const QString& sinkName, bool muted) {
    auto& ctx = PulseContext::shared();
    if (sinkName.isEmpty() || !ctx.ensureConnected()) return false;
    SuccessQuery q{&ctx};
    const QByteArray n = sinkName.toUtf8();
    PulseContext::Lock lock(ctx);
    // Two separate failures: wait() is false when no reply came, and q.ok is false when the server
    // replied but refused.
    if (!ctx.wait(pa_context_set_sink_mute_by_name(ctx.context(), n.constData(), muted ? 1 : 0, &onSuccess, &q)))
        return false;
    return q.ok;
}

}  // namespace quillsong::pulse
