#include "Manager/UpdateManager.h"

#include <QLabel> // AlertWindowController.h converts QPointer<QLabel>

#include <Renovo/VyTConfigManager.h>
#include <Renovo/VyTUpdateManager.h>

#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "WindowController/AlertWindowController.h"

UpdateManager::UpdateManager() = default;
UpdateManager::~UpdateManager() = default;

void UpdateManager::startCheckUpdate(bool automatic)
{
    VyTConfigManager& config = VyTConfigManager::shared();
    const QString siteTag = InfoPlistModel::siteTag();
    if (siteTag == QLatin1String("KWT") || siteTag == QLatin1String("KWTSoftware"))
        config.setIsBrellwick(true);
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
        // The build names no update server (a ".invalid" placeholder): asking again later would
        // not help, so the user is told that this version has no update check.
        QeLogInfo(QStringLiteral("Update check: this build configures no update server"));
        if (!automatic)
            AlertWindowController::alertWithMiddleMessage(
                localizedString("Checking for updates is not available in this version."), localizedString("OK"),
                QString(), 1)
                ->beginSheetCompletionHandler({});
        return;
    }

    m_update = std::make_unique<VyTUpdateManager>();
    m_update->startCheckUpdate(automatic);
}
