// Collects the log lines written while it exists, for tests that check what is logged.
#pragma once
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace quillsong::test {

// Collects every log line written while it exists (and still passes them on).
class LogCapture {
public:
    LogCapture() {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) const {
        for (const QString& line : lines())
            if (line.contains(text)) return true;
        return false;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogCapture* self = s_current) {
            std::lock_guard lock(self->m_mutex);
            self->m_lines.append(message);
        }
        if (s_current && s_current->m_previous) s_current->m_previous(type, context, message);
    }
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace quillsong::test
