#include "StringRepair.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "ColorRepair.h"
#include "Localization.h"

namespace {

// NSString-style integerValue of a text: optional sign and leading digits; none when the text
// does not start with a number.
std::optional<qint64> leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    // Text such as "abc" or a lone "-" has no digits and so no value.
    if (i == digitsStart)
        return std::nullopt;
    bool ok = false;
    // Fails when the digits exceed 64 bits; the answer is then none, not a clamped number.
    const qint64 value = t.left(i).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> integerValueOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return leadingInteger(value.toString());
    case QMetaType::QChar:
        return leadingInteger(QString(value.toChar()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and infinity have no integer value, and casting them would be undefined behaviour.
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default:
        break;
    }
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

// Walks the format once, copying plain characters and letting each known conversion take the next
// argument. "%d of %@" with 3 and "a" gives "3 of a" and appends 3 and none to integerValues.
QString StringRepair::stringWithFormat(const QString& format, const QVariantList& arguments,
                                       QList<std::optional<qint64>>* integerValues)
{
    QString out;
    qsizetype next = 0;
    // When the arguments run out this gives an invalid variant, so a surplus %d prints 0 and a
    // surplus %@ prints nothing.
    auto take = [&]() -> QVariant { return next < arguments.size() ? arguments[next++] : QVariant(); };

    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar ch = format[i];
        if (ch != u'%') {
            out += ch;
            continue;
        }
        const qsizetype start = i;
        ++i;
        if (i >= format.size()) {
            out += ch;
            break;
        }
        // "%%" takes no argument and adds no entry to integerValues.
        if (format[i] == u'%') {
            out += u'%';
            continue;
        }
        // Flags, width and precision are passed on to the C formatter for numbers.
        QString directive = QStringLiteral("%");
        // "*" is not among these characters, so a width cannot come from an argument: "%*d"
        // reaches the default case and ends up in the output unchanged.
        while (i < format.size() && QStringLiteral("-+ #0123456789.").contains(format[i]))
            directive += format[i++];
        QString length;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'l' || format[i] == u'q'))
            length += format[i++];
        // The format ended inside a directive, such as "50%l"; the rest is copied as it stands.
        if (i >= format.size()) {
            out += format.mid(start);
            break;
        }
        const QChar conversion = format[i];
        const QByteArray cSpec = directive.toLatin1();
        const char c = conversion.toLatin1();
        QVariant arg;
        switch (c) {
        case 'd': case 'D': case 'i': {
            arg = take();
            qint64 v = arg.toLongLong();
            // Narrows as C would for the written length: 4294967297 prints as 1 with %d and in
            // full with %lld.
            if (length == u"h")
                v = static_cast<short>(v);
            else if (length.isEmpty())
                v = static_cast<int>(v);
            // The value is 64 bits wide by now, so "ll" is passed whatever length was written.
            // Flags and width still apply: "%03d" with 7 gives "007".
            out += QString::asprintf((cSpec + "lld").constData(), static_cast<long long>(v));
            break;
        }
        case 'u': case 'U': case 'x': case 'X': case 'o': {
            arg = take();
            quint64 v = arg.toULongLong();
            if (length == u"h")
                v = static_cast<unsigned short>(v);
            else if (length.isEmpty())
                v = static_cast<unsigned int>(v);
            const char* suffix = c == 'x' ? "llx" : c == 'X' ? "llX" : c == 'o' ? "llo" : "llu";
            out += QString::asprintf((cSpec + suffix).constData(), static_cast<unsigned long long>(v));
            break;
        }
        case 'f':
            arg = take();
            out += QString::asprintf((cSpec + "f").constData(), arg.toDouble());
            break;
        case 'g': {
            // Stored as a single-precision number, as the callers' numbers are.
            const float f = take().toFloat();
            arg = QVariant(double(f));
            out += QString::asprintf((cSpec + "g").constData(), double(f));
            break;
        }
        case 'c': {
            const QVariant v = take();
            // A text gives its first character; a number is taken as a UTF-16 code unit, so 65
            // gives "A".
            const QString s = v.typeId() == QMetaType::QChar || v.typeId() == QMetaType::QString
                                  ? v.toString().left(1)
                                  : QString(QChar(char16_t(v.toUInt())));
            arg = s;
            out += s;
            break;
        }
        case 's':
        case '@': {
            arg = take();
            // Flags, width and precision have no effect on text conversions.
            out += arg.toString();
            break;
        }
        default:
            // Not a conversion we know: written as it stands and paired with no argument.
            out += format.mid(start, i - start + 1);
            continue;
        }
        // Reached only by conversions that took an argument, since the default case continues the
        // loop. An argument without an integer still adds an empty entry, which keeps the list in
        // step with the conversions.
        if (integerValues)
            integerValues->append(integerValueOf(arg));
    }
    return out;
}

