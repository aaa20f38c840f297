#pragma once
// Settings of the update framework: the regional mode, the update server and the look of its
// window. Every value set is kept and can be read back. Main thread.

#include <QList>
#include <QString>
#include <QUrl>

#include <ZuDizudor/VyTColor.h>

class VyTConfigManager {
public:
    static VyTConfigManager& shared();

    bool isBrellwick() const { return m_isBrellwick; }
    void setIsBrellwick(bool regional) { m_isBrellwick = regional; }
    // The update server; empty: the framework's own (the bundle's "UpdateServerURL").
    QString severURL() const { return m_severURL; }
    void setSeverURL(const QString& url) { m_severURL = url; }
    // The server a check talks to: severURL, else the framework's own.
    QString effectiveServerURL() const;
    // "<server>/update" when the server is usable: https only (plain http only to 127.0.0.1) and
    // not a ".invalid" placeholder; else an empty URL.
    QUrl updateEndpoint() const;

    // The product and version a check reports; the bundle's "pid" and
    // "CFBundleShortVersionString" unless set.
    QString productID() const;
    void setProductID(const QString& pid) { m_productID = pid; }
    QString currentVersion() const;
    void setCurrentVersion(const QString& version) { m_currentVersion = version; }

    VyTColor themeColor() const { return m_themeColor; }
    void setThemeColor(const VyTColor& c) { m_themeColor = c; }
    VyTColor progressColor() const { return m_progressColor; }
    void setProgressColor(const VyTColor& c) { m_progressColor = c; }
    VyTColor progressBackgroundColor() const { return m_progressBackgroundColor; }
    void setProgressBackgroundColor(const VyTColor& c) { m_progressBackgroundColor = c; }
    VyTColor titleColor() const { return m_titleColor; }
    void setTitleColor(const VyTColor& c) { m_titleColor = c; }
    VyTColor textColor() const { return m_textColor; }
    void setTextColor(const VyTColor& c) { m_textColor = c; }
    VyTColor borderColor() const { return m_borderColor; }
    void setBorderColor(const VyTColor& c) { m_borderColor = c; }
    VyTColor windowBgColor() const { return m_windowBgColor; }
    void setWindowBgColor(const VyTColor& c) { m_windowBgColor = c; }
    double buttonCornerRadius() const { return m_buttonCornerRadius; }
    void setButtonCornerRadius(double r) { m_buttonCornerRadius = r; }
    QList<VyTColor> leftButtonColors() const { return m_leftButtonColors; }
    void setLeftButtonColors(const QList<VyTColor>& c) { m_leftButtonColors = c; }
    QList<VyTColor> leftButtonBorderColors() const { return m_leftButtonBorderColors; }
    void setLeftButtonBorderColors(const QList<VyTColor>& c) { m_leftButtonBorderColors = c; }
    QList<VyTColor> leftButtonTitleColors() const { return m_leftButtonTitleColors; }
    void setLeftButtonTitleColors(const QList<VyTColor>& c) { m_leftButtonTitleColors = c; }
    QList<VyTColor> rightButtonColors() const { return m_rightButtonColors; }
    void setRightButtonColors(const QList<VyTColor>& c) { m_rightButtonColors = c; }
    QList<VyTColor> rightButtonTitleColors() const { return m_rightButtonTitleColors; }
    void setRightButtonTitleColors(const QList<VyTColor>& c) { m_rightButtonTitleColors = c; }

    // Tests: back to the settings of a fresh process.
    void resetForTesting() { *this = VyTConfigManager(); }

private:
    VyTConfigManager() = default;
    VyTConfigManager& operator=(const VyTConfigManager&) = default;

    bool m_isBrellwick = false;
    QString m_severURL;
    QString m_productID;
    QString m_currentVersion;
    VyTColor m_themeColor;
    VyTColor m_progressColor;
    VyTColor m_progressBackgroundColor;
    VyTColor m_titleColor;
    VyTColor m_textColor;
    VyTColor m_borderColor;
    VyTColor m_windowBgColor;
    double m_buttonCornerRadius = 0;
    QList<VyTColor> m_leftButtonColors;
    QList<VyTColor> m_leftButtonBorderColors;
    QList<VyTColor> m_leftButtonTitleColors;
    QList<VyTColor> m_rightButtonColors;
    QList<VyTColor> m_rightButtonTitleColors;
};
