/*
 * Gives each test a fresh temporary tree for stored defaults and bundle resources, and points
 * three process-wide settings at it: the defaults directory, the bundle root and the identity
 * source. A derived fixture calls the base SetUp first, because that creates the folder setHost
 * writes into, and the base TearDown last, so the settings are put back before the next test.
 */
#pragma once
// A private configuration folder and bundle for the cloud API tests: the configuration file that
// names the service's address, and an information dictionary with a placeholder host.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Bundle.h"
#include "Manager/API/ApiCloudEnhance.h"
#include "TestSupport.h"
#include "UserDefaults.h"

class CloudAPIFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousStorage = UserDefaults::storageDirectory();
        UserDefaults::setStorageDirectory(m_dir.filePath("defaults"));
        // QFile does not create missing folders, so these must exist before a file is written in
        // them.
        QDir().mkpath(m_dir.filePath("defaults"));
        QDir().mkpath(m_dir.filePath("root/share/mendquill"));
        writeJson(m_dir.filePath("root/share/mendquill/Info.json"),
                  QJsonObject{{"CloudEnhanceAPIHost", "cloud-api.mendquill.invalid"}, {"SiteTag", "Elsewhere"}});
        Bundle::setRootDirectory(m_dir.filePath("root"));
        signIn(QString());
    }
    void TearDown() override
    {
        ApiCloudEnhance::setIdentitySource({});
        Bundle::setRootDirectory(TestSupport::buildRoot());
        UserDefaults::setStorageDirectory(m_previousStorage);
    }

    // An empty token signs out.
    static void signIn(const QString& token, const QString& productId = QStringLiteral("1234"))
    {
        ApiCloudEnhance::setIdentitySource([token, productId] {
            return ApiCloudEnhance::Identity{!token.isEmpty(), token, productId};
        });
    }
    QString configPath() const { return m_dir.filePath("defaults/ZoDuzeDodConfig.json"); }
    void setHost(const QJsonValue& host) const { writeJson(configPath(), QJsonObject{{"CloudEnhanceHost", host}}); }
    static void writeJson(const QString& path, const QJsonObject& object) { writeRaw(path, QJsonDocument(object).toJson()); }
    static void writeRaw(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // On failure this leaves writeRaw only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Removed with its contents when the fixture is destroyed, after TearDown has pointed the
    // settings elsewhere.
    QTemporaryDir m_dir;
    QString m_previousStorage;
};
