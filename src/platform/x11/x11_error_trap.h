#pragma once
#include <vector>

typedef struct _XDisplay Display;

namespace quillsong {

// Catches the X errors of the requests made on `display` while it lives (it syncs on
// destruction and on errorCode()). Errors of other connections go to the handler that
// was installed before. Main thread only.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Syncs and returns the first error code caught (0 when none), e.g. BadAccess.
    int errorCode();

    struct Error {
        unsigned long serial;  // of the request that failed (NextRequest() before it)
        int code;
    };
    // Syncs and returns every error caught, in the order they came.
    std::vector<Error> errors();

private:
    Display* m_display;
    void* m_previous;
};

}  // namespace quillsong
