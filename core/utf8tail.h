#pragma once

#include <QByteArrayView>

namespace ostrel {

// How many bytes at the end of data begin a UTF-8 sequence whose remaining bytes have not
// arrived yet (0 to 3). Holding them back lets a character split over two reads come out whole.
qsizetype incompleteUtf8Tail(QByteArrayView data);

} // namespace ostrel