AttributedString StringRepair::toolkitAttributedStringValue(const QString& text, Qt::Alignment alignment)
{
    AttributedString result(text);
    AttributedParagraphStyle style;
    style.alignment = alignment;
    style.wordWrap = true;
    style.lineSpacing = 0;
    style.maximumLineHeight = 16;
    result.setParagraphStyle(style);
    return result;
}

AttributedString StringRepair::numberHighlightAttributedStringWithFormat(const QString& format,
                                                                         const QVariantList& arguments)
{
    QList<std::optional<qint64>> values;
    const QString text = stringWithFormat(format, arguments, &values);
    AttributedString result(text);
    // The application font needs a GUI application object; under a plain QCoreApplication a
    // default QFont stands in.
    QFont font = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::font() : QFont();
    font.setPixelSize(14);
    result.setFont(font);
    AttributedParagraphStyle style;
    style.alignment = Qt::AlignLeft;
    style.wordWrap = true;
    result.setParagraphStyle(style);

    const QColor theme = ColorRepair::themeColor().color();
    // Works on the finished text, so a number is coloured only where its plain decimal digits
    // appear. 255 printed with %x reads "ff", is not found, and stays uncoloured.
    for (const std::optional<qint64>& value : std::as_const(values)) {
        if (!value)
            continue;
        const QString digits = QString::number(*value);
        const qsizetype at = text.indexOf(digits);
        if (at >= 0)
            result.addForegroundColor(theme, at, digits.size());
    }
    return result;
}

QString StringRepair::namedFilter(const char* name, const QStringList& types)
{
    QStringList patterns;
    for (const QString& type : types)
        patterns << anyCasePattern(type);
    // Both values go into one arg call, so a "%1" or "%2" inside the localized name is not
    // replaced.
    return QStringLiteral("%1 (%2)").arg(localizedString(name), patterns.join(QLatin1Char(' ')));
}

QString StringRepair::anyCasePattern(const QString& type)
{
    QString pattern = QStringLiteral("*.");
    // Letters become a two-case set and other characters are copied: "7z" gives "*.7[zZ]".
    for (const QChar c : type) {
        if (c.isLetter())
            pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern;
}

QString StringRepair::MD5String(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Hashes what a C string would hold: "a", NUL, "b" has the same digest as "a".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString StringRepair::fileMD5String(const QString& path)
{
    // Only regular files: a FIFO or device would block the caller or never end.
    std::error_code ec;
    // The error_code overload does not throw; a missing path simply counts as not regular. The
    // check follows symbolic links, so a link to a regular file is hashed by its target's bytes.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), ec))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Fixed-size blocks keep memory flat for any file size.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        // A read error drops the work so far, so a digest of part of a file is never returned.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        // Only the n bytes just read count; the rest of the block is uninitialised or left from
        // the read before.
        hash.addData(QByteArrayView(block.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

quint64 StringRepair::fileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    // Clamped before the cast, because a negative size would become a huge unsigned one.
    return static_cast<quint64>(qMax<qint64>(0, info.size()));
}

quint64 StringRepair::applicationSize(const QString& path)
{
    quint64 total = 0;
    // Without QDir::Hidden and FollowSymlinks the walk neither lists nor enters hidden entries
    // and stays off linked folders; links to files are skipped below.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The link test is needed because isFile and size follow a link and would add the target's
        // bytes. The other test drops folders, FIFOs and devices.
        if (info.isSymLink() || !info.isFile())
            continue;
        total += static_cast<quint64>(qMax<qint64>(0, info.size()));
    }
    return total;
}

bool StringRepair::writable(const QString& path)
{
    // Asks the system, so permissions and read-only mounts count, without opening or changing the
    // file. A path that does not exist is not writable.
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

double StringRepair::getHeightWithFont(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    const QFontMetricsF fm(font);
    const QRectF bounds = fm.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, text);
    // Rounded up, so that a label with whole-pixel height does not cut off the last line.
    return std::ceil(bounds.height());
}
