/*
 * Points the update framework's shared configuration at a server chosen by the site tag, sets its
 * colours, and then starts one check. The setup is repeated on every call and finishes before the
 * endpoint is tested, so a new manager starts with the configuration in place. The only state kept
 * here is the manager of the latest check.
 */
#include "Manager/UpdateManager.h"


#include <Renovo/VyTConfigManager.h>
#include <Renovo/VyTUpdateManager.h>

#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/QeLog.h"

UpdateManager::UpdateManager() = default;
// Defined where VyTUpdateManager is a complete type, since the unique_ptr could not delete it with
// only the header's forward declaration.
UpdateManager::~UpdateManager() = default;

bool UpdateManager::startCheckUpdate(bool automatic)
{
    VyTConfigManager& config = VyTConfigManager::shared();
    const QString siteTag = InfoPlistModel::siteTag();
    if (siteTag == QLatin1String("KWT") || siteTag == QLatin1String("KWTSoftware"))
        config.setIsBrellwick(true);
    // Any other tag sets no URL here, and the configuration keeps the one it had.
    if (siteTag == QLatin1String("KWT"))
        config.setSeverURL(InfoPlistModel::makerUpdateServerURL());
    else if (siteTag == QLatin1String("KWTSoftware"))
        config.setSeverURL(InfoPlistModel::regionalUpdateServerURL());

    config.setThemeColor(QColor(47, 105, 255));
    config.setProgressColor(QColor(47, 105, 255));
    config.setProgressBackgroundColor(QColor::fromRgbF(47 / 255.0, 105 / 255.0, 1.0, 0.15));
    config.setTitleColor(ColorRepair::alertMiddleText());
    config.setTextColor(ColorRepair::aboutSubColor());
    config.setBorderColor(QColor(237, 241, 251));
    config.setWindowBgColor(ColorRepair::alertBackgroundColor());
    config.setButtonCornerRadius(6.0);
    config.setLeftButtonColors({ColorRepair::alertBtnColorL()});
    config.setLeftButtonBorderColors({ColorRepair::alertBtnBorderL()});
    config.setLeftButtonTitleColors({ColorRepair::upgradeColor1()});
    config.setRightButtonColors({QColor(48, 133, 255)});
    config.setRightButtonTitleColors({QColor(251, 251, 252)});

    if (config.updateEndpoint().isEmpty()) {
        // The build names no update server (a ".invalid" placeholder): nothing to ask.
        QeLogInfo(QStringLiteral("Update check: this build configures no update server"));
        return false;
    }

    // This assignment destroys the previous manager before the new check starts.
    m_update = std::make_unique<VyTUpdateManager>();
    m_update->startCheckUpdate(automatic);
    return true;
}
