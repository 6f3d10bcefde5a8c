#include "app/service_seams.h"

#include "platform/log/log.h"

namespace quillsong {
ActiveWindowService& ActiveWindowService::shared() {
    static ActiveWindowService service;
    return service;
}

}  // namespace quillsong
