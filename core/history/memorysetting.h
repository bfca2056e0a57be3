#pragma once

#include <QString>
#include <QStringView>

namespace ostrel {

// The range a memory budget for the receive history may be set to, in MiB: from one MiB to one
// TiB, which keeps the bytes well inside a qint64.
constexpr qint64 kMinMemoryBudgetMib = 1;
constexpr qint64 kMaxMemoryBudgetMib = 1024 * 1024;

// The budget in bytes that a setting's text asks for: a whole number of MiB in plain decimal
// digits, within the range. An empty text means defaultBytes; so does any other text, with
// why in *warning.
qint64 memoryBudgetBytes(QStringView text, qint64 defaultBytes, QString *warning);

// The budget OSTREL_RECEIVE_MEMORY_MIB sets, or defaultBytes. A setting that can't be used is
// said on stderr, once a run however many histories read it.
qint64 memoryBudgetFromEnvironment(qint64 defaultBytes);

} // namespace ostrel
