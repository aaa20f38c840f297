#pragma once
// String helpers: attributed texts for labels, digests and file sizes. The text methods run on the
// main thread; the file methods block the calling thread while they read the disk.

#include <QString>
#include <QVariant>
#include <QtContainerFwd>

#include "AttributedString.h"

class QFont;

class StringRepair {
public:
    StringRepair() = delete;

    // A copy whose only attribute is a paragraph style: that alignment, word wrapping, line
    // spacing 0 and lines at most 16 px high.
    static AttributedString toolkitAttributedStringValue(const QString& text, Qt::Alignment alignment);

    // The formatted text in the 14 px system font, natural alignment, word wrapping, with the
    // first occurrence of each argument's integer value coloured in the theme colour. The format
    // takes the conversions d D i u U hi hu ld li lu lld qi llu qu f g c s @ (and %%); each
    // argument is paired with its own conversion, in order.
    static AttributedString numberHighlightAttributedStringWithFormat(const QString& format,
                                                                      const QVariantList& arguments);
    template <typename... Args>
    static AttributedString numberHighlightAttributedStringWithFormat(const QString& format, const Args&... args)
    {
        return numberHighlightAttributedStringWithFormat(format, QVariantList{argument(args)...});
    }
    // Step 1 alone: the format filled in. Also answers the integer value of each argument, in
    // order, where it has one.
    static QString stringWithFormat(const QString& format, const QVariantList& arguments,
                                    QList<std::optional<qint64>>* integerValues = nullptr);

    // "*.[mM][pP]4": an open panel's wildcard for one extension in any letter case (the panel's
    // match is case-sensitive on this platform).
    static QString anyCasePattern(const QString& type);
    // An open panel's named filter, "Videos (*.[mM][pP]4 ...)", for the panel to show by its name
    // alone (QFileDialog::HideNameFilterDetails): the name is localized, the types match in any case.
    static QString namedFilter(const char* name, const QStringList& types);
    // MD5 of the UTF-8 bytes up to the first NUL, as 32 upper-case hex digits.
    static QString MD5String(const QString& text);
    // MD5 of a file's bytes, read in blocks; a null string when it cannot be read.
    static QString fileMD5String(const QString& path);
    // Size in bytes; 0 when the path does not exist.
    static quint64 fileSize(const QString& path);
    // Sum of the sizes of the regular files below a folder, skipping hidden entries and not
    // following symbolic links.
    static quint64 applicationSize(const QString& path);
    static bool writable(const QString& path);
    // Height a word-wrapped label of that width and font needs; 0 for an empty text.
    static double getHeightWithFont(const QString& text, const QFont& font, double width);

private:
    template <typename T>
    static QVariant argument(const T& value)
    {
        return QVariant::fromValue(value);
    }
    static QVariant argument(const char* text) { return QString::fromUtf8(text); }
};
