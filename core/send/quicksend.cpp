/*
 * Turns quick-send entries into bytes to send, keeps them in a bounded list, and writes and reads
 * them as a JSON document. An import goes from readQuickSendFile to parseQuickSendDocument, which
 * checks size, syntax, head and count before entryFromJson looks at the entries; the first fault
 * refuses the whole document, so no partial list comes back. quickSendEntryRefusal holds the rules
 * for one entry: the import applies them, while the list's methods and quickSendDocument take
 * entries as given.
 */
#include "core/send/quicksend.h"

#include "core/files/systemreason.h"
#include "core/send/hexlist.h"
#include "core/text/codepoints.h"
#include "core/texts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <iterator>
#include <utility>

namespace ostrel {

namespace {

// The line ends as the file names them.
struct LineEndName
{
    LineEnd lineEnd;
    const char *name;
};
// Read in both directions. The first entry is also nameOf's fallback, and names compare with case,
// so "crlf" is refused on import.
constexpr LineEndName kLineEndNames[] = {
    {LineEnd::None, "None"}, {LineEnd::Cr, "CR"}, {LineEnd::Lf, "LF"}, {LineEnd::CrLf, "CRLF"}};

QString nameOf(LineEnd lineEnd)
{
    for (const LineEndName &entry : kLineEndNames) {
        if (entry.lineEnd == lineEnd)
            return QLatin1String(entry.name);
    }
    return QLatin1String(kLineEndNames[0].name);
}

std::optional<LineEnd> lineEndNamed(const QString &name)
{
    for (const LineEndName &entry : kLineEndNames) {
        if (name == QLatin1String(entry.name))
            return entry.lineEnd;
    }
    return std::nullopt;
}

// The keys must stay the ones entryFromJson looks up.
QJsonObject toJson(const QuickSendEntry &entry)
{
    return QJsonObject{{QStringLiteral("name"), entry.name},
                       {QStringLiteral("text"), entry.text},
                       {QStringLiteral("hex"), entry.hex},
                       {QStringLiteral("lineEnd"), nameOf(entry.lineEnd)}};
}

// One entry of the file, numbered from 1 for the reason; name and text must be there, hex and
// the line end may be left out for their defaults.
std::optional<QuickSendEntry> entryFromJson(const QJsonValue &value, int number, QString *refusal)
{
    if (!value.isObject()) {
        *refusal = texts::quickSendNotEntryReason(number);
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    // Returns nullopt so that each check below can set the refusal and leave in one statement.
    const auto wrongType = [&](const char *field) {
        *refusal = texts::quickSendFieldTypeReason(number, QLatin1String(field));
        return std::nullopt;
    };
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue hex = object.value(QLatin1String("hex"));
    const QJsonValue lineEnd = object.value(QLatin1String("lineEnd"));
    if (!name.isString())
        return wrongType("name");
    if (!text.isString())
        return wrongType("text");
    // A missing key reads as Undefined and passes; an explicit null is neither and is refused.
    if (!hex.isBool() && !hex.isUndefined())
        return wrongType("hex");
    if (!lineEnd.isString() && !lineEnd.isUndefined())
        return wrongType("lineEnd");
    QuickSendEntry entry{name.toString(), text.toString(), hex.toBool(false), LineEnd::None};
    if (lineEnd.isString()) {
        const std::optional<LineEnd> known = lineEndNamed(lineEnd.toString());
        if (!known) {
            *refusal = texts::quickSendLineEndReason(number, lineEnd.toString());
            return std::nullopt;
        }
        entry.lineEnd = *known;
    }
    const QString reason = quickSendEntryRefusal(entry);
    if (!reason.isEmpty()) {
        *refusal = texts::quickSendEntryReason(number, reason);
        return std::nullopt;
    }
    return entry;
}

// Why the document's head is not a list this program can read, or nothing when it is.
std::optional<QString> headRefusal(const QJsonObject &root)
{
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kQuickSendFormat))
        return texts::kQuickSendOtherFormatReason;
    const QJsonValue version = root.value(QLatin1String("version"));
    // Kept as a double, so that 1.5 is refused as a bad version rather than cut to 1, and a huge
    // whole number still reaches the comparison below.
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number < 1 || std::floor(number) != number)
        return texts::kQuickSendBadVersionReason;
    if (number > kQuickSendVersion)
        return texts::quickSendFutureVersionReason(QString::number(number, 'g', 17),
                                                   kQuickSendVersion);
    return std::nullopt;
}

QuickSendImport refused(QString reason)
{
    return {std::nullopt, std::move(reason)};
}

} // namespace

QString quickSendEntryRefusal(const QuickSendEntry &entry)
{
    // The length is checked before the hex parse, so an overlong text is refused without being
    // parsed.
    if (entry.name.trimmed().isEmpty())
        return texts::kQuickSendNoNameReason;
    if (codepoints::count(entry.text) > kSendBoxMaxCharacters)
        return texts::quickSendTextTooLongReason(kSendBoxMaxCharacters);
    // parseHexList leaves its refusal empty for a good list, which here means no fault. It refuses
    // a text without digits, so a hex entry needs at least one byte, while a character entry may
    // have no text.
    if (entry.hex)
        return parseHexList(entry.text).refusal;
    return {};
}

