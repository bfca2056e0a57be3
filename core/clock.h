#pragma once

#include <QDateTime>

#include <functional>

namespace ostrel {

// Reads the local clock; a seam so tests can set the time.
using Clock = std::function<QDateTime()>;

} // namespace ostrel
