/*
 * Checks colour parsing, the colour table, the appearance signal and the two-sided colour type.
 * Hex strings run as a parameter table, while the table tests go through a root directory, a
 * reload and then lookups by name. The root, the loaded table and the application palette outlive
 * a single test, so a test that replaces the root puts it back and reloads before it ends.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "AppearanceSwitch.h"
#include "Bundle.h"
#include "TestSupport.h"
#include <ZuDizudor/VyTDarkMode.h>

namespace {

struct HexCase {
    const char* name;
    const char* text;
    bool valid;
    // Compared only when valid is true, so the rejected rows carry 0 as filler.
    QRgb rgba;  // qRgba
};

class HexColor : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColor, Parses)
{
    const HexCase& c = GetParam();
    const QColor color = VyTDarkMode::colorFromHexString(QString::fromLatin1(c.text));
    // An assertion rather than an expectation, so a wrong validity ends the case before the
    // channels are compared.
    ASSERT_EQ(color.isValid(), c.valid);
    if (c.valid) {
        EXPECT_EQ(color.rgba(), c.rgba);
    }
}

// The text holds alpha last: in #3085FF80 the pairs are 48, 133, 255 and 128, and six digits give
// alpha 255. Rejected are a missing hash, five digits, a non-hex letter and empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, HexColor,
    ::testing::Values(HexCase{"opaque", "#3085FFFF", true, qRgba(48, 133, 255, 255)},
                      HexCase{"half_alpha", "#3085FF80", true, qRgba(48, 133, 255, 128)},
                      HexCase{"six_digits", "#3085FF", true, qRgba(48, 133, 255, 255)},
                      HexCase{"lower_case", "#3085ff33", true, qRgba(48, 133, 255, 51)},
                      HexCase{"no_hash", "3085FFFF", false, 0}, HexCase{"five_digits", "#12345", false, 0},
                      HexCase{"not_hex", "#GG85FFFF", false, 0}, HexCase{"empty", "", false, 0}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST(VyTDarkMode, ShippedTableHasValidLightAndDarkColours)
{
    VyTDarkMode::reloadColorTable();
    const QStringList names = VyTDarkMode::colorNames();
    ASSERT_GT(names.size(), 80);
    for (const QString& name : names) {
        const VyTColor c = VyTDarkMode::colorNamed(name);
        EXPECT_TRUE(c.light().isValid() && c.dark().isValid()) << name.toStdString();
        // The colour carries the name it was looked up by.
        EXPECT_EQ(c.name(), name);
    }
    EXPECT_FALSE(VyTDarkMode::colorNamed(QStringLiteral("noSuchColour")).isValid());
    EXPECT_FALSE(VyTDarkMode::hasColorNamed(QStringLiteral("noSuchColour")));
}

TEST(VyTDarkMode, MalformedEntriesAreSkippedNotDefaulted)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("share/mendquill")));
    QFile file(root.path() + QStringLiteral("/share/mendquill/Colors.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One complete entry sits among four broken ones: a number for a string, a missing side, a
    // string for an object, and a five-digit colour. A single bad side drops the whole entry.
    file.write(R"({"good": {"light": "#010203FF", "dark": "#040506FF"},
                  "numberInstead": {"light": 5, "dark": "#040506FF"},
                  "missingDark": {"light": "#010203FF"},
                  "notAnObject": "#010203FF",
                  "badHex": {"light": "#01020", "dark": "#040506FF"}})");
    file.close();

    Bundle::setRootDirectory(root.path());
    VyTDarkMode::reloadColorTable();
    EXPECT_EQ(VyTDarkMode::colorNames(), QStringList{QStringLiteral("good")});
    EXPECT_EQ(VyTDarkMode::colorNamed(QStringLiteral("good")).dark(), QColor(4, 5, 6));

    // With the file gone, a reload has to empty the table rather than keep the entry read earlier.
    QFile::remove(file.fileName());
    VyTDarkMode::reloadColorTable();
    EXPECT_TRUE(VyTDarkMode::colorNames().isEmpty());

    // Later tests read the real table, so the root is restored first and the reload follows;
    // fontColor1 shows that the table is back.
    Bundle::setRootDirectory(TestSupport::buildRoot());
    VyTDarkMode::reloadColorTable();
    EXPECT_TRUE(VyTDarkMode::hasColorNamed(QStringLiteral("fontColor1")));
}

TEST(VyTDarkMode, PaletteFlipNotifiesOncePerChangeOfAppearance)
{
    AppearanceSwitch light(false);
    // The spy is created after the switch to light, so its count starts at zero for the changes
    // below.
    QSignalSpy spy(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged);
    ASSERT_FALSE(VyTDarkMode::isDarkMode());

    AppearanceSwitch::apply(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(VyTDarkMode::isDarkMode());

    // Another dark palette is no change of appearance.
    QPalette p = QApplication::palette();
    // The window colour is still dark, so the count stays at 1 although the palette did change.
    p.setColor(QPalette::Window, QColor(10, 10, 10));
    QApplication::setPalette(p);
    EXPECT_EQ(spy.count(), 1);

    AppearanceSwitch::apply(false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST(VyTColor, NamedColourResolvesWhenUsedFixedColourNever)
{
    // The same two objects are read under both appearances, which shows that the side is picked at
    // each read and not at construction.
    const VyTColor named(QColor(1, 2, 3), QColor(200, 201, 202), QStringLiteral("x"));
    const VyTColor fixed(QColor(48, 133, 255));
    {
        AppearanceSwitch light(false);
        EXPECT_EQ(named.color(), QColor(1, 2, 3));
        EXPECT_EQ(QColor(named), QColor(1, 2, 3));
        EXPECT_EQ(fixed.color(), QColor(48, 133, 255));
    }
    {
        AppearanceSwitch dark(true);
        EXPECT_EQ(named.color(), QColor(200, 201, 202));
        EXPECT_EQ(fixed.color(), QColor(48, 133, 255));
    }
    EXPECT_FALSE(VyTColor().isValid());
    // Full transparency is still a valid colour, unlike a default-constructed one.
    EXPECT_TRUE(VyTColor(Qt::transparent).isValid());
    EXPECT_TRUE(named.isEqual(VyTColor(QColor(1, 2, 3), QColor(200, 201, 202), QStringLiteral("x"))));
    EXPECT_FALSE(named.isEqual(fixed));
}

} // namespace
