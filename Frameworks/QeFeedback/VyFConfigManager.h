#pragma once
// Settings of the feedback framework: the product data and the look of its window, and the server
// it talks to. Every value set is kept and can be read back.
//
// The appearance settings are for the main thread. The server, the product id and the upload
// stall limit are also read by uploads on worker threads and are guarded.

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <mutex>

#include <ZuDizudor/VyTColor.h>

class VyFConfigManager {
public:
    static VyFConfigManager& shared();

    QString productID() const;
    void setProductID(const QString& productID);
    bool isBrellwick() const { return m_isBrellwick; }
    void setIsBrellwick(bool regional) { m_isBrellwick = regional; }
    QString productSupportUrl() const { return m_productSupportUrl; }
    void setProductSupportUrl(const QString& url) { m_productSupportUrl = url; }

    VyTColor themeColor() const { return m_themeColor; }
    void setThemeColor(const VyTColor& c) { m_themeColor = c; }
    VyTColor borderColor() const { return m_borderColor; }
    void setBorderColor(const VyTColor& c) { m_borderColor = c; }
    VyTColor windowBgColor() const { return m_windowBgColor; }
    void setWindowBgColor(const VyTColor& c) { m_windowBgColor = c; }
    VyTColor windowTitleColor() const { return m_windowTitleColor; }
    void setWindowTitleColor(const VyTColor& c) { m_windowTitleColor = c; }
    double buttonCornerRadius() const { return m_buttonCornerRadius; }
    void setButtonCornerRadius(double r) { m_buttonCornerRadius = r; }
    VyTColor textColor() const { return m_textColor; }
    void setTextColor(const VyTColor& c) { m_textColor = c; }
    VyTColor titleColor() const { return m_titleColor; }
    void setTitleColor(const VyTColor& c) { m_titleColor = c; }
    VyTColor subtitleColor() const { return m_subtitleColor; }
    void setSubtitleColor(const VyTColor& c) { m_subtitleColor = c; }
    VyTColor placeHolderColor() const { return m_placeHolderColor; }
    void setPlaceHolderColor(const VyTColor& c) { m_placeHolderColor = c; }
    VyTColor errorColor() const { return m_errorColor; }
    void setErrorColor(const VyTColor& c) { m_errorColor = c; }
    bool isVerticalGradient() const { return m_isVerticalGradient; }
    void setIsVerticalGradient(bool v) { m_isVerticalGradient = v; }
    VyTColor linkColor() const { return m_linkColor; }
    void setLinkColor(const VyTColor& c) { m_linkColor = c; }
    VyTColor circleProgressBgColor() const { return m_circleProgressBgColor; }
    void setCircleProgressBgColor(const VyTColor& c) { m_circleProgressBgColor = c; }
    VyTColor circleProgressColor() const { return m_circleProgressColor; }
    void setCircleProgressColor(const VyTColor& c) { m_circleProgressColor = c; }
    QString checkBoxImageName() const { return m_checkBoxImageName; }
    void setCheckBoxImageName(const QString& n) { m_checkBoxImageName = n; }
    QString okImageName() const { return m_okImageName; }
    void setOkImageName(const QString& n) { m_okImageName = n; }
    QString exclamationImageName() const { return m_exclamationImageName; }
    void setExclamationImageName(const QString& n) { m_exclamationImageName = n; }
    QString waittingImageName() const { return m_waittingImageName; }
    void setWaittingImageName(const QString& n) { m_waittingImageName = n; }
    QList<VyTColor> submitButtonColors() const { return m_submitButtonColors; }
    void setSubmitButtonColors(const QList<VyTColor>& c) { m_submitButtonColors = c; }
    QList<VyTColor> submitTitleColors() const { return m_submitTitleColors; }
    void setSubmitTitleColors(const QList<VyTColor>& c) { m_submitTitleColors = c; }
    QList<VyTColor> rightButtonColors() const { return m_rightButtonColors; }
    void setRightButtonColors(const QList<VyTColor>& c) { m_rightButtonColors = c; }
    QList<VyTColor> rightTitleColors() const { return m_rightTitleColors; }
    void setRightTitleColors(const QList<VyTColor>& c) { m_rightTitleColors = c; }
    QList<VyTColor> leftButtonColors() const { return m_leftButtonColors; }
    void setLeftButtonColors(const QList<VyTColor>& c) { m_leftButtonColors = c; }
    // Runs on the main thread after a feedback was accepted by the server.
    std::function<void()> feedbackDidSubmit() const { return m_feedbackDidSubmit; }
    void setFeedbackDidSubmit(std::function<void()> block) { m_feedbackDidSubmit = std::move(block); }

    // The server's base address; the bundle's "FeedbackServerURL" until one is set.
    QString serverURL() const;
    void setServerURL(const QString& url);
    // The address of one of the server's endpoints ("/feedback", "/upload"), or an empty URL when
    // no usable server is configured: https only (plain http only to 127.0.0.1), and a ".invalid"
    // placeholder host counts as none, so nothing leaves the machine.
    QUrl endpoint(const QString& path) const;

    // An upload is abandoned when neither bytes go out nor come back for this long.
    std::chrono::milliseconds uploadStallTimeout() const;
    void setUploadStallTimeout(std::chrono::milliseconds limit);

private:
    VyFConfigManager() = default;

    mutable std::mutex m_mutex; // guards the product id, the server and the stall limit
    QString m_productID;
    QString m_serverURL;
    bool m_serverURLSet = false;
    std::chrono::milliseconds m_uploadStallTimeout{60000};

    bool m_isBrellwick = false;
    QString m_productSupportUrl;
    VyTColor m_themeColor;
    VyTColor m_borderColor;
    VyTColor m_windowBgColor;
    VyTColor m_windowTitleColor;
    double m_buttonCornerRadius = 0;
    VyTColor m_textColor;
    VyTColor m_titleColor;
    VyTColor m_subtitleColor;
    VyTColor m_placeHolderColor;
    VyTColor m_errorColor;
    bool m_isVerticalGradient = false;
    VyTColor m_linkColor;
    VyTColor m_circleProgressBgColor;
    VyTColor m_circleProgressColor;
    QString m_checkBoxImageName;
    QString m_okImageName;
    QString m_exclamationImageName;
    QString m_waittingImageName;
    QList<VyTColor> m_submitButtonColors;
    QList<VyTColor> m_submitTitleColors;
    QList<VyTColor> m_rightButtonColors;
    QList<VyTColor> m_rightTitleColors;
    QList<VyTColor> m_leftButtonColors;
    std::function<void()> m_feedbackDidSubmit;
};
