#pragma once
// The card of one local language model (a GGUF file run by llama.cpp): name,
// description, disk, memory and speed, the last error, and the controls of its state
// (download; progress and cancel; use and delete; loading; active and delete). A view of
// the values it is given: its buttons call the four actions and nothing else.
#include "enhancement/llama_local_model_service.h"

#include <QFrame>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillsong {

class LlamaModelCard : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onDownload, onUseModel, onDelete, onCancelDownload;
    };
    LlamaModelCard(const LlamaModelDefinition& definition, const LocalModelState& state, bool isActive, Actions actions,
                   QWidget* parent = nullptr);
    bool isActive() const { return m_active; }
    // The percentage text while downloading ("42%").
    static QString percentText(double fraction);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_active;
};

}  // namespace quillsong
