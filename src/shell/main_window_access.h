#pragma once

namespace quillsong {

// The main window as the shell's services reach it; the window code implements it.
class MainWindowAccess {
public:
    virtual ~MainWindowAccess() = default;
    // Each is false when there is no main window.
    virtual bool hideMainWindow() = 0;
    // Shows, raises and activates the main window.
    virtual bool bringMainWindowToFront() = 0;
};

}  // namespace quillsong
