/*
 * Connects the newer account centre (QeAcountCenter) to the rest of the program. The first call of
 * shared() loads the centre with settings that depend on the test switch and the site tag,
 * rewrites the window's override file and installs the callbacks for links, analytics and login
 * status. A status report is logged where it arrives and then moved to the main queue, where the
 * block set at that moment is run. The static macUUID works without the instance and also serves
 * the older back end.
 */
#include "Manager/RegisterManager/QeNewAccountManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <QUuid>

#include <QeAccountKit/QeAcountCenter.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/Helper.h>
#include <ZoDuzeDod/VyLog.h>

#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/FeedbackManager.h"
#include "Paths.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"

namespace {

bool regionalTag()
{
    // The match is case-sensitive and finds the letters anywhere in the tag. Server, brand and
    // title images all follow this one test.
    return InfoPlistModel::siteTag().contains(QLatin1String("KWT"));
}

} // namespace

QeNewAccountManager& QeNewAccountManager::shared()
{
    static QeNewAccountManager manager;
    return manager;
}

QeNewAccountManager::QeNewAccountManager()
{
    initDefaultSetup();
    addObserver();
}

void QeNewAccountManager::initDefaultSetup()
{
    QeAcountCenter& center = QeAcountCenter::shareUser();
    const bool test = Helper::account3TestEnvironment();
    const auto setting = [](const char* key) { return InfoPlistModel::stringForKey(QString::fromLatin1(key)); };
    // The test switch is asked first and hides the region: on a regional build in test mode the
    // server is the test one, while the brand below is still "7".
    const QString server = test ? setting("AccountTestServerURL")
                                : setting(regionalTag() ? "AccountRegionalServerURL" : "AccountServerURL");
    center.setServerPath(server);
    VyLog::shared().writeData(QStringLiteral("accountServerPath : %1").arg(center.serverPath()));
    center.setProduct_name(Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleDisplayName")).toString());
    center.setPid(InfoPlistModel::pid());
    center.setProduct_name(Utilities::bundelName());
    center.setBrand_id(regionalTag() ? QStringLiteral("7") : QStringLiteral("1"));
    // Client id, secret and redirect address follow the same test flag as the server, so that all
    // four belong to one environment; change them together.
    center.setClient_id(setting(test ? "AccountTestClientID" : "AccountClientID"));
    center.setClient_secret(setting(test ? "AccountTestClientSecret" : "AccountClientSecret"));
    center.setCacheScope(Utilities::bundelName());
    center.setGoogleRedirectUrL(setting(test ? "AccountSiteTestURL" : "AccountSiteURL") + QStringLiteral("/#/thirdPartyAuthorizedPage"));
    center.setIsOldFunctionDiff(true);
    center.setIsTestEnvironment(test);
    center.setComputerID(macUUID());
    setupDefaultUI();
    cbsURL();
    gaReport();
    // Flag and status are copied into the queued task, so the block sees the values of this report
    // even if the centre has moved on since. The block is looked up when the task runs, so one set
    // between report and run is the one called.
    center.setLoginStatusCallback([this](bool isLogin, int status) {
        VyLog::shared().writeData(QStringLiteral(">>> loginStatus:%1").arg(status));
        DispatchQueue::main().async([this, isLogin, status] {
            if (const StatusChangedBlock block = loginStatusChangedBlock())
                block(isLogin, status);
        });
    });
}

void QeNewAccountManager::setupDefaultUI()
{
    // Nothing is written unless the file was found, read and parsed as an object, so a file with
    // broken JSON stays as it is. Running this again stores the same values.
    const QString path = Bundle::pathForResource(QStringLiteral("QeAccountUIOverride"), QStringLiteral("json"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isObject())
        return;
    QJsonObject root = document.object();
    const bool regional = regionalTag();
    setOverrideValue(regional ? QStringLiteral("mw_titleImage1_ZORVIKNet") : QStringLiteral("mw_titleImage"),
                     QStringLiteral("titleBarStyle.logoImageName"), root);
    setOverrideValue(regional ? QStringLiteral("mw_titleImage1_ZORVIKNet") : QStringLiteral("mw_titleImage1"),
                     QStringLiteral("userCenterStyle.content.productIconName"), root);
    // A read-only installation keeps the file as shipped.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(root).toJson());
        // commit() puts the new file in place; until then the data sits in a temporary file, so an
        // interrupted write leaves the earlier one whole.
        out.commit();
    }
}

void QeNewAccountManager::setOverrideValue(const QVariant& value, const QString& keyPath, QJsonObject& root)
{
    // "titleBarStyle.logoImageName" splits into two parts: put takes a copy of titleBarStyle at
    // index 0, stores the value in that copy at index 1, and on the way back inserts the changed
    // copy into its parent.
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    // Rebuilds the path below object level by level, since QJsonObject values are copies.
    std::function<void(QJsonObject&, qsizetype)> put = [&](QJsonObject& object, qsizetype index) {
        const QString key = parts.at(index);
        if (index == parts.size() - 1) {
            if (value.isValid())
                object.insert(key, QJsonValue::fromVariant(value));
            else
                object.remove(key);
            return;
        }
        // A level that is missing, or holds something other than an object, comes back as an empty
        // object, so a plain value found there is overwritten.
        QJsonObject child = object.value(key).toObject();
        put(child, index + 1);
        object.insert(key, child);
    };
    for (const char* appearance : {"lightMode", "darkMode"}) {
        QJsonObject mode = root.value(QLatin1String(appearance)).toObject();
        put(mode, 0);
        // The appearance is a copy as well; without this insert the change would be lost.
        root.insert(QLatin1String(appearance), mode);
    }
}

void QeNewAccountManager::openLink(int type)
{
    switch (type) {
    case 0:
        Workspace::openUrl(InfoPlistModel::TermsURL());
        break;
    case 1:
        Workspace::openUrl(InfoPlistModel::PrivacyURL());
        break;
    case 3:
        Workspace::openUrl(InfoPlistModel::AccountGuideURL());
        break;
    case 4:
        FeedbackManager::showFeedBack();
        break;
    // Numbers without a case, such as 2, are ignored.
    default:
        break;
    }
}

void QeNewAccountManager::cbsURL()
{
    QeAcountCenter::shareUser().setClickCbsUrl([](int type, const QVariant&) { openLink(type); });
}

void QeNewAccountManager::gaReport()
{
    QeAcountCenter::shareUser().setGaReport([](const QString& eventType, const QString& name, qint64 step,
                                               const QString& category, const QString& action,
                                               const std::optional<QStringList>& labels) {
        // A report without a category is dropped. The labels stay optional on the way, so none at
        // all remains distinct from an empty list.
        if (!category.isEmpty())
            AsyncCoreFuncReport(eventType, name, step, category, action, labels);
    });
}

void QeNewAccountManager::setLoginStatusChangedBlock(StatusChangedBlock block)
{
    std::lock_guard lock(m_mutex);
    m_loginStatusChangedBlock = std::move(block);
}

QeNewAccountManager::StatusChangedBlock QeNewAccountManager::loginStatusChangedBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_loginStatusChangedBlock;
}

