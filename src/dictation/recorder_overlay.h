#pragma once
// The recorder window as the dictation controller sees it: one per recorder style
// ("mini", "notch"). The UI implements it; start-up hands the implementations to the
// controller, which owns them.

namespace quillsong {

class RecorderOverlay {
public:
    virtual ~RecorderOverlay() = default;

    // Builds a fresh window and shows it without taking the keyboard focus; does
    // nothing while shown.
    virtual void show() = 0;
    // Hides the window and releases it; does nothing while hidden.
    virtual void hide() = 0;
    // True from the end of a show until the next hide.
    virtual bool isVisible() const = 0;
    // Builds what the next show needs once the app is idle, so that the show only maps
    // a window. A hide prepares the next one by itself.
    virtual void prepareNextShow() {}

    void toggle() {
        if (isVisible()) hide();
        else show();
    }
};

}  // namespace quillsong
