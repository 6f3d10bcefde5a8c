#pragma once
// Small pieces shared by the AT-SPI readers: reference and error holders, a time
// budget, and the guarded connection to the accessibility bus. Main thread only.
#include <QElapsedTimer>
#include <QString>

#include <atspi/atspi.h>

#include <utility>

namespace quillsong::atspi_support {

inline constexpr int kCallTimeoutMs = 250;  // every D-Bus call waits at most this long

// Owns one GObject reference.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* object) : p(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

// One error slot per call: records whether the call failed and clears itself.
struct CallError {
    GError* error = nullptr;
    GError** operator&() { return &error; }
    bool failed() {
        const bool result = error != nullptr;
        g_clear_error(&error);
        return result;
    }
    ~CallError() { g_clear_error(&error); }
};

// Takes ownership of a string from libatspi.
QString takeText(gchar* utf8);

// A read walks a few accessibles; the whole walk stops once its budget is spent.
class Budget {
public:
    explicit Budget(int milliseconds) : m_ms(milliseconds) { m_timer.start(); }
    bool spent() const { return m_timer.elapsed() > m_ms; }

private:
    QElapsedTimer m_timer;
    int m_ms;
};

// Connects to the accessibility bus once it answers; false when it does not.
bool ensureInitialised();
// After an accessibility bus failure the connection is dropped, so the next read
// connects afresh.
void resetConnection();
bool hasState(AtspiAccessible* accessible, AtspiStateType state, bool* failed = nullptr);

}  // namespace quillsong::atspi_support
