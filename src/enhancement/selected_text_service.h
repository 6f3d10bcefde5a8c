#pragma once
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quillsong {

// The text selected in the focused application: the accessibility selection of the
// focused element first, then the X11 PRIMARY selection when the focused application
// holds it (never another application's). Nothing (never an empty
// text) when neither holds any. Main thread; never fails.
class SelectedTextService {
public:
    static QCoro::Task<std::optional<QString>> getSelectedText();
};

}  // namespace quillsong
