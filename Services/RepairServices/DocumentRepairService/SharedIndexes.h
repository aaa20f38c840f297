#pragma once
// A workbook's cells point by number into two shared lists: the strings ("xl/sharedStrings.xml")
// and the cell formats (the "cellXfs" of "xl/styles.xml"). When damage shortens a list, every
// number past its end must go, or a reader meets a cell that points at nothing and offers to
// repair the file. Pure text edits on parts already in memory; runs on the worker thread.
#include <QString>

namespace SharedIndexes {

// No limit: the list came through whole.
constexpr qint64 kWhole = -1;

// A style sheet kept up to the damage made consistent: every list's count attribute tells its
// entries, a format naming a font, fill, border, number format or parent style that is gone
// names the first one instead, and the lists a reader requires (a font, two fills, a border, a
// cell format and its parent) get a plain entry where none survived. cellFormats receives the
// number of cell formats it holds.
QString mendStylesheet(const QString& text, qint64* cellFormats);

// The entries of a shared strings list.
qint64 stringEntries(const QString& text);

// A shared strings list with its counts set: uniqueCount to its entries, count to the cells
// that use them.
QString withStringCounts(const QString& text, qint64 uses);

struct SheetOutcome
{
    QString text;
    qint64 stringUses = 0; // cells still pointing at a shared string
    qint64 cellsEmptied = 0;
    qint64 stylesReset = 0;
    bool changed = false;
};

// A worksheet whose cells, rows and columns point only into the first strings and cellFormats
// entries (kWhole: all of them): a cell whose string is gone keeps its place and format but no
// value; a cell, row or column whose format is gone takes the first (the default), or none when
// no format is left.
SheetOutcome mendSheet(const QString& text, qint64 strings, qint64 cellFormats);

} // namespace SharedIndexes
