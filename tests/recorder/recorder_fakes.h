#pragma once
// A controller whose state the test sets, and a clock the test advances by hand.
#include "ui/common/overlay_clock.h"
#include "recorder/recorder_controller.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

#include <map>

namespace quillsong::test {

class FakeClock : public OverlayClock {
public:
    double now() const override { return m_nowMs / 1000.0; }
    void setNow(double seconds) { m_nowMs = qRound64(seconds * 1000); }

    std::unique_ptr<Pending> after(int ms, std::function<void()> work) override {
        const int id = ++m_nextId;
        m_pending[id] = {m_nowMs + ms, std::move(work)};
        return std::make_unique<Handle>(this, id);
    }

    // Moves time on, running every delay that falls due on the way, in order.
    void advance(int ms) {
        const qint64 end = m_nowMs + ms;
        for (;;) {
            auto next = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->second.due <= end && (next == m_pending.end() || it->second.due < next->second.due)) next = it;
            if (next == m_pending.end()) break;
            m_nowMs = next->second.due;
            auto work = std::move(next->second.work);
            m_pending.erase(next);
            work();
        }
        m_nowMs = end;
    }

    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Entry {
        qint64 due;
        std::function<void()> work;
    };
    class Handle : public Pending {
    public:
        Handle(FakeClock* clock, int id) : m_clock(clock), m_id(id) {}
        ~Handle() override { m_clock->m_pending.erase(m_id); }

    private:
        FakeClock* m_clock;
        int m_id;
    };

    qint64 m_nowMs = 1'700'000'000'000;
    int m_nextId = 0;
    std::map<int, Entry> m_pending;
};

class FakeRecorderController : public RecorderController {
public:
    RecordingState state = RecordingState::idle;
    AudioMeter meter;
    QString partial;
    bool enhancementEnabled = false;
    std::optional<QUuid> selectedId;
    QList<RecorderPreset> presets;
    QList<RecorderPowerMode> modes;
    std::optional<QString> activeModeId;
    QStringList activated;

    RecordingState recordingState() const override { return state; }
    AudioMeter audioMeter() const override { return meter; }
    QString partialTranscript() const override { return partial; }
    QString awaited;
    QString awaitedService() const override { return awaited; }
    bool isEnhancementEnabled() const override { return enhancementEnabled; }
    void setEnhancementEnabled(bool enabled) override {
        enhancementEnabled = enabled;
        if (enabled && !selectedId && !presets.isEmpty()) {
            selectedId = presets.first().id;
            Q_EMIT selectedPresetIdChanged();
        }
        Q_EMIT enhancementChanged();
    }
    std::optional<QUuid> selectedPresetId() const override { return selectedId; }
    QList<RecorderPreset> fetchAllPresets() const override { return presets; }
    std::optional<RecorderPreset> fetchPreset(const QUuid& id) const override {
        for (const auto& p : presets)
            if (p.id == id) return p;
        return std::nullopt;
    }
    void selectPreset(const RecorderPreset& preset) override {
        selectedId = preset.id;
        Q_EMIT selectedPresetIdChanged();
    }
    QList<RecorderPowerMode> powerModes() const override { return modes; }
    std::optional<RecorderPowerMode> activePowerMode() const override {
        for (const auto& m : modes)
            if (activeModeId && m.id == *activeModeId) return m;
        return std::nullopt;
    }
    int cancels = 0;
    void cancelRecording() override { ++cancels; }
    void activatePowerMode(const QString& id) override {
        activated << id;
        activeModeId = id;
        Q_EMIT powerModesChanged();
    }

    void setState(RecordingState s) {
        state = s;
        Q_EMIT recordingStateChanged();
    }
};

inline RecorderPreset preset(const QString& name, const QString& icon, bool favorite = false, bool hidden = false,
                             const QString& description = {}) {
    RecorderPreset p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.icon = icon;
    p.isFavorite = favorite;
    p.isHidden = hidden;
    p.presetDescription = description;
    return p;
}

inline void hoverEnter(QWidget* w) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(w, &enter);
}

inline void hoverLeave(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

// Destroys what deleteLater() queued.
inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace quillsong::test