std::optional<QuickSendOutput> quickSendOutput(const QuickSendEntry &entry, TextEncoding encoding)
{
    // A hex entry uses neither the encoding nor its line end: "01 02" gives two bytes and a count
    // of 2.
    if (entry.hex) {
        const HexList list = parseHexList(entry.text);
        if (!list.bytes)
            return std::nullopt;
        return QuickSendOutput{*list.bytes, list.bytes->size()};
    }
    // Joined to the text before encoding, so that both go out in the same encoding.
    const QString lineEnd = lineEndText(entry.lineEnd);
    return QuickSendOutput{encodeText(entry.text + lineEnd, encoding),
                           codepoints::count(entry.text) + lineEnd.size()};
}

bool QuickSendList::add(const QuickSendEntry &entry)
{
    if (isFull())
        return false;
    m_entries.append(entry);
    return true;
}

bool QuickSendList::replace(int index, const QuickSendEntry &entry)
{
    if (!holds(index))
        return false;
    m_entries[index] = entry;
    return true;
}

bool QuickSendList::remove(int index)
{
    if (!holds(index))
        return false;
    m_entries.removeAt(index);
    return true;
}

bool QuickSendList::moveUp(int index)
{
    if (!holds(index) || index == 0)
        return false;
    m_entries.swapItemsAt(index, index - 1);
    return true;
}

bool QuickSendList::moveDown(int index)
{
    // The entry below must exist: of three entries, index 2 fails since 3 is not held. Index -1
    // needs its own test, because 0 may be held.
    if (!holds(index + 1) || index < 0)
        return false;
    m_entries.swapItemsAt(index, index + 1);
    return true;
}

bool QuickSendList::assign(const QList<QuickSendEntry> &entries)
{
    // All or nothing: a list too long leaves the present entries as they were.
    if (entries.size() > kMaxEntries)
        return false;
    m_entries = entries;
    return true;
}

QByteArray quickSendDocument(const QList<QuickSendEntry> &entries)
{
    QJsonArray array;
    for (const QuickSendEntry &entry : entries)
        array.append(toJson(entry));
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(kQuickSendFormat)},
                           {QStringLiteral("version"), kQuickSendVersion},
                           {QStringLiteral("entries"), array}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QuickSendImport parseQuickSendDocument(const QByteArray &document)
{
    // A file over the bound is refused here too: readQuickSendFile hands over one byte more than
    // the bound, enough to trip this test.
    if (document.size() > kMaxQuickSendFileBytes)
        return refused(texts::quickSendTooLargeReason(kMaxQuickSendFileBytes));
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // The parser's offset starts at 0; the reason counts from 1.
    if (error.error != QJsonParseError::NoError)
        return refused(texts::quickSendNotJsonReason(qint64(error.offset) + 1));
    if (!json.isObject())
        return refused(texts::kQuickSendOtherFormatReason);
    const QJsonObject root = json.object();
    // Checked before the entries, so that a newer version is named as the reason even if its
    // entries look different.
    if (const std::optional<QString> reason = headRefusal(root))
        return refused(*reason);
    const QJsonValue entries = root.value(QLatin1String("entries"));
    if (!entries.isArray())
        return refused(texts::kQuickSendNoEntriesReason);
    const QJsonArray array = entries.toArray();
    if (array.size() > QuickSendList::kMaxEntries)
        return refused(texts::quickSendTooManyReason(array.size(), QuickSendList::kMaxEntries));
    QList<QuickSendEntry> list;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString reason;
        const std::optional<QuickSendEntry> entry = entryFromJson(array.at(i), int(i) + 1, &reason);
        if (!entry)
            return refused(reason);
        list.append(*entry);
    }
    return {std::move(list), {}};
}

QuickSendImport readQuickSendFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(fileReason(file.errorString()));
    // One byte past the bound tells a file that is too long from one that just fits, without
    // reading the rest of it. A pipe hands its bytes over as they are written, so read on until
    // it ends.
    QByteArray document;
    while (document.size() <= kMaxQuickSendFileBytes) {
        // The request shrinks as the document grows, so the total stops at the bound plus one
        // however small the pieces are.
        const QByteArray piece = file.read(kMaxQuickSendFileBytes + 1 - document.size());
        if (piece.isEmpty())
            break;
        document += piece;
    }
    // An empty piece ends the loop both at the end of the file and on a failed read. Only error()
    // tells them apart, and without this test a file cut short would be parsed as if whole.
    if (file.error() != QFileDevice::NoError)
        return refused(fileReason(file.errorString()));
    return parseQuickSendDocument(document);
}

} // namespace ostrel
