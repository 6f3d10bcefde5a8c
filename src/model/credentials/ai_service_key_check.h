#pragma once
#include "model/ai_provider.h"

#include <QCoroTask>
#include <QString>

namespace quillsong {

// Whether a key found in the environment works for the provider: true when its check
// request answers HTTP 200, or when the provider has no check request; false for any
// other status, a transport failure or a time-out. Keeps no state; never fails.
QCoro::Task<bool> validateKeyAtEndpoint(QString key, AIProvider provider);

}  // namespace quillsong