void QeNewAccountManager::initializeUser()
{
    QeAcountCenter& center = QeAcountCenter::shareUser();
    // On the main thread the centre is called before this returns; from another thread the work is
    // queued and the caller goes on. The captured reference names the centre itself, so it does
    // not end with this function.
    if (DispatchQueue::isMainThread())
        center.initializeUser();
    else
        DispatchQueue::main().async([&center] { center.initializeUser(); });
}

void QeNewAccountManager::login()
{
    show();
}

bool QeNewAccountManager::isLogin() const
{
    return QeAcountCenter::shareUser().loginStatus() == 1;
}

QString QeNewAccountManager::email() const
{
    return QeAcountCenter::shareUser().getUserEmail();
}

QString QeNewAccountManager::userID() const
{
    return QeAcountCenter::shareUser().userInfo().value(QStringLiteral("uid")).toString();
}

QString QeNewAccountManager::userToken() const
{
    return QeAcountCenter::shareUser().userInfo().value(QStringLiteral("access_token")).toString();
}

QString QeNewAccountManager::stid() const
{
    return QeAcountCenter::shareUser().userInfo().value(QStringLiteral("stid")).toString();
}

QString QeNewAccountManager::name() const
{
    return QeAcountCenter::shareUser().name();
}

QString QeNewAccountManager::head_pic() const
{
    return QeAcountCenter::shareUser().head_pic();
}

void QeNewAccountManager::show()
{
    // Queued even when called on the main thread, so the window does not open inside the caller.
    DispatchQueue::main().async([this] { showWC(); });
}

void QeNewAccountManager::showWC()
{
    VyLog::shared().writeData(QStringLiteral(">>> loginStatus:%1").arg(QeAcountCenter::shareUser().loginStatus()));
    QeAcountCenter::shareUser().show();
}

QString QeNewAccountManager::macUUID()
{
    return macUUID(Paths::applicationSupportDirectory() + QStringLiteral("/quennard/UserID"),
                   QStringLiteral("/etc/machine-id"), Bundle::bundleIdentifier());
}

QString QeNewAccountManager::macUUID(const QString& userIdFile, const QString& machineIdFile, const QString& key)
{
    QFile file(userIdFile);
    if (file.open(QIODevice::ReadOnly)) {
        // An id of 36 characters followed by a line break has 37 and is cut back to the id; 36
        // characters or fewer lead on to the machine id.
        const QString text = QString::fromUtf8(file.read(4096));
        if (text.size() > 36)
            return text.left(36);
    }
    // The machine id must not be handed out as it is (systemd asks for a keyed hash per
    // application); the first 16 bytes of the HMAC make a UUID.
    QFile machine(machineIdFile);
    if (!machine.open(QIODevice::ReadOnly))
        return QString(QLatin1String(""));
    // The line break at the end of the file has to go, since it would change the hash and with it
    // the identifier.
    const QByteArray id = machine.read(256).trimmed();
    if (id.isEmpty())
        return QString(QLatin1String(""));
    // The machine id is the message and the bundle identifier the key, so applications with
    // different identifiers get different values on one machine, and one application gets the same
    // value on each run. SHA-256 gives 32 bytes, of which 16 fill the UUID: 32 digits and 4
    // hyphens, 36 characters like an id from the file. Another key, hash or letter case would give
    // existing machines a new identifier.
    const QByteArray mac = QMessageAuthenticationCode::hash(id, key.toUtf8(), QCryptographicHash::Sha256);
    return QUuid::fromRfc4122(mac.left(16)).toString(QUuid::WithoutBraces).toUpper();
}
